#pragma once
// The e-mail invitation a meeting process asks the web service to send: the application fills in who sends
// it. The module reads the rest of the invitation itself.

#include "hux/cstring.h"

struct WebInvitationSenderRecord {
  Hux::CStringW senderText;
};
