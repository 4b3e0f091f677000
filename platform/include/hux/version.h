#pragma once
// The client's version text, as the build names it.

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

// Dotted version text (8-bit), never empty.
HUX_API CStringA GetCurrentVersion();

}  // namespace Hux
