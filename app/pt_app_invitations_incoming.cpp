/*
 * Takes in invitations, decides whether a call is accepted without asking the user, and keeps the
 * pending record that feeds the notification manager's login. OnInvitationEvent either handles a
 * call itself or passes the event to the UI sink. SendInvitationTexts1, SendInvitationTexts2 and
 * SendInvitationDefault each build a fresh record for SendInvitation, which replaces
 * pendingInvitation_ as a whole, while SetPendingMessengerJID changes the stored record in place
 * and so depends on an earlier send.
 */
#include "app/pending_invitation_record.h"
#include "app/pt_app.h"
#include "hux/string_convert.h"
#include "maintenance/metrics_cache_collector.h"
#include "meetings/conf_instance_mgr.h"
#include "messenger/messenger.h"
#include "scheduling/invitation_dispatch.h"
#include "scheduling/invitation_notify_record.h"
#include "scheduling/notification_mgr.h"
#include "signin/account_manager.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr const char16_t* kAutoAcceptText = u" %s accepted your meeting at %s .";
constexpr const char16_t* kAutoAcceptReason = u"Auto Accept";
// The leave reason: the number 0 as decimal text.
constexpr const char16_t* kAutoAcceptLeaveReason = u"0";
constexpr int kAcceptLaunchValue = 1;
constexpr int64_t kProfileBit21 = int64_t{1} << 21;

// The jid without its resource.
Hux::CStringW BareJid(const Hux::CStringW& jid) {
  // Cuts at the first slash: "a@b/pc" gives "a@b", and a jid without a slash comes back whole.
  int slash = jid.Find(u'/');
  return slash < 0 ? jid : jid.Left(slash);
}

// The invitation names its caller itself; only the channel's sender is known to be real. An invitation is
// accepted on its own only when both name the same contact.
bool CallerIsSender(const InvitationNotifyRecord& record) {
  // Two empty jids would compare equal below, so an empty one on either side is ruled out first.
  if (record.secondText.IsEmpty() || record.senderJid.IsEmpty()) return false;
  return BareJid(record.secondText).CompareNoCase(BareJid(record.senderJid).c_str()) == 0;
}

// A new pending record of kind 0 with texts 2 and 1.
PendingInvitationRecord PendingTexts(const Hux::CStringW& text2, const Hux::CStringW& text1) {
  PendingInvitationRecord record;
  record.text1 = text1;
  record.text2 = text2;
  return record;
}

}  // namespace

// ---- Incoming invitations ----

int CQVPTApp::OnCallInvitation(InvitationInfo* invitation, const Hux::CStringW& senderJid, const Hux::CStringW& text,
                               const Hux::CStringW& displayText) {
  // Only an answer of 1 counts as a received call; any other leaves the metrics alone.
  if (DispatchInvitationNotification(invitation, senderJid, text, displayText) != 1) return 0;
  if (metricsCollector_) metricsCollector_->AddCallCounts(CallCountPair{0, 1});
  return 1;
}

// Returns 1 whatever the dispatch answered and, unlike OnCallInvitation, counts nothing.
int CQVPTApp::OnInvitationNotice(InvitationInfo* invitation, const Hux::CStringW& senderJid,
                                 const Hux::CStringW& text) {
  DispatchInvitationNotification(invitation, senderJid, text, Hux::CStringW());
  return 1;
}

int CQVPTApp::OnInvitationNotice2(InvitationInfo* invitation, const Hux::CStringW& senderJid,
                                  const Hux::CStringW& text) {
  return OnInvitationNotice(invitation, senderJid, text);
}

void CQVPTApp::PassNoticeToMessenger(const Hux::CStringA& a, const Hux::CStringA& b, const Hux::CStringA& c,
                                     const Hux::CStringA& d) {
  messenger_->ForwardNoticeToXmpp(a, b, c, d);
}

int CQVPTApp::IsInAutoAcceptGroup(const Hux::CStringW& jid) { return messenger_->IsInAutoAcceptGroup(jid); }

int CQVPTApp::IsProfileOptionBit21() { return (accountManager_->GetOptionWord1() & kProfileBit21) ? 1 : 0; }

