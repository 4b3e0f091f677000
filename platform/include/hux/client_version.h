#pragma once
// The client's own version text ("major.minor.build").

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

HUX_API CStringA GetCurrentVersion();

}  // namespace Hux
