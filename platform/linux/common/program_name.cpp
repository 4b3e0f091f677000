/*
 * Drops a trailing .exe in any ASCII letter case, so "Foo.EXE" becomes "Foo"; the wide overload
 * converts through UTF-8 to share the same rule.
 */
#include "hux/program_name.h"

#include "hux/string_convert.h"

namespace platform {

std::string MapProgramName(const std::string& name) {
  static const char kExe[] = ".exe";
  const size_t n = sizeof(kExe) - 1;
  // A name that is only ".exe" is kept, as stripping would empty it.
  if (name.size() <= n) return name;
  for (size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExe[i]) return name;
  }
  return name.substr(0, name.size() - n);
}

Hux::CStringW MapProgramName(const Hux::CStringW& name) {
  return Hux::FromUtf8(MapProgramName(Hux::ToUtf8String(name)));
}

}  // namespace platform
