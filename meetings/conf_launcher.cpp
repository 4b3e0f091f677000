/*
 * Starts a meeting process, through the helper library when the caller asks for elevation, and by
 * a plain spawn when elevation was not asked for or did not work. The wrapper loads its library
 * from the folder of the meeting program and lives for one attempt only. A failed preparation or
 * launch sets a broken flag, kept in two atomics and in the stored settings, which a later attempt
 * consults before it prepares the helper. Both routes fill the same LaunchResult.
 */
#include "meetings/conf_launcher.h"

#include <atomic>

#include "hux/file.h"
#include "hux/process.h"
#include "hux/prop_sections.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_command_line.h"

namespace {

constexpr char16_t kBrokenKey[] = u"dbrecord.key.elevator.broken";
constexpr const char16_t* kSection = Hux::kPropSectionKeluChat;

std::atomic<int> g_brokenCache{0};
std::atomic<bool> g_brokenRead{false};

}  // namespace

MrvShareAPIWrapper::MrvShareAPIWrapper(const Hux::CStringW& folder) { Init(folder); }

int MrvShareAPIWrapper::Init(const Hux::CStringW& folder) {
  if (IsLoaded()) return 1;
  if (folder.IsEmpty()) return 0;
  if (library_.Load(folder, u"MrvShare.dll")) {
    // A library without this export stays loaded but leaves helper_ null, so IsLoaded still
    // answers 0 and the other methods refuse to work.
    if (auto create = reinterpret_cast<MrvCreateHelperFn>(library_.Symbol("mrv_create_helper"))) create(&helper_);
  }
  return IsLoaded();
}

void MrvShareAPIWrapper::FreeLibrary() {
  // The helper comes from the library's own code, so the pointer is cleared before that code is
  // unmapped.
  helper_ = nullptr;
  library_.Unload();
}

IMrvElevation* MrvShareAPIWrapper::GetElevation() {
  IMrvElevation* elevation = nullptr;
  if (!IsLoaded() || helper_->GetElevation(&elevation) != 0) return nullptr;
  return elevation;
}

int MrvShareAPIWrapper::QueryElevation(int& needed) {
  IMrvElevation* elevation = GetElevation();
  uint32_t flags = 0;
  if (!elevation || elevation->QueryFlags(&flags) != 0) return 0;
  // Bit 4 wins over bit 2, and bit 2 over bit 1: flags 6 give needed 1 and return 1, flags 2 give
  // needed 0 and return 0, flags 1 give needed 0 but return 1.
  if (flags & 4) {
    needed = 1;
    return 1;
  }
  if (flags & 2) {
    needed = 0;
    return 0;
  }
  needed = (flags & 1) ? 0 : 1;
  return 1;
}

int MrvShareAPIWrapper::PrepareElevation() {
  if (!IsLoaded()) return kNotLoaded;
  IMrvElevation* elevation = GetElevation();
  if (!elevation) return kFailed;
  return elevation->Prepare() == 0 ? kOk : kFailed;
}

int MrvShareAPIWrapper::LaunchProcess(const Hux::CStringW& executablePath, const Hux::CStringW& commandLine,
                                      const std::vector<std::string>& environment, uint32_t& processId) {
  if (!IsLoaded()) return kNotLoaded;
  IMrvElevation* elevation = GetElevation();
  if (!elevation) return kNoElevation;
  IMrvLauncher* launcher = elevation->GetLauncher();
  if (!launcher) return kNoLauncher;
  // The array only borrows the characters of `environment`, which must stay unchanged until Launch
  // returns.
  std::vector<const char*> env;
  for (const std::string& entry : environment) env.push_back(entry.c_str());
  env.push_back(nullptr);
  return launcher->Launch(executablePath.c_str(), commandLine.c_str(), 1, 0, 0, &processId, env.data()) == 0
             ? kOk
             : kLaunchFailed;
}

// The separate read flag tells a stored 0 from a setting not read yet. Without a store it stays
// false, so the next call tries again; a failed read counts as done and leaves the cached value.
// The value is written before the flag, so a thread that sees the flag also sees the value.
int IsElevatorBroken() {
  if (g_brokenRead) return g_brokenCache;
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return g_brokenCache;
  int value = 0;
  if (store->ReadFlag(kBrokenKey, value, kSection, 0)) g_brokenCache = value;
  g_brokenRead = true;
  return g_brokenCache;
}

void SetElevatorBroken() {
  // Memory is updated first, so this process remembers the failure even when there is no store to
  // write to.
  g_brokenCache = 1;
  g_brokenRead = true;
  if (kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData()) {
    int one = 1;
    store->WriteFlag(kBrokenKey, &one, kSection, 0);
  }
}

void ResetElevatorBrokenCache() {
  g_brokenCache = 0;
  g_brokenRead = false;
}

int LaunchConfProcessElevated(const ConfCommandLine& commandLine, int& /*elevate*/, LaunchResult& result) {
  const std::u16string& program = commandLine.GetExecutablePath().str();
  // With '/' as separator, "/opt/app/conf" gives the folder "/opt/app"; a bare "conf" gives an
  // empty one, which Init refuses.
  size_t slash = program.rfind(Hux::kPathSep);
  Hux::CStringW folder(slash == std::u16string::npos ? std::u16string() : program.substr(0, slash));
  MrvShareAPIWrapper wrapper(folder);
  int needed = 0;
  if (wrapper.QueryElevation(needed)) {
    if (IsElevatorBroken()) return 0;
    if (wrapper.PrepareElevation() != MrvShareAPIWrapper::kOk) {
      SetElevatorBroken();
      return 0;
    }
  }
  uint32_t processId = 0;
  if (wrapper.LaunchProcess(commandLine.GetExecutablePath(), commandLine.GetText(), commandLine.GetEnvironment(),
                            processId) != MrvShareAPIWrapper::kOk) {
    SetElevatorBroken();
    return 0;
  }
  // The result is written only after a successful launch.
  result.processId = processId;
  result.startedElevated = 1;
  // Not our child: the descriptor can only be waited on.
  result.processHandle = Hux::OpenProcessHandle(static_cast<int>(processId));
  return 1;
}

int LaunchConfProcess(const ConfCommandLine& commandLine, int& elevate, LaunchResult& result) {
  result = LaunchResult();
  if (elevate && LaunchConfProcessElevated(commandLine, elevate, result)) return 1;
  result = LaunchResult();
  Hux::SpawnedProcess process;
  if (!Hux::SpawnProcess(Hux::ToUtf8String(commandLine.GetExecutablePath()), commandLine.GetArgv(),
                         commandLine.GetEnvironment(), &process)) {
    result.launchError = process.error;
    return 0;
  }
  result.processHandle = process.pidfd;
  result.processId = static_cast<uint32_t>(process.pid);
  return 1;
}
