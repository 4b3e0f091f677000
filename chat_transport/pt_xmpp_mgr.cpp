/*
 * Turns chat calls into requests to an XMPP client and keeps the local record in step through the
 * host's data helper. Protocol work goes to the roster, presence and message managers fetched from
 * the client, while conversations and subscription requests live in the helper. Client or helper
 * may be absent, and calls then answer a neutral value or kNoClient. Results come in two styles:
 * some calls pass on the client's code, where 0 is success, others answer 1 for success.
 * Reconnecting starts with ArmReconnect, after which OnIdle must keep running to notice when the
 * wait is over.
 */
#include "chat_transport/pt_xmpp_mgr.h"

#include "chat_transport/legacy_chat_host.h"
#include "chat_transport/pt_data_helper.h"

CQVXPTXmppMgr::CQVXPTXmppMgr(ILegacyChatHost* host) : host_(host), client_(qvx_xmpp::CreateXmppClient()) {
  // Without a client the object still works as an empty shell, since the methods test client_ or
  // the manager they fetch.
  if (!client_) return;
  client_->SetClientSink(this);
  client_->SetBuddyListMgrSink(this);
  client_->SetPresenceMgrSink(this);
  client_->SetIMMgrSink(this);
}

CQVXPTXmppMgr::~CQVXPTXmppMgr() { qvx_xmpp::DestroyXmppClient(client_); }

// Asked from the host on each call instead of being cached.
CQVPTDataHelper* CQVXPTXmppMgr::Helper() const { return host_ ? host_->GetDataHelper() : nullptr; }

bool CQVXPTXmppMgr::HasUISink() const { return host_ && host_->HasUISink(); }

void CQVXPTXmppMgr::PostEvent(int id, int64_t value) {
  if (host_) host_->PostUIEvent(id, value);
}

// Stays null when there is no client or the client hands out no manager, so callers must test the
// result.
qvx_xmpp::IQVXXmppBuddyListMgr* CQVXPTXmppMgr::RosterMgr() const {
  qvx_xmpp::IQVXXmppBuddyListMgr* mgr = nullptr;
  if (client_) client_->GetBuddyListMgr(&mgr);
  return mgr;
}

qvx_xmpp::IQVXXmppPresenceMgr* CQVXPTXmppMgr::PresenceMgr() const {
  qvx_xmpp::IQVXXmppPresenceMgr* mgr = nullptr;
  if (client_) client_->GetPresenceMgr(&mgr);
  return mgr;
}

qvx_xmpp::IQVXXmppIMMgr* CQVXPTXmppMgr::IMMgr() const {
  qvx_xmpp::IQVXXmppIMMgr* mgr = nullptr;
  if (client_) client_->GetIMMgr(&mgr);
  return mgr;
}

// ---- IQVXIMHelper ----

void CQVXPTXmppMgr::FileOutgoing(const Hux::CStringW& peer, const Hux::CStringW& text, int secondValue) {
  CQVPTDataHelper* helper = Helper();
  if (!helper) return;
  qvx_xmpp::IMMessageParam record;
  record.type = qvx_xmpp::kMessageTypeChat;
  record.from = helper->GetOwnJid();
  record.to = peer;
  // Files the message under the receiver's conversation, not under the own jid in `from`.
  record.sessionJid = peer;
  record.body = text;
  helper->FileMessage(record, secondValue, true);
}

int CQVXPTXmppMgr::SendMessage(const Hux::CStringW& to, const Hux::CStringW& text, int file) {
  qvx_xmpp::IQVXXmppIMMgr* im = IMMgr();
  if (!im) return kNoClient;
  qvx_xmpp::IMMessageParam message;
  message.type = qvx_xmpp::kMessageTypeChat;
  message.to = to;
  message.body = text;
  const int result = im->SendMessage(message);
  // Only a message the client accepted is filed, and only if the caller asked for it.
  if (file && result == 0) FileOutgoing(to, text, 0);
  return result;
}

int CQVXPTXmppMgr::SendFromSource(ILegacySendSource* source, int a, int b) {
  if (!client_ || !source) return kNoClient;
  // The source names only the receiver; what to say is the source's business, so nothing is filed.
  return SendMessage(source->GetReceiver(a, b), Hux::CStringW(), 0);
}

int CQVXPTXmppMgr::SendAndRecordMessage(const Hux::CStringW& jid, const Hux::CStringW& text) {
  const int result = SendMessage(jid, text, 0);
  // Filed whatever the send result, with second value 1, so a failed message also appears in the
  // conversation. SendMessage gets 0 for `file` to avoid a second copy.
  FileOutgoing(jid, text, 1);
  // Turns the client's code round: 0 becomes 1, anything else 0.
  return result == 0 ? 1 : 0;
}

int CQVXPTXmppMgr::SetPresence(int a, const Hux::CStringW& b) {
  qvx_xmpp::IQVXXmppPresenceMgr* presence = PresenceMgr();
  return presence ? presence->SetPresence(a, b) : kNoClient;
}

int CQVXPTXmppMgr::IsLoggedIn() {
  int32_t loggedIn = 0;
  if (client_) client_->IsLoggedIn(&loggedIn);
  return loggedIn ? 1 : 0;
}

IQVXIMSession* CQVXPTXmppMgr::FindSession(const Hux::CStringW& jid) {
  CQVPTDataHelper* helper = Helper();
  return helper ? helper->FindSession(jid) : nullptr;
}

Hux::CStringW CQVXPTXmppMgr::GetOwnJid() {
  CQVPTDataHelper* helper = Helper();
  return helper ? helper->GetOwnJid() : Hux::CStringW();
}

