#pragma once
// Program and library file names as the module gives them ("Corvel.exe", "Lindra.dll") mapped to this
// system's conventions at the one place that starts or loads them.

#include <string>

#include "hux/cstring.h"
#include "hux/export.h"

namespace platform {

// "X.exe" -> "X" (the extension compared without letter case); any other name is returned unchanged.
HUX_API std::string MapProgramName(const std::string& name);
HUX_API Hux::CStringW MapProgramName(const Hux::CStringW& name);

}  // namespace platform
