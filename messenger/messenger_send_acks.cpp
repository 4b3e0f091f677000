// The server's acknowledgement of a sent message: the session reports it with the message's stanza id
// (OnMessageUpdated), and the message the user sent from this client turns from sending (or failed) to
// sent, as the server's echo of it does. A second report of the same id (the peer's delivery receipt)
// finds no pending send and changes nothing; a report with an error text leaves the message as it is.

#include "hux/log.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

int32_t CKeluMessenger::OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW&, const Hux::CStringW&,
                                         const Hux::CStringW& errorText) {
  if (stanzaId.IsEmpty()) return 0;
  if (!errorText.IsEmpty()) {
    Hux::LogWarning("messenger", "the chat server refused a sent message");
    return 0;
  }
  Hux::CStringW sessionId;
  if (!xmpp_.TakePendingSend(stanzaId, &sessionId, true)) return 0;
  CKeluChatSession* session = data_.FindSession(sessionId);
  CKeluMessage* message = session ? session->FindMessage(stanzaId) : nullptr;
  if (!message) return 0;
  const int state = message->GetMessageState();
  if (state != kMessageStateSending && state != kMessageStateSendFailed) return 0;
  message->SetState(kMessageStateSent);
  data_.UpdateMessageRow(message, 0, nullptr);
  if (ui_) ui_->OnMessageSendResult(session->GetSessionId(), message->GetLocalId(), 0);
  return 0;
}

}  // namespace ns_kelu_messager
