// The notification manager's questions and services: account values, the active meeting and chat delivery.

#include "app/pt_app.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "kelu_data/account_store.h"
#include "meetings/conf_instance_mgr.h"
#include "messenger/messenger.h"
#include "qv_webservice/meeting_item.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

void CQVPTApp::OnNotificationUIEvent(const Hux::CStringW&, const Hux::CStringW& calleeJid, int64_t id, int success) {
  if (uiSink_) uiSink_->OnNotificationEvent(calleeJid.c_str(), id, success, 0);
}

int CQVPTApp::IsMyAccount(Hux::CStringW& outAccount) {
  UserAccountInfo info;
  if (!accountManager_->ReadStoredAccount(info)) return 0;
  return info.GetLoginKey(outAccount);
}

Hux::CStringW& CQVPTApp::SetProfileOption22(Hux::CStringW& value) { return value; }

// The meeting-process manager keeps the GUID once read or made.
Hux::CStringW CQVPTApp::GetClientGUIDCached() { return confInstanceMgr_->GetClientGUID(); }

Hux::CStringW& CQVPTApp::SetContactsOptionForNotifier(Hux::CStringW& value) { return value; }

int CQVPTApp::GetMessengerAccountId(Hux::CStringW& outId) {
  UserAccountInfo info;
  if (accountManager_->ReadStoredAccount(info)) outId = info.accountText18;
  return outId.IsEmpty() ? 0 : 1;
}

void CQVPTApp::GetActiveMeetingNumberAndTopic(int64_t& outNumber, Hux::CStringW& outTopic) {
  MeetingItem* item = confInstanceMgr_->GetActiveMeetingItem();
  if (!item) return;
  outNumber = item->GetMeetingNumber();
  outTopic = item->GetTopic();
}

// A chat contact gets the text through the messenger; anyone else through the legacy chat, when there is one.
int CQVPTApp::SendChatText(const Hux::CStringW& jid, const Hux::CStringW& text) {
  if (jid.IsEmpty() || text.IsEmpty()) return 0;
  if (ns_kelu_messager::IKeluBuddy* buddy = FindMessengerBuddy(jid)) return messenger_->SendTextToBuddy(buddy, text);
  return ptXmppMgr_ ? ptXmppMgr_->SendAndRecordMessage(jid, text) : 0;
}

Hux::CStringW& CQVPTApp::GetMessengerSelfText(Hux::CStringW& out, const Hux::CStringW& peerJid) {
  out = FindMessengerBuddy(peerJid) ? messenger_->GetMyJID() : Hux::CStringW();
  return out;
}

int CQVPTApp::ForwardNotificationToMessenger(const qvx_xmpp::InvitationParam& payload, const Hux::CStringW& peerJid,
                                             Hux::CStringW& outStanzaId) {
  return messenger_->SendIMChannelMessage(payload, peerJid, outStanzaId);
}

int CQVPTApp::GetMessengerValue4() { return messenger_->IsXmppLoggedIn(); }

int CQVPTApp::GetMessengerText14() {
  if (pendingInvitation_.kind == 0) return 0;
  messenger_->ReservedNoOp(pendingInvitation_.text1, 0);
  return 1;
}

QV_webservice::IQVWebServiceAPI* CQVPTApp::GetWebServiceForInvitation() { return webService_; }