IQVXIMMessage* CQVXPTXmppMgr::CreateMessage(const Hux::CStringW& peer) {
  CQVPTDataHelper* helper = Helper();
  return helper ? helper->CreateMessage(peer) : nullptr;
}

int CQVXPTXmppMgr::SendChatState(const Hux::CStringW& jid, int state) {
  qvx_xmpp::IQVXXmppIMMgr* im = IMMgr();
  // Sent only while logged in; no client, no login and a failed send all answer 0.
  return im && IsLoggedIn() && im->SendChatState(jid, state) == 0 ? 1 : 0;
}

int CQVXPTXmppMgr::AddBuddy(const Hux::CStringW& jid) {
  qvx_xmpp::IQVXXmppBuddyListMgr* roster = RosterMgr();
  return roster && roster->AddBuddy(jid, 0, Hux::CStringW()) == 0 ? 1 : 0;
}

// Only asks the client; the buddies in the data helper are not touched here.
int CQVXPTXmppMgr::RemoveBuddy(const Hux::CStringW& jid) {
  qvx_xmpp::IQVXXmppBuddyListMgr* roster = RosterMgr();
  return roster && roster->RemoveContact(jid, Hux::CStringW()) == 0 ? 1 : 0;
}

int CQVXPTXmppMgr::AnswerSubscription(const Hux::CStringW& jid, int accept) {
  qvx_xmpp::IQVXXmppBuddyListMgr* roster = RosterMgr();
  // The answer goes out first: if it fails, the request stays in the helper and can be answered
  // again.
  if (!roster || roster->AnswerSubscription(jid, accept ? 1 : 0) != 0) return 0;
  if (CQVPTDataHelper* helper = Helper()) helper->DropSubscription(jid);
  // A refusal also removes the contact. The outcome of that removal does not affect the result.
  if (!accept) roster->RemoveContact(jid, Hux::CStringW());
  return 1;
}

int CQVXPTXmppMgr::RosterOp9(const Hux::CStringW& jid) {
  qvx_xmpp::IQVXXmppBuddyListMgr* roster = RosterMgr();
  return roster && roster->Op8(jid, Hux::CStringW()) == 0 ? 1 : 0;
}

int CQVXPTXmppMgr::GetSubscriptions(std::vector<IQVIMSubscription*>& out) {
  CQVPTDataHelper* helper = Helper();
  return helper ? helper->GetSubscriptions(out) : 0;
}

int CQVXPTXmppMgr::RequestSubscription(const Hux::CStringW& jid) {
  qvx_xmpp::IQVXXmppBuddyListMgr* roster = RosterMgr();
  if (!roster) return 0;
  qvx_xmpp::SubscriptionRequestParam request;
  request.kind = 1;
  request.jid = jid;
  request.flag = 1;
  return roster->RequestSubscription(request) == 0 ? 1 : 0;
}

// ---- Idle tick and reconnect timer ----

// The client's keep-alive and the reconnect back-off count in seconds.
Hux::TimeDelta CQVXPTXmppMgr::IdleDueIn(Hux::Time) {
  // A freshly armed timer asks for an immediate idle run, so that OnIdle can pass the notice on
  // without waiting.
  return reconnect_.fired ? Hux::TimeDelta() : Hux::kIdleQuietCheck;
}

void CQVXPTXmppMgr::OnIdle() {
  if (client_) client_->Process();
  if (IsLoggedIn() && host_ && host_->IsFacebookAccount()) RefreshAvatars(false);
  // Comes before the notice below because a due timer clears `fired`, which then suppresses the
  // notice.
  if (IsReconnectDue()) PostEvent(kEventReconnectDue, 0);
  if (reconnect_.fired) {
    // Cleared before the call, so each arming is announced at most once and IdleDueIn returns to
    // its normal interval.
    reconnect_.fired = 0;
    if (client_) client_->NotifyReconnectArmed(0);
  }
}

// Arming again restarts the wait from now. lastDelay is left alone, so the back-off continues from
// its last step.
void CQVXPTXmppMgr::ArmReconnect() {
  reconnect_.armed = 1;
  reconnect_.start = Hux::Time::Now();
  reconnect_.fired = 1;
}

unsigned CQVXPTXmppMgr::NextReconnectDelay() const {
  // Grows by one step per expired wait: one step, then two, then three, up to
  // kReconnectMaxSeconds.
  const unsigned delay = reconnect_.lastDelay ? reconnect_.lastDelay + kReconnectStepSeconds : kReconnectStepSeconds;
  return delay > kReconnectMaxSeconds ? kReconnectMaxSeconds : delay;
}

// Only looks, without changing the timer; IsReconnectDue is the call that consumes it.
bool CQVXPTXmppMgr::IsReconnectTimerDue() const {
  if (!reconnect_.armed || reconnect_.start.is_null()) return false;
  const Hux::Time now = Hux::Time::Now();
  // A clock set back before the start counts as due; otherwise the wait could last until the clock
  // caught up.
  return now < reconnect_.start || now - reconnect_.start >= Hux::TimeDelta::FromSeconds(NextReconnectDelay());
}

bool CQVXPTXmppMgr::IsReconnectDue() {
  if (!reconnect_.armed) return false;
  const Hux::Time now = Hux::Time::Now();
  // Armed without a start time: the wait begins with this check.
  if (reconnect_.start.is_null()) {
    reconnect_.start = now;
    return false;
  }
  const unsigned delay = NextReconnectDelay();
  if (!(now < reconnect_.start) && now - reconnect_.start < Hux::TimeDelta::FromSeconds(delay)) return false;
  // Remembering the delay makes the next wait longer, and disarming makes this answer true once
  // per arming.
  reconnect_.lastDelay = delay;
  reconnect_.armed = 0;
  reconnect_.start = Hux::Time();
  reconnect_.fired = 0;
  return true;
}
