#include "hux/log.h"
#include "hux/number.h"
#include "messenger/message_metrics.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"

// The server's acknowledgement of a sent stanza: the message it names turns "sent" and keeps the server's
// time. This build has no end-to-end context, no pending edit, extension or signal records and no
// notification channel that takes send results, so a stanza that is not a stored message ends here, and
// the file-content manager takes no file syncs yet. A report carrying an error text (the server refused the
// stanza) changes nothing.

namespace ns_kelu_messager {

int32_t CKeluMessenger::OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW& serverTimeText,
                                         const Hux::CStringW& serverTimeValue, const Hux::CStringW& errorText) {
  if (stanzaId.IsEmpty()) return 0;
  if (!errorText.IsEmpty()) {
    Hux::LogWarning("messenger", "the chat server refused a sent message");
    return 0;
  }
  Hux::CStringW sessionId;
  // Only a send still pending counts: a repeated or unknown acknowledgement changes nothing.
  if (!xmpp_.TakePendingSend(stanzaId, &sessionId, true)) return 0;
  CKeluMessage* message = data_.FindMessage(sessionId, stanzaId);
  if (!message) return 0;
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

}  // namespace ns_kelu_messager
