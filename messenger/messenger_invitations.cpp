// Meeting invitations carried by chat: sent for the notification manager's IM channel and remembered,
// received and handed to the manager, tracked so the user interface hears when an invitation is answered
// or withdrawn, and withdrawn when the user leaves a meeting they had just invited to.

#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "qv_webservice/channel_message_record.h"

namespace ns_kelu_messager {

namespace {
// These are the values of an invitation payload's kind. Kinds 2 and 3 are both answers, but the
// notifier has a separate call for each.
constexpr int32_t kKindInvitation = 1;
constexpr int32_t kKindAnswer2 = 2;
constexpr int32_t kKindAnswer3 = 3;
constexpr int32_t kKindWithdrawal = 4;
// Option bits of an invitation that make it no video meeting.
constexpr int64_t kOptionScreenShare = int64_t{1} << 14;
constexpr int64_t kOptionPhoneCall = int64_t{1} << 15;

// Text that is not a number yields 0, so a missing server time becomes time 0.
int64_t NumberOf(const Hux::CStringW& text) {
  int64_t value = 0;
  return Hux::StringToInt64(text, &value) ? value : 0;
}

InvitationChangeNotice NoticeOf(const ReceivedInvitationRecord& record, int code, int64_t meetingNumber) {
  InvitationChangeNotice notice;
  notice.sessionId = record.sessionId;
  notice.senderName = record.senderName;
  // The record's time is in milliseconds: 1700000000999 becomes second 1700000000 here, while
  // timeMs keeps the full value.
  notice.time = Hux::Time::FromTimeT(static_cast<time_t>(record.time / 1000));
  notice.code = code;
  notice.messageId = record.messageId;
  notice.timeMs = record.time;
  notice.previousTime = record.previousTime;
  notice.meetingNumber = meetingNumber;
  notice.videoFlag = record.videoFlag;
  return notice;
}
}  // namespace

// Returns 0 and leaves both outputs untouched if the text does not parse; either output may be
// null.
int CKeluMessenger::ParseInvitationRecord(const Hux::CStringA& text, int64_t* meetingNumber, int32_t* videoFlag) {
  ChannelMessageRecord record;
  if (!record.Parse(text)) return 0;
  if (meetingNumber) *meetingNumber = record.meetingNumber;
  // Either bit is enough to clear the flag: a value of 0x4000 or 0x8000 gives 0, and 0x2000 gives
  // 1.
  if (videoFlag) *videoFlag = (record.value & (kOptionScreenShare | kOptionPhoneCall)) == 0 ? 1 : 0;
  return 1;
}

int CKeluMessenger::SendIMChannelMessage(const qvx_xmpp::InvitationParam& payload, const Hux::CStringW& peerJid,
                                         Hux::CStringW& outStanzaId) {
  if (peerJid.IsEmpty() || payload.kind == 0) return 0;
  // Tracking starts after the send has succeeded, so a failed send changes nothing in the tracker.
  if (!xmpp_.SendInvitation(peerJid, payload, &data_, &outStanzaId)) return 0;
  if (payload.kind == kKindAnswer2 || payload.kind == kKindAnswer3 || payload.kind == kKindWithdrawal) {
    // Applied here because a copy of this message coming back from the server is turned away early
    // in OnMeetingInvitationMessage.
    ApplyInvitationAnswer(payload);
  } else if (payload.kind == kKindInvitation) {
    int64_t number = 0;
    // An invitation whose record does not parse still counts as sent, but CancelMeetingInvitations
    // will not find it.
    if (ParseInvitationRecord(payload.narrowText1, &number, nullptr)) invitations_.AddSent(number, peerJid, payload);
  }
  return 1;
}

// Serves both what this client sends and the withdrawals it receives. A meeting already answered
// with kind 2 is left alone.
void CKeluMessenger::ApplyInvitationAnswer(const qvx_xmpp::InvitationParam& payload) {
  int64_t number = 0;
  if (!ParseInvitationRecord(payload.narrowText1, &number, nullptr) || invitations_.IsAnsweredKind2(number)) return;
  std::vector<ReceivedInvitationRecord> records;
  int code = CMeetingInvitationTracker::kResultNone;
  if (invitations_.ApplyAnswer(number, payload.kind, &records, &code)) {
    if (code == CMeetingInvitationTracker::kResultNone || !ui_) return;
    // Each record the tracker returns gets its own notice, so a meeting with invitations in two
    // sessions is reported twice.
    for (const ReceivedInvitationRecord& record : records)
      ui_->OnMeetingInvitationChanged(NoticeOf(record, code, number));
  } else if (payload.kind == kKindWithdrawal && ui_) {
    // The tracker had nothing to apply the withdrawal to, so the notice has an empty record and is
    // identified by the meeting number alone.
    ui_->OnMeetingInvitationChanged(NoticeOf({}, CMeetingInvitationTracker::kResultCancelled, number));
  }
}

int32_t CKeluMessenger::OnMeetingInvitationMessage(const Hux::CStringW& sessionId,
                                                   const qvx_xmpp::IMMessageParam& message) {
  if (message.outgoingMark || !notifier_) return 0;
  const qvx_xmpp::InvitationParam& payload = message.invitation;
  const Hux::CStringW sender = BareJidOf(message.from);
  const Hux::CStringW me = GetMyJID();
  const bool fromMe = !me.IsEmpty() && sender == me;
  // The user's own answers from another device pass this test and go on to the notifier and the
  // tracker. While the own JID is empty, fromMe stays false.
  if (fromMe && (message.senderResource == GetMyResource() || payload.kind == kKindInvitation)) {
    // Sent from here: never handed back to the manager, and its acknowledgement will not reach it either.
    xmpp_.TakePendingSend(message.messageId, nullptr, true);
    return 0;
  }
  const Hux::CStringW text2 = payload.wideText2.IsEmpty() ? Hux::FromUtf8(payload.narrowText2) : payload.wideText2;
  switch (payload.kind) {
    case kKindInvitation:
      notifier_->OnInvitationMessage(sender, payload.wideText1, text2, payload.narrowText1);
      break;
    case kKindAnswer2:
      notifier_->OnType2Message(sender, payload.wideText1, text2, payload.narrowText1);
      break;
    case kKindAnswer3:
      notifier_->OnType3Message(sender, payload.wideText1, text2, payload.narrowText1);
      break;
    // Withdrawals come through here: the notifier is not called for them, but the tracking below
    // handles them.
    default:
      break;
  }
  TrackReceivedInvitation(sessionId, message, sender, fromMe);
  return 1;
}

void CKeluMessenger::TrackReceivedInvitation(const Hux::CStringW& sessionId, const qvx_xmpp::IMMessageParam& message,
                                             const Hux::CStringW& sender, bool fromMe) {
  const qvx_xmpp::InvitationParam& payload = message.invitation;
  int64_t number = 0;
  int32_t video = 0;
  if (sessionId.IsEmpty() || !ParseInvitationRecord(payload.narrowText1, &number, &video)) return;
  if (fromMe) {
    // The user answered on another device.
    if ((payload.kind == kKindAnswer2 || payload.kind == kKindAnswer3) && !invitations_.IsAnsweredKind2(number)) {
      // The invitation is settled, so its received record is dropped without a notice to the user
      // interface.
      invitations_.DropReceived(number);
    }
    return;
  }
  // Answers from other people go no further; the notifier has already had them.
  if (payload.kind != kKindInvitation && payload.kind != kKindWithdrawal) return;
  ReceivedInvitationRecord record;
  record.sessionId = sessionId;
  record.messageId = message.messageId;
  record.senderName = message.senderName;
  record.senderJid = sender;
  record.kind = payload.kind;
  record.time = NumberOf(message.serverTimeText);
  record.previousTime = NumberOf(message.serverTimeValue);
  record.videoFlag = video;
  if (payload.kind == kKindWithdrawal) {
    // Only the one who invited may withdraw the invitation.
    if (invitations_.HasReceived(number) && !invitations_.HasReceivedFrom(number, sender)) {
      Hux::LogWarning("messenger", "ignored a withdrawal of a meeting invitation by %s, who did not send it", sender);
      return;
    }
    ApplyInvitationAnswer(payload);
    return;
  }
  // A repeated invitation to a meeting already answered is reported as answered and not added
  // again.
  if (invitations_.IsAnsweredKind2(number)) {
    if (ui_) ui_->OnMeetingInvitationChanged(NoticeOf(record, CMeetingInvitationTracker::kStateAnswered, number));
    return;
  }
  invitations_.AddReceived(number, record);
}

int CKeluMessenger::MarkInvitationAnswered(int64_t meetingNumber) {
  invitations_.MarkAnswered(meetingNumber);
  return 1;
}

void CKeluMessenger::CancelMeetingInvitations(int64_t meetingNumber) {
  // One reading of the clock serves the whole loop, so all invitations are judged against the same
  // moment.
  const Hux::Time now = Hux::Time::Now();
  for (const SentInvitationRecord& sent : invitations_.GetSent(meetingNumber)) {
    // Older invitations were answered or have lapsed: they are forgotten without a word.
    if (!sent.IsRecent(now)) continue;
    ChannelMessageRecord record;
    // The withdrawal is built from the record that was sent, with its type changed before Build
    // writes it back, so that the receiver can match it by meeting number.
    record.Parse(sent.payload.narrowText1);
    record.type = ChannelMessageRecord::kTypeWithdrawal;
    qvx_xmpp::InvitationParam payload = sent.payload;
    record.Build(payload.narrowText1);
    payload.kind = kKindWithdrawal;
    payload.narrowText2 = Hux::CStringA();
    Hux::CStringW stanzaId;
    // A failed send is logged and the loop goes on to the remaining invitations.
    if (!xmpp_.SendInvitation(sent.peerJid, payload, &data_, &stanzaId)) {
      Hux::LogWarning("messenger", "a meeting invitation could not be withdrawn");
    }
  }
  // Forgetting waits until the loop has read the records. It covers the skipped and failed ones
  // too, so a second call for this meeting sends nothing.
  invitations_.ForgetMeeting(meetingNumber);
}

}  // namespace ns_kelu_messager
