#pragma once
// The application's side of the client's automatic update.

#include "hux/cstring.h"

class IFNAutoUpdageCallback {
 public:
  virtual void LogAutoUpdateEvent(int code, const Hux::CStringW& runningVersion, const Hux::CStringW& text) = 0;  // 0
  // A downloaded package is ready; flag is its flag.
  virtual void OnUpdateEvent25(const Hux::CStringW& version, int flag, const Hux::CStringW& packagePath,
                               const Hux::CStringW& releaseNotes) = 0;  // 1
  virtual void OnUpdateEvent30() = 0;                                   // 2
  // No update, or checking refused.
  virtual void OnUpdateEvent28() = 0;  // 3
  // Update failed.
  virtual void OnUpdateEvent26(int value) = 0;                                            // 4
  virtual void OnUpdateDownloadProgress(double total, double done, int& outChanged) = 0;  // 5
  virtual int IsMeetingBusyForUpdate() = 0;                                               // 6
  virtual int HasUsableAccountForUpdate() = 0;                                            // 7

 protected:
  ~IFNAutoUpdageCallback() = default;
};
