#include "hux/log.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"

// Meeting invitations carried by chat, subscription notices, and the server's updates of stored messages.

namespace ns_kelu_messager {

namespace {
// An update record that does not name its message.
constexpr int kRecordIncomplete = 301;
// The message the record names is not stored here.
constexpr int kRecordNoMessage = 3;
constexpr int32_t kInvitationWithdrawn = 4;

Hux::CStringW BareJid(const Hux::CStringW& jid) {
  int slash = jid.Find(u'/');
  return slash < 0 ? jid : jid.Left(slash);
}
}  // namespace

int CKeluMessenger::MarkInvitationAnswered(int64_t meetingNumber) {
  invitations_.MarkAnswered(meetingNumber);
  return 1;
}

int CKeluMessenger::ResendMeetingInvitations(int64_t meetingNumber) {
  std::vector<SentInvitationRecord> sent = invitations_.SentOf(meetingNumber);
  if (sent.empty()) return 0;
  // The invitations go out again marked withdrawn; the meeting's sent list is done with either way.
  invitations_.DropSent(meetingNumber);
  int resent = 0;
  for (const SentInvitationRecord& record : sent) {
    qvx_xmpp::InvitationParam payload = record.payload;
    payload.kind = kInvitationWithdrawn;
    Hux::CStringW messageId;
    if (xmpp_.SendInvitation(record.peerJid, payload, &data_, &messageId)) {
      ++resent;
    } else {
      Hux::LogWarning("messenger", "A withdrawn meeting invitation could not be sent");
    }
  }
  return resent;
}

int32_t CKeluMessenger::OnSubscriptionNoticeMessage(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) {
  Hux::CStringW me = GetMyJID();
  Hux::CStringW from = peer.IsEmpty() ? record.from : peer;
  // Only the user's own devices speak for the user's requests; this device already applied what it announces.
  if (me.IsEmpty() || BareJid(from) != me) return 0;
  if (!record.senderResource.IsEmpty() && record.senderResource == data_.GetMyResourceName()) return 0;
  ProcessSubscriptionNotice(record.subscriptionNotice.code, record.subscriptionNotice.jid);
  return 0;
}

int CKeluMessenger::ApplyMessageUpdateRecord(const qvx_xmpp::EightStringParam& reference) {
  const Hux::CStringW& sessionId = reference.texts[qvx_xmpp::EightStringParam::kSessionId];
  const Hux::CStringW& messageId = reference.texts[qvx_xmpp::EightStringParam::kTargetMessageId];
  if (!reference.IsComplete() || sessionId.IsEmpty()) return kRecordIncomplete;
  CKeluMessage* message = data_.GetOrLoadMessage(sessionId, messageId);
  if (!message) return kRecordNoMessage;
  if (ui_) ui_->OnMessageUpdated(sessionId, message->GetLocalId());
  return 0;
}

int CKeluMessenger::ApplyMessageExtensionRecord(const qvx_xmpp::MessageUpdateParam& update) {
  if (!update.IsValid() || update.sessionId.IsEmpty()) return kRecordIncomplete;
  CKeluMessage* message = data_.GetOrLoadMessage(update.sessionId, update.messageId);
  if (!message) return kRecordNoMessage;
  message->SetBodyText(update.newText);
  message->ReplaceExtensions(update.extensionItems);
  if (!update.mentions.empty()) message->SetMentionList(update.mentions);
  if (!data_.UpdateMessageRow(message, 0, nullptr)) {
    Hux::LogError("messenger", "An updated message could not be saved");
  }
  if (ui_) ui_->OnMessageUpdated(update.sessionId, message->GetLocalId());
  return 0;
}

int32_t CKeluMessenger::OnMessageUpdateRecord(const Hux::CStringW&, const qvx_xmpp::IMMessageParam& record) {
  ApplyMessageUpdateRecord(record.updateReference);
  return 0;
}

int32_t CKeluMessenger::OnMessageExtensionRecord(const Hux::CStringW&, const qvx_xmpp::IMMessageParam& record) {
  ApplyMessageExtensionRecord(record.extensionUpdate);
  return 0;
}

}  // namespace ns_kelu_messager
