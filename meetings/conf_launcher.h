#pragma once
// Starting a meeting process: through the elevation helper library when asked and usable, else as a plain
// process. A failed helper is marked broken in the shared settings and never tried again.

#include <cstdint>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/dynamic_library.h"
#include "meetings/launch_result.h"

class ConfCommandLine;

// What the helper library offers; only these calls are used.
class IMrvLauncher {
 public:
  // 0 on success. `environment` is null or a null-terminated list of "NAME=value" entries the process gets on
  // top of the helper's own environment: the credential travels there, never on the command line.
  virtual int Launch(const char16_t* executablePath, const char16_t* commandLine, int a, int b, int c,
                     uint32_t* outProcessId, const char* const* environment) = 0;

 protected:
  ~IMrvLauncher() = default;
};

class IMrvElevation {
 public:
  virtual int QueryFlags(uint32_t* outFlags) = 0;  // 0 on success
  virtual int Prepare() = 0;                       // 0 on success
  virtual IMrvLauncher* GetLauncher() = 0;         // null on failure

 protected:
  ~IMrvElevation() = default;
};

class IMrvHelper {
 public:
  virtual int GetElevation(IMrvElevation** out) = 0;  // 0 on success

 protected:
  ~IMrvHelper() = default;
};

// The export "mrv_create_helper".
using MrvCreateHelperFn = void (*)(IMrvHelper** outHelper);

class MrvShareAPIWrapper {
 public:
  static constexpr int kOk = 0;
  static constexpr int kFailed = 1;
  static constexpr int kNotLoaded = 2;
  static constexpr int kNoElevation = 5;
  static constexpr int kNoLauncher = 6;
  static constexpr int kLaunchFailed = 7;

  explicit MrvShareAPIWrapper(const Hux::CStringW& folder);
  ~MrvShareAPIWrapper() { FreeLibrary(); }
  MrvShareAPIWrapper(const MrvShareAPIWrapper&) = delete;
  MrvShareAPIWrapper& operator=(const MrvShareAPIWrapper&) = delete;

  int Init(const Hux::CStringW& folder);
  void FreeLibrary();
  int IsLoaded() const { return library_.IsLoaded() && helper_ ? 1 : 0; }
  int QueryElevation(int& needed);
  int PrepareElevation();
  int LaunchProcess(const Hux::CStringW& executablePath, const Hux::CStringW& commandLine,
                    const std::vector<std::string>& environment, uint32_t& processId);

 private:
  IMrvElevation* GetElevation();

  Hux::DynamicLibrary library_;
  IMrvHelper* helper_ = nullptr;
};

// 1 started, 0 failed (the errno is in result.launchError). The helper library is looked for beside the meeting
// program, which is the module's own folder unless the manager was given another.
int LaunchConfProcess(const ConfCommandLine& commandLine, int& elevate, LaunchResult& result);
int LaunchConfProcessElevated(const ConfCommandLine& commandLine, int& elevate, LaunchResult& result);

int IsElevatorBroken();
void SetElevatorBroken();
// Forgets the cached flag so that the next query reads the setting again.
void ResetElevatorBrokenCache();
