#pragma once
// The tracking code of the last web join, kept in the property store until the next meeting launch reads it.

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

HUX_API void UpdateKeluJoinMeetingTrackingCode(const Hux::CStringW& code);
// Empty when none was stored or there is no store.
HUX_API Hux::CStringW GetKeluJoinMeetingTrackingCode();

}  // namespace Hux
