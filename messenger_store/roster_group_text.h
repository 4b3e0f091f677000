#pragma once
// The roster's group text: key, type and name joined by "##"; pieces after the third are ignored, a
// type that is not a decimal 32-bit number reads as 0.

#include "hux/cstring.h"
#include "messenger_store/messenger_buddy_group.h"

namespace ns_kelu_messager {

// 0 for an empty text, else 1 with the entry filled.
int ParseRosterGroupText(const Hux::CStringW& text, RosterGroupEntry& entry);

}  // namespace ns_kelu_messager
