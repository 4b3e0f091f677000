#pragma once
// The host's upgrade module as the auto-update manager drives it; it decides about versions, packages
// and installation.

#include <cstdint>

#include "hux/cstring.h"

namespace QVX_autoupgrade {
class IQVAutoUpgradeSink;
}

class IQVAutoUpgradeAPI {
 public:
  virtual void Init(QVX_autoupgrade::IQVAutoUpgradeSink* sink, int installFlags) = 0;                       // 0
  virtual void HandleCheckAnswer(const Hux::CStringW& text, int c, int b) = 0;                              // 1
  virtual void HandleDownloadResult(int value, int succeeded) = 0;                                          // 2
  virtual void HandleValidationResult(const Hux::CStringW& packagePath, const Hux::CStringW& expected,
                                      int match) = 0;                                                       // 3
  // 0 keeps the stored update state.
  virtual int ResumeFromWorkingDir(const Hux::CStringW& workingDir) = 0;  // 4
  virtual int IsTwoStageDownload() = 0;                                   // 5

 protected:
  ~IQVAutoUpgradeAPI() = default;
};
