#pragma once
// The stand-in device library for partner tests: while a ScopedDeviceSerial lives, the module reads its
// serial number from the stand-in (or from no library at all), and reads it afresh.

#include <cstdlib>
#include <string>

#include "hux/file.h"
#include "hux/string_convert.h"
#include "platform/testing/scoped_env.h"
#include "signin/partner_settings.h"

namespace partner_test {

inline std::string BinDir() {
  if (const char* dir = std::getenv("KCHAT_BIN_DIR")) return dir;
  return Hux::ToUtf8String(Hux::CFileName::GetModuleFilePath(nullptr));
}

class ScopedDeviceSerial {
 public:
  // `serial` null: the stand-in's own serial; "fail": it reports no success. `present` false: no library.
  explicit ScopedDeviceSerial(const char* serial = nullptr, bool present = true)
      : env_("KCHAT_STUB_SERIAL", serial), previous_(Current()) {
    Use(BinDir() + (present ? "/partner_serial" : "/no_such_folder"));
  }
  ~ScopedDeviceSerial() { Use(previous_); }
  ScopedDeviceSerial(const ScopedDeviceSerial&) = delete;
  ScopedDeviceSerial& operator=(const ScopedDeviceSerial&) = delete;

 private:
  // The folder in use; outside every scope, one without the library.
  static std::string& Current() {
    static std::string folder = BinDir() + "/no_such_folder";
    return folder;
  }
  static void Use(const std::string& folder) {
    Current() = folder;
    SetPartnerDeviceLibraryFolder(Hux::FromUtf8(folder.c_str()));
    ResetDeviceSerialNumberCache();
  }

  hux_test::ScopedEnv env_;
  std::string previous_;
};

}  // namespace partner_test
