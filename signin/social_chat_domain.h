#pragma once
// The social network's chat domain that completes bare social ids into chat addresses.

#include "hux/cstring.h"

// A setting, with a default.
Hux::CStringW GetSocialChatDomain();
