// The fate of the user's own message updates, extension updates and session signals (taken by the server
// or lost with the connection), the server's pushes, and the notice messages sent to a jid or to the
// user's own devices.

#include "hux/log.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_extension.h"

namespace ns_kelu_messager {

bool CKeluMessenger::IsOwnEcho(const qvx_xmpp::IMMessageParam& record) {
  const Hux::CStringW me = GetMyJID();
  return !me.IsEmpty() && BareJidOf(record.from) == me && record.senderResource == GetMyResource();
}

Hux::CStringW CKeluMessenger::BareJidOf(const Hux::CStringW& jid) {
  const int slash = jid.Find(u'/');
  return slash < 0 ? jid : jid.Left(slash);
}

namespace {
// The session and stored message a pending record names; both null when it names none.
CKeluMessage* TargetOf(CKeluMessengerData& data, const Hux::CStringW& sessionId, const Hux::CStringW& messageId,
                       CKeluChatSession** session) {
  *session = sessionId.IsEmpty() || messageId.IsEmpty() ? nullptr : data.GetOrCreateSession(sessionId, nullptr);
  CKeluMessage* message = *session ? (*session)->FindMessageById(messageId) : nullptr;
  return message && !message->GetLocalId().IsEmpty() ? message : nullptr;
}
}  // namespace

// A deletion ends: `deleteHow` 1 quietly (taken by the server), 2 with the session told (lost: the user asked
// for it gone), 0 kept (bounced: the peer still has it). Only the plain update's fate reaches the UI.
void CKeluMessenger::EndPendingUpdate(const PendingUpdateRecord& record, int deleteHow, int success) {
  MessageUpdateNotice notice;
  CKeluChatSession* session = nullptr;
  if (CKeluMessage* message = TargetOf(data_, record.sessionId, record.messageId, &session)) {
    notice.serverTime = MessageServerTime(*message);
    notice.senderJid = message->GetSenderJid();
    notice.contentKind = message->GetContentType();
    const Hux::CStringW localId = message->GetLocalId();
    if (deleteHow == 1) session->DeleteMessageSilently(localId);
    if (deleteHow == 2) session->DeleteMessage(localId);
  }
  if (record.updateValue != 0 || !ui_) return;
  notice.myJid = GetMyJID();
  notice.sessionId = record.sessionId;
  notice.messageId = record.messageId;
  notice.reportTimeMs = ServerNowMs();
  ui_->OnMessageUpdate(notice, record.IsComplete() && success ? 1 : 0);
}

// An extension update ends: taken (the record's text and items go into the message) or not (it keeps its own).
void CKeluMessenger::EndPendingExtension(const PendingExtensionRecord& record, int success) {
  ExtensionUpdateNotice notice;
  CKeluChatSession* session = nullptr;
  if (CKeluMessage* message = TargetOf(data_, record.sessionId, record.messageId, &session)) {
    notice.serverTime = MessageServerTime(*message);
    if (success) {
      const int hadItems = message->GetExtension() && message->GetExtension()->GetItemCount() > 0 ? 1 : 0;
      message->SetBodyText(record.extensionText);
      message->ReplaceExtensions(record.items);
      message->SetMentionList(record.mentions);
      message->SetUpdateTime(ServerNowMs());
      if (!data_.UpdateMessageRow(message, hadItems, nullptr)) {
        Hux::LogError("messenger", "an edited message could not be saved");
      }
    }
  }
  if (!ui_) return;
  notice.myJid = GetMyJID();
  notice.sessionId = record.sessionId;
  notice.messageId = record.messageId;
  notice.reportTimeMs = ServerNowMs();
  ui_->OnMessageExtensionUpdate(notice, record.IsComplete() && success ? 1 : 0);
}

int CKeluMessenger::ResolvePendingEdit(const Hux::CStringW& stanzaId, int success) {
  PendingUpdateRecord record;
  if (stanzaId.IsEmpty() || !messageUpdates_.Take(stanzaId, &record)) return 0;
  EndPendingUpdate(record, success ? 1 : 0, success);
  return 1;
}

int CKeluMessenger::ResolvePendingExtension(const Hux::CStringW& stanzaId, int success) {
  PendingExtensionRecord record;
  if (stanzaId.IsEmpty() || !extensionUpdates_.Take(stanzaId, &record)) return 0;
  EndPendingExtension(record, success);
  return 1;
}

int CKeluMessenger::ResolvePendingTextEvent(const Hux::CStringW& stanzaId, int success) {
  if (stanzaId.IsEmpty() || !sessionSignals_.Take(stanzaId, nullptr)) return 0;
  if (ui_) ui_->OnMessageTextEvent(stanzaId, success);
  return 1;
}

int32_t CKeluMessenger::OnServerPushMessage(const Hux::CStringW&, const qvx_xmpp::IMMessageParam& record) {
  if (!record.serverPush.HasSecondString() || record.from.IsEmpty() || !host_ || IsOwnEcho(record)) return 0;
  ServerPushRecord push;
  push.type = record.serverPush.first;
  push.payload = record.serverPush.second;
  push.sender = record.from;
  host_->HandleServerPush(push);
  return 1;
}

int32_t CKeluMessenger::OnFileInfoMessage(const Hux::CStringW&, const qvx_xmpp::IMMessageParam& record) {
  if (IsOwnEcho(record)) return 0;
  return ProcessFileInfoRecord(record.from, record.fileNotice) == 0 ? 1 : 0;
}

int CKeluMessenger::SendControlMessage(const NoticeMessageRecord& notice, const Hux::CStringW& jid, int) {
  if (jid.IsEmpty() || !xmpp_.IsLoggedIn()) return 0;
  if (notice.subscription.IsValid()) xmpp_.SendSubscriptionNotify(jid, notice.subscription, &data_);
  if (notice.file.IsValid()) xmpp_.SendFileNotify(jid, notice.file, &data_);
  return 0;
}

int CKeluMessenger::SendControlMessageToSelf(const NoticeMessageRecord& notice, int value) {
  const Hux::CStringW me = GetMyJID();
  if (me.IsEmpty()) return 3;
  return SendControlMessage(notice, me, value);
}

int CKeluMessenger::SendControlMessageKind5() {
  NoticeMessageRecord notice;
  notice.subscription.code = kNoticeAllSeen;
  return SendControlMessageToSelf(notice, 0);
}

}  // namespace ns_kelu_messager
