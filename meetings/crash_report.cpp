#include "meetings/crash_report.h"

#include <dlfcn.h>

namespace {

CrashReportRecorder* g_recorder = nullptr;

using AddPropertyFn = int (*)(const char16_t* name, const char16_t* value, unsigned char flag);

void* FindLoadedReporter() {
  // The reporter keeps its Windows name in the code; on Linux it is a shared object of that stem.
  for (const char* name : {"libkCrashReport.so", "kCrashReport.dll"}) {
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) return handle;
  }
  return nullptr;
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
