// A stand-in for the elevation helper library ("MrvShare.dll", here libMrvShare.so). It starts the program
// as a plain child process and writes what it was asked into a report file, so tests can see the road taken.
// Its answers come from the environment:
//   KCHAT_FAKE_MRV_FLAGS    the query's flags (decimal, default 1: no elevation needed)
//   KCHAT_FAKE_MRV_PREPARE  the prepare result (default 0)
//   KCHAT_FAKE_MRV_LAUNCH   "fail" makes the launch fail
//   KCHAT_FAKE_MRV_REPORT   file that gets one line per call: "query", "prepare", "launch <command line>"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hux/process.h"
#include "hux/string_convert.h"
#include "meetings/conf_launcher.h"

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

void Report(const std::string& line) {
  if (const char* path = getenv("KCHAT_FAKE_MRV_REPORT")) {
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
  }
}

class Launcher : public IMrvLauncher {
 public:
  int Launch(const char16_t* executablePath, const char16_t* commandLine, int, int, int, uint32_t* outProcessId,
             const char* const* environment) override {
    std::string text = Hux::ToUtf8String(Hux::CStringW(commandLine));
    Report("launch " + text);
    const char* mode = getenv("KCHAT_FAKE_MRV_LAUNCH");
    if (mode && std::string(mode) == "fail") return 1;
    // The command line is the program followed by its switches, separated by blanks.
    std::vector<std::string> args;
    std::istringstream in(text.substr(Hux::ToUtf8String(Hux::CStringW(executablePath)).size()));
    args.push_back(Hux::ToUtf8String(Hux::CStringW(executablePath)));
    for (std::string word; in >> word;) args.push_back(word);
    std::vector<std::string> env;
    for (const char* const* e = environment; e && *e; ++e) env.emplace_back(*e);
    Hux::SpawnedProcess process;
    if (!Hux::SpawnProcess(args[0], args, env, &process)) return 1;
    // The caller opens its own handle; the helper keeps none.
    Hux::ProcessHandle owned(process.pidfd);
    *outProcessId = static_cast<uint32_t>(process.pid);
    return 0;
  }
};

class Elevation : public IMrvElevation {
 public:
  int QueryFlags(uint32_t* outFlags) override {
    Report("query");
    *outFlags = static_cast<uint32_t>(EnvInt("KCHAT_FAKE_MRV_FLAGS", 1));
    return 0;
  }
  int Prepare() override {
    Report("prepare");
    return EnvInt("KCHAT_FAKE_MRV_PREPARE", 0);
  }
  IMrvLauncher* GetLauncher() override { return &launcher_; }

 private:
  Launcher launcher_;
};

class Helper : public IMrvHelper {
 public:
  int GetElevation(IMrvElevation** out) override {
    *out = &elevation_;
    return 0;
  }

 private:
  Elevation elevation_;
};

Helper g_helper;

}  // namespace

extern "C" __attribute__((visibility("default"))) void mrv_create_helper(IMrvHelper** outHelper) {
  *outHelper = &g_helper;
}
