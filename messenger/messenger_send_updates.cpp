// The small sends of a chat session: typing states, read marks, session signals, message updates (a
// deletion by the author or a group's admin) and message-extension updates (an edit of the user's own text),
// and a few utility sends. The updates are remembered under their stanza id until the server acknowledges
// them or the connection drops (messenger_pending_echoes.cpp resolves them).

#include "hux/log.h"
#include "hux/number.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_extension.h"

namespace ns_kelu_messager {

namespace {
// An attachment whose transfer is still running: a deletion cancels it here instead of telling the peer.
constexpr int kTransferRunning = 1;
}  // namespace

int64_t CKeluMessenger::ServerNowMs() {
  const Hux::Time now = Hux::Time::MM_Now();
  return now.is_null() ? 0 : (now.ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000;
}

int64_t CKeluMessenger::MessageServerTime(const CKeluMessage& message) { return message.GetServerTimeMs(); }

int CKeluMessenger::SendChatState(CKeluChatSession* session, int state) {
  e2e_.SetLastActiveTime(Hux::Time());
  // Typing states are for one-to-one sessions only.
  if (!session || session->IsGroup()) return 0;
  return xmpp_.SendChatState(session->GetSessionId(), state) ? 1 : 0;
}

int CKeluMessenger::SendReadMark(const Hux::CStringW& sessionId, const Hux::CStringW& serverTimeText) {
  e2e_.SetLastActiveTime(Hux::Time());
  return xmpp_.StorePrivateValue(sessionId, serverTimeText) ? 1 : 0;
}

int CKeluMessenger::SendReadMarks(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& serverTimeTexts,
                                  int count) {
  return xmpp_.FetchPrivateValues(sessionId, serverTimeTexts, count) ? 1 : 0;
}

int CKeluMessenger::SendSessionSignal(const Hux::CStringW& sessionId, const Hux::CStringW& text,
                                      const Hux::CStringW& messageId, const Hux::CStringW&) {
  if (!IsXmppLoggedIn() || sessionId.IsEmpty() || messageId.IsEmpty()) return 0;
  const PendingSignalRecord record{messageId, sessionId, text};
  NoticeTextRecord notice;
  notice.first = messageId;
  notice.receiver = sessionId;
  notice.text = text;
  Hux::CStringW stanzaId;
  const int sent = xmpp_.SendNoticeText(notice, &data_, &stanzaId) ? 1 : 0;
  if (sent) sessionSignals_.Replace(stanzaId, record);
  return sent;
}

int CKeluMessenger::SendMessageUpdate(const Hux::CStringW& sessionId, const Hux::CStringW& messageId, int value) {
  if (!IsXmppLoggedIn() || sessionId.IsEmpty() || messageId.IsEmpty()) return 0;
  CKeluMessage* message = data_.FindMessage(sessionId, messageId);
  if (!message || MessageServerTime(*message) == 0) return 0;
  const Hux::CStringW localId = message->GetLocalId();
  IKeluFile* attachment = message->GetAttachment();
  if (value == 0 && attachment && attachment->GetTransferState() == kTransferRunning) {
    // Never reached the peer: the transfer stops and the message goes, nothing is sent.
    CancelFileTransfer(sessionId, localId);
    CKeluChatSession* session = data_.GetOrCreateSession(sessionId, nullptr);
    return session ? session->DeleteMessage(localId) : 0;
  }
  if (!MayUpdateMessage(sessionId, *message)) return 0;
  qvx_xmpp::EightStringParam reference;
  reference.texts[qvx_xmpp::EightStringParam::kSessionId] = sessionId;
  reference.texts[qvx_xmpp::EightStringParam::kTargetMessageId] = messageId;
  reference.texts[qvx_xmpp::EightStringParam::kTime] = message->GetServerTimeText();
  Hux::CStringW stanzaId;
  const int sent = xmpp_.SendMessageReference(sessionId, reference, &data_, &stanzaId) ? 1 : 0;
  messageUpdates_.Add(stanzaId, PendingUpdateRecord{sessionId, messageId, value});
  return sent;
}

bool CKeluMessenger::MayUpdateMessage(const Hux::CStringW& sessionId, const CKeluMessage& message) {
  const Hux::CStringW me = GetMyJID();
  if (!me.IsEmpty() && message.GetSenderJid() == me) return true;
  CKeluGroup* group = data_.FindGroup(sessionId);
  return group && (group->AmIAdmin() || group->AmIOwner());
}

int CKeluMessenger::SendMessageExtensionUpdate(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) {
  CKeluMessage* message = sessionId.IsEmpty() ? nullptr : data_.FindMessage(sessionId, messageId);
  if (!message) return 0;
  // The session edits the message first; the request carries what it holds now.
  std::vector<qvx_xmpp::MessageExtensionItem> items;
  message->CopyExtensionsTo(items);
  return SendMessageExtensionUpdate(sessionId, messageId, message->GetBodyText(), items, message->GetMentionList());
}

int CKeluMessenger::SendMessageExtensionUpdate(const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                                               const Hux::CStringW& extensionText,
                                               const std::vector<qvx_xmpp::MessageExtensionItem>& items,
                                               const std::vector<Hux::CStringW>& mentions) {
  if (!IsXmppLoggedIn() || sessionId.IsEmpty() || messageId.IsEmpty() || extensionText.IsEmpty()) return 0;
  CKeluMessage* message = data_.FindMessage(sessionId, messageId);
  if (!message || MessageServerTime(*message) == 0 || message->GetContentType() != kSendKindText) return 0;
  const Hux::CStringW me = GetMyJID();
  if (me.IsEmpty() || message->GetSenderJid() != me) return 0;
  qvx_xmpp::MessageUpdateParam update;
  update.messageId = message->GetMessageId();
  update.newText = message->GetServerTimeText();
  update.text3 = extensionText;
  update.sessionId = sessionId;
  update.mentions = mentions;
  update.extensionItems = items;
  // The edit's time (ms): the receiver keeps it as the message's update time, which marks the text edited.
  update.text10 = Hux::Int64ToStringW(static_cast<int64_t>(Hux::Time::Now().ToTimeT()) * 1000);
  qvx_xmpp::IMMessageParam sentRecord;
  const int sent = xmpp_.SendMessageUpdate(update, &data_, message, &sentRecord) ? 1 : 0;
  extensionUpdates_.Add(sentRecord.messageId,
                        PendingExtensionRecord{sessionId, messageId, extensionText, update.extensionItems, mentions});
  return sent;
}

int CKeluMessenger::SendTextToBuddy(IKeluBuddy* buddy, const Hux::CStringW& text) {
  if (!buddy || text.IsEmpty()) return 0;
  Hux::CStringW localId;
  return SendTextMessage(Hux::CStringW(), buddy->GetJid(), text, &localId, {}, nullptr);
}

int CKeluMessenger::SendClientFlag(int32_t value) { return xmpp_.SendClientFlag(value) ? 1 : 0; }

IFileTransferInfoDelegate* CKeluMessenger::GetFileTransferInfo() { return transfers_.get(); }

// The store changed a buddy's jid everywhere; the UI re-keys what it shows.
void CKeluMessenger::NotifyBuddyJidChanged(const Hux::CStringW& account, const Hux::CStringW& oldJid,
                                           const Hux::CStringW& newJid) {
  if (ui_) ui_->OnChatSessionEvent(account, oldJid, newJid);
}

}  // namespace ns_kelu_messager
