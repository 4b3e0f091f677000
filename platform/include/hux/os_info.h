#pragma once
// Facts about this computer and its user, for the client's system description and install helpers.

#include <cstdint>
#include <string>
#include <string_view>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

// The distribution's name from an os-release text: PRETTY_NAME, else NAME and VERSION; quotes removed.
// Empty when the text names none. Only the first 64 KiB are read.
HUX_API std::string OsReleaseName(std::string_view osReleaseText);
// "Linux" with the distribution's name and the kernel release, e.g. "Linux Debian GNU/Linux 12 6.1.0-9".
HUX_API CStringW GetOsName();
// The host name; empty when it cannot be read.
HUX_API CStringW GetHostNameText();
// The user's identity as text ("uid-1000").
HUX_API CStringW GetUserIdentityText();

struct MachineFacts {
  int cores = 0;
  float frequencyGhz = 0;
  int memoryMb = 0;
  std::string cpuBrand;
  std::string gpuBrand;
};
// Reads /proc (cpuinfo, meminfo); false when nothing could be read.
HUX_API bool ReadMachineFacts(MachineFacts* out);

// Folder of per-user autostart entries ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), no
// trailing separator; empty without a home.
HUX_API CStringW GetAutostartDirectory();

}  // namespace Hux
