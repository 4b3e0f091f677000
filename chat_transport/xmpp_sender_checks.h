#pragma once
// Who may send what: payloads that change the user's data are taken only from the senders entitled
// to them, since any chat peer can put any payload in a message.

#include "hux/cstring.h"

namespace ns_kelu_messager {

// The jid without its resource.
Hux::CStringW BareJid(const Hux::CStringW& jid);
// The domain part of a jid (after '@', without resource); the whole bare jid when it has no '@'.
Hux::CStringW JidDomain(const Hux::CStringW& jid);
// True when `sender` is the chat service itself: the server's domain, or a component of it (a jid
// without a user part whose domain ends in "." + the server's domain). `ownJid` names the server.
bool IsServiceJid(const Hux::CStringW& sender, const Hux::CStringW& ownJid);
// Bare jids equal, ignoring ASCII case.
bool SameBareJid(const Hux::CStringW& a, const Hux::CStringW& b);

}  // namespace ns_kelu_messager
