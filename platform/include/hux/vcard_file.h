#pragma once
// The local file of a user's cached avatar (vCard picture).

#include <cstdint>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

// <data>/user/vcard/<login type>_<id>.jpg; the vcard folder is made when missing so a download can
// write there. Empty when the id is not one safe path component, when the whole name
// would be longer than a file name may be (255 bytes), or when the folder cannot be had. The
// flag is reserved (callers pass 0).
HUX_API CStringW KLGetVCardFileName(int32_t loginType, const CStringW& id, int flag);

}  // namespace Hux
