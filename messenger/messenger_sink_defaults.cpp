#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_files/file_transfer_manager.h"

// Sink operations that only answer: the login adds no extras, roster events the messenger takes no part in
// are left to the session, and the chat sessions' look-ups hand out what the messenger holds.

namespace ns_kelu_messager {

// ---- IKeluMMXmppSink
int32_t CKeluMessenger::FillLoginExtras(uint8_t*, std::vector<Hux::CStringW>*, std::vector<Hux::CStringW>*, std::string*) { return 0; }
// A peer withdrawing its own subscription and the reserved roster event change nothing here; the session hears
// that no one took them.
int32_t CKeluMessenger::OnSubscriptionWithdrawn(const Hux::CStringW&, const Hux::CStringW&) { return 2; }
int32_t CKeluMessenger::ReservedRosterEvent(const Hux::CStringW&, const Hux::CStringW&) { return 2; }

// ---- IKeluChatSessionSink
IE2EDataProtector* CKeluMessenger::GetE2EContext() { return &e2e_; }

Hux::CStringW CKeluMessenger::GetMyXmppDomain() { return xmpp_.GetClientText(); }
IKeluMsgContext* CKeluMessenger::GetMsgContext() { return this; }
IKeluUnreadDataAdaptor* CKeluMessenger::GetUnreadDataAdaptor() { return unreadAdaptor_.get(); }
ns_im_notification::NotificationSettingMgrImpl* CKeluMessenger::GetNotificationSettingMgr() {
  return host_ ? host_->GetNotificationSettingMgrForMessenger() : nullptr;
}

}  // namespace ns_kelu_messager
