#include "messenger/messenger.h"

// The messenger's members (XMPP session, data store, E2E context, ...) arrive with their subsystems; until then
// each operation answers as the messenger does while signed out.

namespace ns_kelu_messager {

CKeluMessenger::CKeluMessenger() = default;
CKeluMessenger::~CKeluMessenger() = default;

void CKeluMessenger::Init(IKeluMessagerUtil* host, int, CKeluNotificationMgr* notifier, MetricsCacheCollector* metrics,
                          MSGFileContentMgr* fileContent) {
  host_ = host;
  metrics_ = metrics;
  notifier_ = notifier;
  if (host) fileContent_ = fileContent;
}

void CKeluMessenger::Stop() { host_ = nullptr; }
void CKeluMessenger::OnTimer() {}
void CKeluMessenger::OnAppActive() {}
void CKeluMessenger::OnAppInactive() {}
void CKeluMessenger::SetXmppReloginAllowed(int) {}
int CKeluMessenger::SignOut() {
  stickerCallback_ = nullptr;
  return 0;
}
void CKeluMessenger::ResetForAccount() {}
void CKeluMessenger::ApplyUserInfo(const MessengerUserInfo&) {}
int CKeluMessenger::ConnectXmpp(int) { return 0; }
void CKeluMessenger::SetMetricsCollector(MetricsCacheCollector* collector) { metrics_ = collector; }
void CKeluMessenger::RefreshAddressBookGroup() {}
void CKeluMessenger::SyncXmppSessionInfo() {}

IKeluBuddy* CKeluMessenger::GetBuddyWithJID(const Hux::CStringW&, int, int) { return nullptr; }
int CKeluMessenger::IsInAutoAcceptGroup(const Hux::CStringW&) { return 0; }
Hux::CStringW CKeluMessenger::GetMyJID() { return Hux::CStringW(); }
// Not signed in to the chat server.
int CKeluMessenger::OnFreeBusyChanged(int, int) { return 0; }
int CKeluMessenger::GetMyPresence() { return 0; }
int32_t CKeluMessenger::GetPresenceStatusText(Hux::CStringW* text) {
  if (text) text->Empty();
  return 0;
}
void CKeluMessenger::SetCalendarPresence(int, const Hux::CStringW&) {}
void CKeluMessenger::ReportPresenceToHost() {}
int CKeluMessenger::IsXmppLoggedIn() { return 0; }
void CKeluMessenger::RestartXmppLogin(int) {}
void CKeluMessenger::ReportSessionPolicy(const Hux::CStringW&, int) {}
// Without the edition hook and without a loaded profile or stored value.
int CKeluMessenger::GetAccountPolicyLevel() { return 1; }

void CKeluMessenger::CancelMeetingInvitations(int64_t) {}
int CKeluMessenger::SendIMChannelMessage(const qvx_xmpp::InvitationParam&, const Hux::CStringW&, Hux::CStringW&) {
  return 0;
}
int CKeluMessenger::SendTextToBuddy(IKeluBuddy* buddy, const Hux::CStringW& text) {
  if (!buddy || text.IsEmpty()) return 0;
  return 0;
}
void CKeluMessenger::ForwardNoticeToXmpp(const Hux::CStringA&, const Hux::CStringA&, const Hux::CStringA&,
                                         const Hux::CStringA&) {}
void CKeluMessenger::ReservedNoOp(const Hux::CStringW&, int) {}

int CKeluMessenger::OnWebDownloadDone(const Hux::CStringW&, int, int) { return 1; }
int CKeluMessenger::OnAvatarDownloadDone(const Hux::CStringW&, const Hux::CStringW&, int) { return 0; }
void CKeluMessenger::OnMatchedPhoneContacts(const std::vector<TenStringRecord>&) {}
void CKeluMessenger::OnDirectorySearchResult(const Hux::CStringW&, int, const std::vector<TenStringRecord>&) {}
void CKeluMessenger::PassWebResultToE2E(QV_webservice::BaseRequest*, int, int) {}
void CKeluMessenger::OnResolveBuddyReply(const Hux::CStringW&, int, const Hux::CStringW&) {}
void CKeluMessenger::OnQueryMessagesReply(const Hux::CStringW&, int, const Hux::CStringA&) {}
void CKeluMessenger::PassFileResultToContentMgr(const Hux::CStringW&, int, int) {}
void CKeluMessenger::OnShareToSessionAnswer(const Hux::CStringW&, int, const Hux::CStringW&) {}
void CKeluMessenger::OnShareFileWebResult(const Hux::CStringW&, int, const Hux::CStringW&) {}
void CKeluMessenger::OnFileRenameAnswer(const Hux::CStringW&, int, const Hux::CStringW&, const Hux::CStringW&) {}
void CKeluMessenger::OnFileQueryAnswer(const Hux::CStringW&, int, const QV_webservice::FileQueryResult&) {}
void CKeluMessenger::OnFileQueryAnswerEx(const Hux::CStringW&, int, const QV_webservice::FileQueryResult&) {}
int CKeluMessenger::CheckXmppValue(int) { return 0; }

// No notification handler registry yet.
int CKeluMessenger::AddStickerListener(const void*) { return 0; }
int CKeluMessenger::AddStickerListeners(const std::vector<ns_kelu_syncer::ChangeProcessor*>&) { return 0; }
void CKeluMessenger::ResetMessageFilter(ns_im_notification::NotificationSettingMgrImpl*) {}

}  // namespace ns_kelu_messager
