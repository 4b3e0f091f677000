#pragma once
// The running client's version and the comparison with a version a launch asks for.

#include <string>
#include <string_view>

#include "hux/export.h"

namespace Hux {

// Dotted decimal, e.g. "0.3.0".
HUX_API std::string GetRunningClientVersion();
// 1 when `version` (dotted decimal parts, missing parts 0) is above `running`; 0 when equal, lower or not a
// version (empty, another character, a part of more than nine digits).
HUX_API int IsVersionNewerThan(std::string_view version, std::string_view running);
inline int IsNewerVersion(std::string_view version) { return IsVersionNewerThan(version, GetRunningClientVersion()); }

}  // namespace Hux
