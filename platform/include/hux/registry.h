#pragma once
// The settings registry: keys under three roots, each holding named text and number values.
//
// The real one is the file <data>/registry.ini, seeded by tests or the user: one section per key,
// named root + '\' + key path ("HKCU\Software\Corvel\PerInstall"), one line per value,
// `name=s:text` or `name=d:number` (a line with an empty name is the key's default value).
// Key paths and value names match without regard to ASCII case.

#include <cstdint>
#include <memory>
#include <string>

#include "hux/cstring.h"
#include "hux/export.h"

namespace platform {

enum class RegistryRoot { kClassesRoot, kCurrentUser, kLocalMachine };

class HUX_API Registry {
 public:
  virtual ~Registry() = default;

  virtual bool KeyExists(RegistryRoot root, const Hux::CStringW& subKey) = 0;
  virtual bool CreateKey(RegistryRoot root, const Hux::CStringW& subKey) = 0;
  // False when the key or value is missing or the value is of the other type.
  virtual bool ReadString(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                          Hux::CStringW& value) = 0;
  virtual bool ReadDword(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                         uint32_t& value) = 0;
  // Writes create the key when missing.
  virtual bool WriteString(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                           const Hux::CStringW& value) = 0;
  virtual bool WriteDword(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                          uint32_t value) = 0;
  virtual bool DeleteValue(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name) = 0;
};

// The registry over an INI file; the file is read at each call, so edits by hand are seen.
HUX_API std::unique_ptr<Registry> OpenFileRegistry(const std::string& utf8Path);
// <data>/registry.ini.
HUX_API std::unique_ptr<Registry> OpenDefaultRegistry();
// Section name of a key: "HKCR", "HKCU" or "HKLM", '\' and the key path without a trailing '\'.
HUX_API Hux::CStringW RegistrySectionName(RegistryRoot root, const Hux::CStringW& subKey);

// The process's registry; null until the host installs one. Not owned.
HUX_API Registry* GetRegistry();
HUX_API void HostInstallRegistry(Registry* registry);

// Over the installed registry; 0 without one. A text longer than `maxChars` is not read.
HUX_API int ReadRegistryString(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                               Hux::CStringW& value, int maxChars = 255);
HUX_API int ReadRegistryDword(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                              uint32_t& value);
HUX_API int WriteRegistryString(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                                const Hux::CStringW& value);
HUX_API int WriteRegistryDword(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name,
                               uint32_t value);
HUX_API int DeleteRegistryValue(RegistryRoot root, const Hux::CStringW& subKey, const Hux::CStringW& name);

}  // namespace platform

namespace Hux {

// Key of the user-configuration values that installer and administrator set.
inline constexpr char16_t kUserConfigKey[] = u"Software\\Corvel\\UserConfig";

// The user-configuration text value of that name: the machine's (HKLM) when not empty, else the
// user's (HKCU); empty when neither has one or no registry is installed.
HUX_API CStringW GetUserConfigFromRegistry(const CStringW& name);

}  // namespace Hux
