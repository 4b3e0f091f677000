#include <algorithm>

#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/message_metrics.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_message.h"

// How a sent stanza ends: the server takes it ("sent", with the server's time), answers it with an error
// (a bounce: failed, never sent), or the connection drops first (failed; a text is queued to go out again
// under the same id after the re-login). Its owners are asked in a fixed order: end-to-end control
// messages, pending message updates, extension updates and session signals, then stored messages (file
// shares first, then sent texts the store refused and holds); a stanza none of them knows is one of the
// notification manager's invitations.

namespace ns_kelu_messager {
namespace {
// The notification manager's send results: taken by the server, or lost with the connection.
constexpr int kNotifySent = 0;
constexpr int kNotifyLost = 10;
}  // namespace

int32_t CKeluMessenger::OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW& serverTimeText,
                                         const Hux::CStringW& serverTimeValue, const Hux::CStringW& errorText) {
  if (stanzaId.IsEmpty()) return 0;
  Hux::CStringW sessionId;
  // Only a send still pending counts: a repeated or unknown acknowledgement changes nothing.
  if (!xmpp_.TakePendingSend(stanzaId, &sessionId, true)) return 0;
  const bool taken = errorText.IsEmpty();
  // An end-to-end control message the server took is not sent again at the next login; a bounced one is.
  Hux::CStringA keyId;
  if (e2e_.HandleControlMessageResult(stanzaId, taken ? 1 : 0, &keyId)) {
    if (!keyId.IsEmpty() && (taken || errorText == u"0")) OnE2EKeyQueryResult(Hux::FromUtf8(keyId), 0, {}, 1);
    return 0;
  }
  // A bounced update or signal is reported failed, never as done.
  if (ResolvePendingEdit(stanzaId, taken ? 1 : 0) || ResolvePendingExtension(stanzaId, taken ? 1 : 0) ||
      ResolvePendingTextEvent(stanzaId, taken ? 1 : 0)) {
    return 0;
  }
  CKeluMessage* message = data_.FindMessage(sessionId, stanzaId);
  if (!message && ResolveHeldSend(stanzaId, taken, serverTimeText, serverTimeValue)) return 0;
  if (!message) {
    // Not a stored message: one of the notification manager's invitations (it ignores ids it does not
    // know). An error answer is its failure, as for a message.
    if (notifier_) notifier_->OnSendResult(taken ? kNotifySent : kNotifyLost, sessionId, stanzaId);
    return 0;
  }
  if (!taken) {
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
  Hux::CStringA keyId;
  if (e2e_.HandleControlMessageResult(stanzaId, 0, &keyId)) {
    OnE2EKeyQueryResult(Hux::FromUtf8(keyId), 0, {}, 0);
    return 0;
  }
  PendingUpdateRecord update;
  // Only the plain update's loss is reported; another value is dropped and the stanza asked about further.
  if (messageUpdates_.Take(stanzaId, &update) && update.updateValue == 0) {
    EndPendingUpdate(update, 2, 0);
    return 0;
  }
  PendingExtensionRecord extension;
  if (extensionUpdates_.Take(stanzaId, &extension)) {
    EndPendingExtension(extension, 0);
    return 0;
  }
  if (ResolvePendingTextEvent(stanzaId, 0)) return 0;
  CKeluMessage* message = data_.FindMessage(sessionId, stanzaId);
  if (!message && LoseHeldSend(stanzaId)) return 0;
  if (!message) {
    if (notifier_) notifier_->OnSendResult(kNotifyLost, sessionId, stanzaId);
    return 0;
  }
  // A send given up already (failed before the drop) is not brought back.
  const bool wasSending = message->GetMessageState() == kMessageStateSending;
  // A plain text goes out again after the re-login; the queue gives it up by its expiry. It is queued before the
  // UI hears the failure, so that the UI can tell a text still on its way from one that ended failed.
  if (wasSending && message->GetContentType() == kSendKindText && !message->PeekAttachment()) {
    QueueForResend(message);
  }
  MarkSendFailed(sessionId, stanzaId, message);
  return 0;
}

void CKeluMessenger::MarkSendFailed(const Hux::CStringW& sessionId, const Hux::CStringW& stanzaId,
                                    CKeluMessage* message, int32_t code) {
  if (IsFileShareMessage(message->GetOwnerSessionId(), stanzaId)) CompleteFileShareMessage(stanzaId, message, 0);
  message->SetState(kMessageStateSendFailed);
  data_.UpdateMessageRow(message, 0, nullptr);
  if (ui_) ui_->OnMessageSendResult(sessionId, message->GetLocalId(), code);
}

std::vector<CKeluMessage*> CKeluMessenger::UnsentMessages() {
  std::vector<CKeluMessage*> unsent;
  for (CKeluMessage* message : data_.CachedMessagesInState(kMessageStateSending)) {
    if (!xmpp_.TakePendingSend(message->GetMessageId(), nullptr, false)) unsent.push_back(message);
  }
  // Lost with the connection and queued to go out again: failed for now, not ended yet.
  for (const CMessageResendQueue::Entry& entry : resendQueue_.Entries()) {
    if (entry.removed || !entry.IsMessageEntry()) continue;
    if (entry.kind != CMessageResendQueue::kKindSend && entry.kind != CMessageResendQueue::kKindUploadThenSend) continue;
    CKeluMessage* message = data_.GetCachedMessage(entry.sessionId, entry.localId);
    if (!message || message->GetMessageState() != kMessageStateSendFailed) continue;
    if (std::find(unsent.begin(), unsent.end(), message) == unsent.end()) unsent.push_back(message);
  }
  return unsent;
}

size_t CKeluMessenger::GiveUpUnsentMessages() {
  const std::vector<CKeluMessage*> unsent = UnsentMessages();
  resendQueue_.DropSends();
  for (CKeluMessage* message : unsent) {
    const Hux::CStringW owner = message->GetOwnerSessionId();
    // An upload that ended after this would send a message the user was told failed.
    StopMessageTransfer(owner, message->GetLocalId(), true);
    MarkSendFailed(owner, message->GetMessageId(), message, CMessageResendQueue::kResultExpired);
  }
  if (!unsent.empty()) Hux::LogWarning("messenger", "%zu messages were not sent and are given up", unsent.size());
  return unsent.size();
}

int CKeluMessenger::TryChatLoginNow() { return xmpp_.TryLoginNow(); }

int CKeluMessenger::SendMessageNow(CKeluMessage* message) {
  if (!message) return 1;
  return xmpp_.IsLoggedIn() && xmpp_.SendMessage(message, &data_) == 0 ? 1 : 0;
}

void CKeluMessenger::NotifyUI48(const Hux::CStringW& sessionId, const Hux::CStringW& localId, int32_t code) {
  if (ui_) ui_->OnMessageSendResult(sessionId, localId, code);
}

}  // namespace ns_kelu_messager
