#pragma once
// The account's data-security mode, learned at sign-in and kept in the property store so that every part of
// the client (and the next run) knows whether identifying data must stay out of reports and files.

#include "hux/export.h"

namespace Hux {

HUX_API void BAASecurity_Update(int enabled);
// 1 when the mode is on; 0 when off, unknown or without a store.
HUX_API int BAASecurity_IsEnabled();

}  // namespace Hux
