// Received records that change a stored message instead of adding one: a deletion by its author (or a
// group's admin or owner) and an edit of a text message by its author. Who sent a record is the stanza's
// word, never the payload's: anything else is ignored and logged. Messages of a group the store does not
// know yet wait here until the group's session exists.

#include "hux/log.h"
#include "hux/number.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_extension.h"

namespace ns_kelu_messager {

namespace {
using Eight = qvx_xmpp::EightStringParam;
// Places of the message-reference record beyond the named ones.
constexpr int kSecondSessionId = 4;
constexpr int kSecondNumber = 7;

int64_t NumberOf(const Hux::CStringW& text) {
  int64_t value = 0;
  return Hux::StringToInt64(text, &value) ? value : 0;
}
}  // namespace

Hux::CStringW CKeluMessenger::SessionOfRecord(const Hux::CStringW& senderJid, const Hux::CStringW& senderResource,
                                              const Hux::CStringW& firstSession, const Hux::CStringW& secondSession) {
  const Hux::CStringW me = GetMyJID();
  if (senderJid == me) {
    if (senderResource == GetMyResource()) return {};
    return secondSession.IsEmpty() ? firstSession : secondSession;
  }
  Hux::CStringW session = secondSession.IsEmpty() || secondSession == me ? firstSession : secondSession;
  // A peer names the one-to-one session after the user; here it is the peer's.
  if (session == me) session = senderJid;
  return session;
}

bool CKeluMessenger::MaySenderChange(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                                     const CKeluMessage& message) {
  if (senderJid.IsEmpty()) return false;
  if (message.GetSenderJid() == senderJid) return true;
  CKeluGroup* group = data_.FindGroup(sessionId);
  return group && (group->GetOwnerJid() == senderJid || group->GetAdminSet().count(senderJid) != 0);
}

int CKeluMessenger::ApplyMessageUpdateRecord(const qvx_xmpp::EightStringParam& reference) {
  if (!reference.IsComplete()) return kRecordIncomplete;
  const Hux::CStringW& sender = reference.texts[Eight::kSenderJid];
  const Hux::CStringW sessionId =
      SessionOfRecord(sender, reference.texts[Eight::kSenderResource], reference.texts[Eight::kSessionId],
                      reference.texts[kSecondSessionId]);
  if (sessionId.IsEmpty()) return kRecordApplied;  // the user's own echo
  CKeluChatSession* session = data_.GetOrCreateSession(sessionId, nullptr);
  if (!session) return kRecordApplied;
  const Hux::CStringW& messageId = reference.texts[Eight::kTargetMessageId];
  CKeluMessage* message = session->GetOrLoadMessage(messageId);
  if (!message) return kRecordApplied;
  if (!MaySenderChange(sender, sessionId, *message)) {
    Hux::LogWarning("messenger", "ignored a deletion of a message by %s, who may not delete it", sender);
    return kRecordNothing;
  }
  if (session->IsMessageMarkedUnread(messageId)) session->UnmarkMessageUnread(messageId);
  const Hux::CStringW localId = message->GetLocalId();
  MessageUpdateNotice notice;
  notice.myJid = sender;
  notice.senderJid = message->GetSenderJid();
  notice.contentKind = message->GetContentType();
  notice.sessionId = sessionId;
  notice.messageId = messageId;
  notice.reportTimeMs = NumberOf(reference.texts[kSecondNumber]);
  notice.serverTime = NumberOf(reference.texts[Eight::kTime]);
  // The message object goes with its row from here on.
  if (localId.IsEmpty() || !session->DeleteMessageSilently(localId)) return kRecordNothing;
  if (ui_) ui_->OnMessageUpdate(notice, 1);
  return kRecordApplied;
}

int CKeluMessenger::ApplyMessageExtensionRecord(const qvx_xmpp::MessageUpdateParam& update) {
  // The record: message id, its server time text (newText), the new text (text3), both item lists, the
  // first session id, sender and resource, the second session id (text9) and the edit's time (text10).
  if (!update.IsValid()) return kRecordIncomplete;
  const Hux::CStringW sessionId =
      SessionOfRecord(update.senderJid, update.senderResource, update.sessionId, update.text9);
  if (sessionId.IsEmpty()) return kRecordApplied;
  CKeluChatSession* session = data_.GetOrCreateSession(sessionId, nullptr);
  CKeluMessage* message = session ? session->GetOrLoadMessage(update.messageId) : nullptr;
  if (!message) return kRecordApplied;
  // Only the author edits, and only a text the server took (the send side's own rules).
  if (update.senderJid.IsEmpty() || message->GetSenderJid() != update.senderJid ||
      message->GetContentType() != kSendKindText || MessageServerTime(*message) == 0) {
    Hux::LogWarning("messenger", "ignored an edit of a message by %s, who may not edit it", update.senderJid);
    return kRecordNothing;
  }
  // A peer's message is marked received again; the user's own (from another device) stays sent.
  if (message->GetSenderJid() != GetMyJID()) message->SetState(kMessageStateReceived);
  const int hadItems = message->GetExtension() && message->GetExtension()->GetItemCount() > 0 ? 1 : 0;
  if (!update.text3.IsEmpty()) message->SetBodyText(update.text3);
  message->ReplaceExtensions(update.extensionItems);
  message->SetMentionList(update.mentions);
  message->SetUpdateTime(NumberOf(update.text10));
  if (!data_.UpdateMessageRow(message, hadItems, nullptr)) return kRecordNothing;
  if (ui_) {
    ExtensionUpdateNotice notice;
    notice.myJid = message->GetSenderJid();
    notice.sessionId = sessionId;
    notice.messageId = update.messageId;
    notice.reportTimeMs = NumberOf(update.text10);
    notice.serverTime = NumberOf(update.newText);
    ui_->OnMessageExtensionUpdate(notice, 1);
  }
  return kRecordApplied;
}

int32_t CKeluMessenger::OnMessageUpdateRecord(const Hux::CStringW&, const qvx_xmpp::IMMessageParam& record) {
  if (!record.updateReference.IsComplete() || record.from.IsEmpty()) return 0;
  qvx_xmpp::EightStringParam reference = record.updateReference;
  reference.texts[Eight::kSenderJid] = BareJidOf(record.from);
  reference.texts[Eight::kSenderResource] = record.senderResource;
  return ApplyMessageUpdateRecord(reference) == kRecordApplied ? 1 : 0;
}

int32_t CKeluMessenger::OnMessageExtensionRecord(const Hux::CStringW&, const qvx_xmpp::IMMessageParam& record) {
  if (!record.extensionUpdate.IsValid() || record.from.IsEmpty()) return 0;
  qvx_xmpp::MessageUpdateParam update = record.extensionUpdate;
  update.senderJid = BareJidOf(record.from);
  update.senderResource = record.senderResource;
  return ApplyMessageExtensionRecord(update) == kRecordApplied ? 1 : 0;
}

// ---- parked group messages

int CKeluMessenger::ParkGroupMessage(const Hux::CStringW& groupJid, const Hux::CStringW& messageId, int* isNewGroup) {
  if (isNewGroup) *isNewGroup = 0;
  if (groupJid.IsEmpty() || messageId.IsEmpty()) return 0;
  auto [it, isNew] = heldGroupMessages_.try_emplace(groupJid);
  it->second.insert(messageId);
  if (isNewGroup) *isNewGroup = isNew ? 1 : 0;
  return 1;
}

bool CKeluMessenger::HoldMessageOfUnknownGroup(const Hux::CStringW& groupId, const Hux::CStringW& localId) {
  int isNew = 0;
  ParkGroupMessage(groupId, localId, &isNew);
  return isNew != 0;
}

int CKeluMessenger::UnparkGroupMessage(const Hux::CStringW& groupJid, const Hux::CStringW& messageId) {
  auto it = heldGroupMessages_.find(groupJid);
  if (it == heldGroupMessages_.end() || !it->second.erase(messageId)) return 0;
  if (it->second.empty()) heldGroupMessages_.erase(it);
  return 1;
}

void CKeluMessenger::ReleaseParkedMessages(const Hux::CStringW& groupJid) {
  auto it = groupJid.IsEmpty() ? heldGroupMessages_.end() : heldGroupMessages_.find(groupJid);
  if (it == heldGroupMessages_.end()) return;
  const std::set<Hux::CStringW> ids = std::move(it->second);
  heldGroupMessages_.erase(it);
  CKeluChatSession* session = data_.GetOrCreateSession(groupJid, nullptr);
  if (!session) return;
  for (const Hux::CStringW& id : ids) {
    CKeluMessage* message = data_.GetCachedMessage(groupJid, id);
    if (!message) continue;
    data_.UpdateMessageRow(message, 0, nullptr);
    if (!session->IsLoaded(id)) session->AddMessage(message, 1);
    if (ui_) ui_->OnNewMessage(groupJid, message->GetSenderJid(), id);
  }
}

}  // namespace ns_kelu_messager