void CQVPTApp::OnInvitationEvent(int event, const InvitationNotifyRecord& record) {
  if (!uiSink_) return;
  // The group is looked up by secondText, which the invitation supplies itself, so CallerIsSender
  // has to match it with the channel's sender first.
  if (event == kInvitationEventCall && IsMessengerEnabled() && CallerIsSender(record) &&
      IsInAutoAcceptGroup(record.secondText) && IsProfileOptionBit21()) {
    int state = GetMeetingState();
    bool busy = state == CQVXConfInstanceMgr::kStateStarting || state == CQVXConfInstanceMgr::kStateInMeeting;
    // The call is for the meeting already starting or running, so nothing is left or joined.
    if (busy && GetActiveMeetingNumber() == record.secondValue) {
      BringMeetingForward(record.secondValue, kAutoAcceptReason);
      return;
    }
    // During another meeting, option bit 42 decides: when set, that meeting is kept and the call
    // goes to the user; when clear, it is left and the call accepted. Without a meeting the bit is
    // not asked.
    if (!busy || !accountManager_->IsOption1Bit42Set()) {
      if (busy) LeaveMeeting(Hux::CStringW(), kAutoAcceptLeaveReason);
      // A call that could not be taken on its own is still offered to the user.
      if (AcceptCallInvitation(&record, kAutoAcceptText, kAcceptLaunchValue) == kMeetingHandedOver) return;
      // Tested again because leaving and accepting have run since the test at the top.
      if (!uiSink_) return;
    }
  }
  // The cast only fits the sink's parameter type; the pointer refers to the caller's record.
  uiSink_->OnPTAppItemEvent(event, 0, const_cast<InvitationNotifyRecord*>(&record));
}

// ---- The pending invitation record ----

int CQVPTApp::SendInvitation(const PendingInvitationRecord& record) {
  // Turned down before the stored record is touched.
  if (record.kind == PendingInvitationRecord::kKindPendingMessengerJid) return 0;
  // Has to be worked out before the assignment overwrites the old record. It asks only whether
  // both have a text2, not whether the two are equal.
  bool continues = record.kind == 0 && !pendingInvitation_.text2.IsEmpty() && !record.text2.IsEmpty();
  pendingInvitation_ = record;
  messenger_->SyncXmppSessionInfo();
  const PendingInvitationRecord& r = pendingInvitation_;
  if (r.kind == 0 && !r.text1.IsEmpty() && !r.text2.IsEmpty()) {
    // With no text2 stored before, the pair goes to SetLoginToken; a second pair sent after it
    // goes to SetLoginStrings together with text4.
    return continues ? notificationMgr_->SetLoginStrings(r.text2, r.text1, r.text4)
                     : notificationMgr_->SetLoginToken(r.text2, r.text1);
  }
  return notificationMgr_->IsLoginDone();
}

int CQVPTApp::SendInvitationTexts1(const Hux::CStringW& a, const Hux::CStringW& b, const Hux::CStringW& c) {
  // The first argument becomes text2 and the second text1; all are of one type, so a swap would
  // still compile.
  PendingInvitationRecord record = PendingTexts(a, b);
  record.text3 = c;
  return SendInvitation(record);
}

int CQVPTApp::SendInvitationTexts2(const Hux::CStringW& a, const Hux::CStringW& b, const Hux::CStringW& c) {
  PendingInvitationRecord record = PendingTexts(a, b);
  record.text4 = c;
  return SendInvitation(record);
}

// The empty record wipes the stored one and, having no texts, only gets the login state back.
int CQVPTApp::SendInvitationDefault() { return SendInvitation(PendingInvitationRecord()); }

int CQVPTApp::SetPendingMessengerJID(const Hux::CStringW& text) {
  // Needs a stored text2, and never overwrites a text3, whether set here or by
  // SendInvitationTexts1.
  if (pendingInvitation_.text2.IsEmpty() || !pendingInvitation_.text3.IsEmpty()) return 0;
  pendingInvitation_.kind = PendingInvitationRecord::kKindPendingMessengerJid;
  pendingInvitation_.text3 = text;
  messenger_->SyncXmppSessionInfo();
  return 1;
}

int CQVPTApp::ReportInvitationText(int value, const Hux::CStringW& text) {
  if (text.IsEmpty()) return 0;
  return notificationMgr_->ReportInvitation(value, text);
}

int CQVPTApp::SendMessengerNotice(int, const Hux::CStringW& a, const Hux::CStringW& b, const Hux::CStringW& c) {
  // The order changes on the way: b goes first, then a, and the third text stays empty. The result
  // is 0 in every case.
  messenger_->ForwardNoticeToXmpp(Hux::ToUtf8(b), Hux::ToUtf8(a), Hux::CStringA(), Hux::ToUtf8(c));
  return 0;
}
