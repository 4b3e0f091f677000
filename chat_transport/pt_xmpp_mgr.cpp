#include "chat_transport/pt_xmpp_mgr.h"

// The XMPP client of the social-network chat is not built yet: every client operation answers as without client.

CQVXPTXmppMgr::CQVXPTXmppMgr() = default;
CQVXPTXmppMgr::~CQVXPTXmppMgr() = default;

int CQVXPTXmppMgr::SendMessage(const Hux::CStringW&, const Hux::CStringW&, int) { return kNoClient; }
int CQVXPTXmppMgr::SendFromSource(void*, int, int) { return kNoClient; }
int CQVXPTXmppMgr::SetPresence(int, const Hux::CStringW&) { return kNoClient; }
int CQVXPTXmppMgr::IsLoggedIn() { return 0; }
IQVXIMSession* CQVXPTXmppMgr::FindSession(const Hux::CStringW&) { return nullptr; }
Hux::CStringW CQVXPTXmppMgr::GetOwnJid() { return Hux::CStringW(); }
IQVXIMMessage* CQVXPTXmppMgr::CreateMessage(const Hux::CStringW&) { return nullptr; }
int CQVXPTXmppMgr::SendChatState(const Hux::CStringW&, int) { return 0; }
int CQVXPTXmppMgr::AddBuddy(const Hux::CStringW&) { return 0; }
int CQVXPTXmppMgr::RemoveBuddy(const Hux::CStringW&) { return 0; }
int CQVXPTXmppMgr::AnswerSubscription(const Hux::CStringW&, int) { return 0; }
int CQVXPTXmppMgr::RosterOp9(const Hux::CStringW&) { return 0; }
int CQVXPTXmppMgr::GetSubscriptions(std::vector<IQVIMSubscription*>& out) { return static_cast<int>(out.size()); }
int CQVXPTXmppMgr::RequestSubscription(const Hux::CStringW&) { return 0; }
void CQVXPTXmppMgr::OnIdle() {}
int CQVXPTXmppMgr::SendAndRecordMessage(const Hux::CStringW&, const Hux::CStringW&) { return 0; }
int CQVXPTXmppMgr::RefreshBuddyAvatar(IQVXBuddyItem* buddy, int, Hux::Time) { return buddy ? 1 : 0; }
int CQVXPTXmppMgr::GetBackoffDelay() { return 0; }
