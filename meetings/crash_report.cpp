#include "meetings/crash_report.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

namespace {

CrashReportRecorder* g_recorder = nullptr;

using AddPropertyFn = int (*)(const char16_t* name, const char16_t* value, unsigned char flag);

// The reporter is used only when the process already loaded it. Its name is matched among the loaded objects
// first: a by-name look-up, even one that loads nothing, searches the library paths and cache at each call.
int MatchReporter(dl_phdr_info* info, size_t, void* data) {
  const char* path = info->dlpi_name;
  if (!path || !*path) return 0;
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  for (const char* name : {"libkCrashReport.so", "kCrashReport.dll"}) {
    // A versioned file name (libkCrashReport.so.1) is the same library.
    const size_t length = std::strlen(name);
    if (std::strncmp(base, name, length) == 0 && (base[length] == '\0' || base[length] == '.')) {
      *static_cast<std::string*>(data) = path;
      return 1;
    }
  }
  return 0;
}

void* FindLoadedReporter() {
  // The reporter keeps its Windows name in the code; on Linux it is a shared object of that stem.
  std::string path;
  if (!dl_iterate_phdr(MatchReporter, &path)) return nullptr;
  return dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

}  // namespace

void SetCrashReportRecorder(CrashReportRecorder* recorder) { g_recorder = recorder; }

int AddCrashReportProperty(const Hux::CStringW& name, const Hux::CStringW& value, int flag) {
  if (g_recorder) return g_recorder->AddProperty(name, value, flag);
  void* handle = FindLoadedReporter();
  if (!handle) return -1;
  auto fn = reinterpret_cast<AddPropertyFn>(dlsym(handle, "crAddPropertyW"));
  int result = fn ? fn(name.c_str(), value.c_str(), static_cast<unsigned char>(flag & 0xFF)) : -1;
  dlclose(handle);  // balances the NOLOAD reference
  return result;
}
