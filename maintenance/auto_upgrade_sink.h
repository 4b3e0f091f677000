/*
 * Lets the upgrade module, once IQVAutoUpgradeAPI::Init has handed it a sink, ask for a check, a
 * download or a package validation and report how the update ended, while the outcomes of those
 * requests return through the Handle methods of IQVAutoUpgradeAPI.
 */
#pragma once
// How the upgrade module drives the auto-update manager.

#include "hux/cstring.h"

namespace QVX_autoupgrade {

class IQVAutoUpgradeSink {
 public:
  virtual int OnUpdateAvailable(const Hux::CStringW& newVersion, const Hux::CStringW& releaseNotes,
                                const Hux::CStringW& third, const Hux::CStringW& fourth, const Hux::CStringW& fifth,
                                intptr_t ignored) = 0;  // 0
  virtual int OnPackageDownloaded(const Hux::CStringW& version, const Hux::CStringW& releaseNotes,
                                  const Hux::CStringW& packagePath, int flag) = 0;                           // 1
  virtual int StartDownload(int stage, intptr_t first, intptr_t second) = 0;                                 // 2
  virtual int ValidatePackage(const Hux::CStringW& packagePath, const Hux::CStringW& expectedChecksum) = 0;  // 3
  virtual void OnUpdateFailed(const Hux::CStringW& text, int failureType) = 0;                               // 4
  virtual void OnNoUpdate() = 0;                                                                             // 5
  // 1 when a check was sent.
  virtual int CheckForUpdate(int force, int value) = 0;  // 6

 protected:
  // Protected and not virtual: a sink cannot be deleted through this interface, so its owner
  // destroys it by its own type.
  ~IQVAutoUpgradeSink() = default;
};

}  // namespace QVX_autoupgrade
