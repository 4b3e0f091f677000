#include "hux/log.h"
#include "hux/number.h"
#include "messenger/message_metrics.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"

// How a sent stanza ends: the server takes it ("sent", with the server's time), answers it with an error
// (a bounce: failed, never sent), or the connection drops first (failed; a text is queued to go out again
// under the same id after the re-login). A stanza that is not a stored message goes to the notification
// manager, whose invitations travel as chat messages. This build has no pending edit, extension or signal
// records, and the file-content manager takes no file syncs yet.

namespace ns_kelu_messager {
namespace {
// The notification manager's send results: taken by the server, or lost with the connection.
constexpr int kNotifySent = 0;
constexpr int kNotifyLost = 10;
}  // namespace

int32_t CKeluMessenger::OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW& serverTimeText,
                                         const Hux::CStringW& serverTimeValue, const Hux::CStringW& errorText) {
  if (stanzaId.IsEmpty()) return 0;
  // An end-to-end control message the server took is not sent again at the next login.
  e2e_.HandleControlMessageResult(stanzaId, errorText.IsEmpty() ? 1 : 0, nullptr);
  Hux::CStringW sessionId;
  // Only a send still pending counts: a repeated or unknown acknowledgement changes nothing.
  if (!xmpp_.TakePendingSend(stanzaId, &sessionId, true)) return 0;
  CKeluMessage* message = data_.FindMessage(sessionId, stanzaId);
  if (!message) {
    // Not a stored message: one of the notification manager's invitations (it ignores ids it does not
    // know). An error answer is its failure, as for a message.
    if (notifier_) notifier_->OnSendResult(errorText.IsEmpty() ? kNotifySent : kNotifyLost, sessionId, stanzaId);
    return 0;
  }
  if (!errorText.IsEmpty()) {
    Hux::LogWarning("messenger", "the chat server refused a sent message");
    MarkSendFailed(sessionId, stanzaId, message);
    return 0;
  }
  message->SetServerTimeText(serverTimeText);
  int64_t serverTime = 0;
  if (Hux::StringToInt64(serverTimeValue, &serverTime)) message->SetServerTimeValue(serverTime);
  if (IsFileShareMessage(message->GetOwnerSessionId(), stanzaId)) {
    CompleteFileShareMessage(stanzaId, message, 1);
    return 0;
  }
  message->SetState(kMessageStateSent);
  data_.UpdateMessageRow(message, 0, nullptr);
  CountMessageInMetrics(metrics_, data_, *message);
  if (ui_) ui_->OnMessageSendResult(sessionId, message->GetLocalId(), 0);
  return 0;
}

int32_t CKeluMessenger::OnMessageUpdateText(const Hux::CStringW& sessionId, const Hux::CStringW& stanzaId) {
  if (sessionId.IsEmpty() || stanzaId.IsEmpty()) return 0;
  CKeluMessage* message = data_.FindMessage(sessionId, stanzaId);
  if (!message) {
    if (notifier_) notifier_->OnSendResult(kNotifyLost, sessionId, stanzaId);
    return 0;
  }
  // A send given up already (failed before the drop) is not brought back.
  const bool wasSending = message->GetMessageState() == kMessageStateSending;
  MarkSendFailed(sessionId, stanzaId, message);
  // A plain text goes out again after the re-login; the queue gives it up by its expiry.
  if (wasSending && message->GetContentType() == kSendKindText && !message->PeekAttachment()) {
    QueueForResend(message);
  }
  return 0;
}

void CKeluMessenger::MarkSendFailed(const Hux::CStringW& sessionId, const Hux::CStringW& stanzaId,
                                    CKeluMessage* message) {
  if (IsFileShareMessage(message->GetOwnerSessionId(), stanzaId)) CompleteFileShareMessage(stanzaId, message, 0);
  message->SetState(kMessageStateSendFailed);
  data_.UpdateMessageRow(message, 0, nullptr);
  if (ui_) ui_->OnMessageSendResult(sessionId, message->GetLocalId(), -1);
}

int CKeluMessenger::SendMessageNow(CKeluMessage* message) {
  if (!message) return 1;
  return xmpp_.IsLoggedIn() && xmpp_.SendMessage(message, &data_) == 0 ? 1 : 0;
}

void CKeluMessenger::NotifyUI48(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) {
  if (ui_) ui_->OnMessageSendResult(sessionId, localId, code);
}

}  // namespace ns_kelu_messager
