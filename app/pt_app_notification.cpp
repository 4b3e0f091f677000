#include "app/pt_app.h"

#include "messenger/messenger.h"

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

void CQVPTApp::OnNotificationUIEvent(const Hux::CStringW&, const Hux::CStringW&, int64_t, int) { }

int CQVPTApp::IsMyAccount(Hux::CStringW&) { return 0; }
Hux::CStringW& CQVPTApp::SetProfileOption22(Hux::CStringW& value) { return value; }
Hux::CStringW CQVPTApp::GetClientGUIDCached() { return {}; }
Hux::CStringW& CQVPTApp::SetContactsOptionForNotifier(Hux::CStringW& value) { return value; }
int CQVPTApp::GetMessengerAccountId(Hux::CStringW&) { return 0; }
void CQVPTApp::GetActiveMeetingNumberAndTopic(int64_t&, Hux::CStringW&) { }
int CQVPTApp::SendChatText(const Hux::CStringW&, const Hux::CStringW&) { return 0; }
Hux::CStringW& CQVPTApp::GetMessengerSelfText(Hux::CStringW& out, const Hux::CStringW&) { return out; }
// The IM channel's invitations and answers travel as chat messages of the messenger.
int CQVPTApp::ForwardNotificationToMessenger(const qvx_xmpp::InvitationParam& payload, const Hux::CStringW& peerJid,
                                             Hux::CStringW& outStanzaId) {
  return messenger_ ? messenger_->SendIMChannelMessage(payload, peerJid, outStanzaId) : 0;
}
int CQVPTApp::GetMessengerValue4() { return messenger_ ? messenger_->IsXmppLoggedIn() : 0; }
int CQVPTApp::GetMessengerText14() { return 0; }

QV_webservice::IQVWebServiceAPI* CQVPTApp::GetWebServiceForInvitation() { return webService_; }
