// Asking a contact for a presence subscription: handed to the XMPP session as it is.

#include "messenger/messenger.h"

namespace ns_kelu_messager {

// 1 when the request went out, 0 otherwise (not signed in to the chat server, or not a bare jid).
int CKeluMessenger::RequestSubscription(const Hux::CStringW& jid) { return xmpp_.RequestSubscription(jid) ? 1 : 0; }

}  // namespace ns_kelu_messager
