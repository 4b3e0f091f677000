#pragma once
// The signed-in user's jid as the application's messenger knows it; empty without an enabled messenger.

#include "hux/cstring.h"

namespace ns_kelu_messager {

Hux::CStringW SignedInUserJid();

}  // namespace ns_kelu_messager
