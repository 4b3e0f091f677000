#pragma once
// The client's own version text ("major.minor.build") and the comparison with a version a launch asks for.

#include <string_view>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

HUX_API CStringA GetCurrentVersion();

// 1 when `version` (dotted decimal parts, missing parts 0) is above `running`; 0 when equal, lower or not a
// version (empty, another character, a part of more than nine digits).
HUX_API int IsVersionNewerThan(std::string_view version, std::string_view running);
inline int IsNewerVersion(std::string_view version) { return IsVersionNewerThan(version, GetCurrentVersion().view()); }

}  // namespace Hux
