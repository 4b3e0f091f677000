#include "hux/log.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"

// Subscription notices from the user's other devices.

namespace ns_kelu_messager {

namespace {

Hux::CStringW BareJid(const Hux::CStringW& jid) {
  int slash = jid.Find(u'/');
  return slash < 0 ? jid : jid.Left(slash);
}
}  // namespace

int32_t CKeluMessenger::OnSubscriptionNoticeMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) {
  Hux::CStringW me = GetMyJID();
  Hux::CStringW from = peer.IsEmpty() ? record.from : peer;
  // Only the user's own devices speak for the user's requests; this device already applied what it announces.
  if (me.IsEmpty() || BareJid(from) != me) return 0;
  if (!record.senderResource.IsEmpty() && record.senderResource == data_.GetMyResourceName()) return 0;
  return ProcessSubscriptionNotice(record.subscriptionNotice.code, record.subscriptionNotice.jid) == 0 ? 1 : 0;
}

}  // namespace ns_kelu_messager
