#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/message_metrics.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"

// Sent texts the store refused (held_sent_messages.h): the server's answer is kept on the held message, and the
// timer writes it, as it stands then, once the store takes writes again. The UI hears of it at that moment, as of a
// message just stored, with its final state when the server answered meanwhile.

namespace ns_kelu_messager {

bool CKeluMessenger::ResolveHeldSend(const Hux::CStringW& stanzaId, bool taken, const Hux::CStringW& serverTimeText,
                                     const Hux::CStringW& serverTimeValue) {
  CKeluMessage* message = heldSends_.Find(stanzaId);
  if (!message) return false;
  if (!taken) {
    Hux::LogWarning("messenger", "the chat server refused a sent message");
    message->SetState(kMessageStateSendFailed);
    return true;
  }
  message->SetServerTimeText(serverTimeText);
  int64_t serverTime = 0;
  if (Hux::StringToInt64(serverTimeValue, &serverTime)) message->SetServerTimeValue(serverTime);
  message->SetState(kMessageStateSent);
  CountMessageInMetrics(metrics_, data_, *message);
  return true;
}

bool CKeluMessenger::LoseHeldSend(const Hux::CStringW& stanzaId) {
  CKeluMessage* message = heldSends_.Find(stanzaId);
  if (!message) return false;
  if (message->GetMessageState() == kMessageStateSending) {
    message->SetState(kMessageStateSendFailed);
    heldSends_.MarkForResend(stanzaId);
  }
  return true;
}

void CKeluMessenger::StoreHeldSends(Hux::Time now) {
  heldSends_.StoreDue(now, [this](std::unique_ptr<CKeluMessage>& message, bool resend) {
    return StoreHeldSend(message, resend);
  });
}

void CKeluMessenger::StoreHeldSendsBeforeSignOut() {
  heldSends_.Store(
      [this](std::unique_ptr<CKeluMessage>& message, bool resend) { return StoreHeldSend(message, resend); });
  if (heldSends_.empty()) return;
  Hux::LogError("messenger", "%zu sent messages the store refused are not kept past the sign-out", heldSends_.size());
  heldSends_.Clear();
}

bool CKeluMessenger::StoreHeldSend(std::unique_ptr<CKeluMessage>& message, bool resend) {
  CKeluMessage* m = message.get();
  const Hux::CStringW owner = m->GetOwnerSessionId();
  // Stored meanwhile from the server's archive: that copy stands.
  if (data_.FindMessage(owner, m->GetMessageId())) {
    message.reset();
    return true;
  }
  int newSession = 0;
  if (!SaveMessage(m, &newSession, 1)) return false;
  message.release();
  Hux::LogInfo("messenger", "A sent message the store refused is stored now");
  ReportStored(m, newSession);
  if (m->GetMessageState() == kMessageStateSendFailed) {
    if (ui_) ui_->OnMessageSendResult(owner, m->GetLocalId(), -1);
    // Lost with the connection before the server answered: out again under the same id.
    if (resend) QueueForResend(m);
  }
  return true;
}

}  // namespace ns_kelu_messager
