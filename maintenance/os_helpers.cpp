#include "maintenance/os_helpers.h"

#include <atomic>

#include "hux/registry.h"

namespace {

constexpr const char16_t* kPerInstallKey = u"Software\\Corvel\\PerInstall";
constexpr int kSsoHostMaxChars = 259;

}  // namespace

// The version, hardware and computer-name records come from the platform layer once it offers them.
int GetOSVersionName(Hux::CStringW&) { return 0; }
int GetMachineDescription(Hux::CStringW&) { return 0; }
int GetComputerNameText(Hux::CStringW&) { return 0; }

Hux::CStringW GetSsoHost() {
  for (platform::RegistryRoot root : {platform::RegistryRoot::kLocalMachine, platform::RegistryRoot::kCurrentUser}) {
    Hux::CStringW value;
    if (platform::ReadRegistryString(root, kPerInstallKey, u"ssohost", value, kSsoHostMaxChars) && !value.IsEmpty())
      return value;
  }
  return Hux::CStringW();
}

// The user-configuration values land with the platform's user configuration.
int64_t GetInstallOption() { return 0; }

// Shortcut files land with this subsystem: none is saved and none exists yet.
int InstallDesktopShortcut() { return 0; }

void ShouldInstallDesktopShortcut(int& outYes) {
  static std::atomic<bool> asked{false};
  outYes = 0;
  if (asked.exchange(true)) return;
  uint32_t installed = 0;
  bool marked = platform::ReadRegistryDword(platform::RegistryRoot::kCurrentUser, kPerInstallKey, u"InstalledShortcut",
                                            installed) &&
                installed == 1;
  outYes = marked ? 0 : 1;
}

// Neither the update policy nor a customised edition switches updates off yet.
int IsUpdateDisabled() { return 0; }

int BuildMeetingJsonForPlugin(MeetingItem*, Hux::CStringA&) { return 0; }
