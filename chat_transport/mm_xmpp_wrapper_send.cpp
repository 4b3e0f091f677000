// Sending: chat messages from stored messages, payload sends with their type codes, and the map of
// sends not yet confirmed.

#include "chat_transport/kelu_mm_xmpp_sink.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/xmpp_text.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

namespace {

// Turns stored messages and small payloads into IMMessageParam records and hands them to the
// one-to-one or the room manager. Chat messages go through SendChatMessage, which returns the
// manager's result unchanged. A payload send such as SendInvitation checks its input, calls
// FillSenderHeader, sets its own field and type code, and ends in SendPayloadRecord, which turns a
// manager result of 0 into 1. Both paths record the message id in pendingSends_, where
// TakePendingSend finds it later. kSendMissing reports an absent manager or, in SendChatMessage,
// also an absent argument, client or own buddy entry.
constexpr int32_t kSendMissing = 3;
constexpr char16_t kEncryptedFileText[] = u"You have received an encrypted file.";
constexpr char16_t kEncryptedMessageText[] = u"You have received an encrypted message.";

// Falls back from display name to screen name to email, so the result is empty only when all three
// are.
Hux::CStringW SenderName(IKeluBuddy* me) {
  Hux::CStringW name = me->GetDisplayName();
  if (name.IsEmpty()) name = me->GetScreenName();
  if (name.IsEmpty()) name = me->GetEmail();
  return name;
}

// Maps an invitation's kind to the attachment kind of the record, for example 3 to 11. A kind
// outside 1 to 4 gives kAttachmentUnset and SendInvitation still sends it, so a new kind needs its
// own case here.
int32_t InvitationAttachmentKind(int32_t kind) {
  switch (kind) {
    case 1:
      return 6;
    case 2:
      return 9;
    case 3:
      return 11;
    case 4:
      return 15;
    default:
      return qvx_xmpp::kAttachmentUnset;
  }
}

}  // namespace

// With remove false the entry stays and the same id can be asked for again. On an empty or unknown
// id *sessionId is left untouched, so test the result before reading it.
bool CKeluMMXmppWrapper::TakePendingSend(const Hux::CStringW& messageId, Hux::CStringW* sessionId, bool remove) {
  if (messageId.IsEmpty()) return false;
  auto it = pendingSends_.find(messageId);
  if (it == pendingSends_.end()) return false;
  // Must come before the erase, which invalidates the iterator.
  if (sessionId) *sessionId = it->second;
  if (remove) pendingSends_.erase(it);
  return true;
}

// Fills the addressing and sender fields that the payload sends share. False means buddies is null
// or has no own entry; the record is then untouched. With roomAllowed false even a room jid gets
// the one-to-one type, which suits callers that go straight to the one-to-one manager.
bool CKeluMMXmppWrapper::FillSenderHeader(const Hux::CStringW& receiver, IKeluBuddyContainer* buddies,
                                          qvx_xmpp::IMMessageParam* record, bool roomAllowed) {
  IKeluBuddy* me = buddies ? buddies->GetMyself() : nullptr;
  if (!me) return false;
  record->type = roomAllowed && IsRoomJid(receiver) ? qvx_xmpp::kMessageTypeRoom : qvx_xmpp::kMessageTypeChat;
  record->from = me->GetJid();
  record->to = receiver;
  record->senderEmail = me->GetEmail();
  record->senderName = SenderName(me);
  record->senderResource = sink_ ? sink_->GetMyResource() : Hux::CStringW();
  record->senderScreenName = me->GetScreenName();
  return true;
}

// Picks the manager from the record's type, so FillSenderHeader has to run first. Only 1 means
// sent: 0 covers a failed send or an absent one-to-one manager, and kSendMissing an absent room
// manager. Compare the result with 1.
int32_t CKeluMMXmppWrapper::SendPayloadRecord(qvx_xmpp::IMMessageParam& record, Hux::CStringW* messageId) {
  int32_t result = qvx_xmpp::kXmppFailed;
  if (record.IsRoom()) {
    qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
    if (!mgr) return kSendMissing;
    result = mgr->SendRoomMessage(record);
  } else {
    qvx_xmpp::IQVXXmppIMMgr* mgr = IMMgr();
    if (!mgr) return 0;
    result = mgr->SendMessage(record);
  }
  if (result != 0) return 0;
  if (messageId) *messageId = record.messageId;
  // Maps the id to the receiver, so a later TakePendingSend yields record.to. A record without an
  // id is not tracked, since TakePendingSend rejects an empty one.
  if (!record.messageId.IsEmpty()) pendingSends_.emplace(record.messageId, record.to);
  return 1;
}

// ---- Chat messages ----

void CKeluMMXmppWrapper::FillMessageParam(CKeluMessage* message, qvx_xmpp::IMMessageParam* record, IKeluBuddy* me,
                                          IKeluBuddy* receiver) {
  // With one of these null the record stays as it was and no error is reported, so callers check
  // them beforehand. A null receiver is allowed and only leaves receiverEmail unset.
  if (!message || !record || !me) return;
  // A non-empty session id marks a room message, whereas FillSenderHeader asks IsRoomJid about the
  // receiver.
  const bool room = !message->GetSessionId().IsEmpty();
  record->type = room ? qvx_xmpp::kMessageTypeRoom : qvx_xmpp::kMessageTypeChat;
  record->messageId = message->GetMessageId();
  record->xmppValue = message->GetXmppValue();
  record->flagWord = message->GetXmppFlagWord();
  record->flagBit4 = message->GetFlagBit4();
  record->from = message->GetSenderJid();
  record->to = message->GetReceiverJid();
  record->senderResource = sink_ ? sink_->GetMyResource() : Hux::CStringW();
  record->body = message->GetBodyText();

  const qvx_xmpp::E2EActionParam& e2e = message->GetE2EHeader();
  if (e2e.IsValid() && e2e.CarriesChatMessage()) {
    // Replaces the body text set above, which would otherwise go out under an encrypted header.
    record->body = message->GetE2EWireText();
    const int type = message->GetContentType();
    // Types 1, 2 and 3 get the file wording and the rest the message wording: type 2 is announced
    // as an encrypted file, type 0 as an encrypted message.
    record->fallbackBody = (type == 1 || type == 2 || type == 3) ? kEncryptedFileText : kEncryptedMessageText;
    if (!e2e.IsContent() && !e2e.HasContentKind()) {
      record->typeCode = room ? qvx_xmpp::kTypeCodeE2ERoom : qvx_xmpp::kTypeCodeE2EPerson;
    }
  } else if (e2e.IsSubKind9()) {
    // Here the body text stays in body and the wire text travels in fallbackBody. The person code
    // applies even when room is true.
    record->fallbackBody = message->GetE2EWireText();
    record->typeCode = qvx_xmpp::kTypeCodeE2EPerson;
  }

  record->outgoingMark = 1;
  record->senderEmail = me->GetEmail();
  record->senderName = SenderName(me);
  record->senderScreenName = me->GetScreenName();
  if (receiver) record->receiverEmail = receiver->GetEmail();
  record->mentionList = message->GetMentionList();
  record->batchItems = message->GetBundledMessages();
  message->CopyExtensionsTo(record->extensionItems);
  // Copied whether valid or not; the branches above decide only body, fallback and type code.
  record->e2e = e2e;

  IKeluFile* file = message->PeekAttachment();
  switch (message->GetContentType()) {
    case 0:
      record->attachmentKind = qvx_xmpp::kAttachmentText;
      break;
    case 2:
    case 3: {
      // Set before the file is looked at, so a message without a usable file still carries its
      // kind, just without key, duration and name.
      record->attachmentKind = message->GetContentType() == 2 ? qvx_xmpp::kAttachmentVoice : qvx_xmpp::kAttachmentVideo;
      CKeluMediaFile* media = nullptr;
      if (file) {
        if (CKeluAudioFile* audio = file->AsAudioFile()) media = audio;
        // A video match replaces an audio one. If neither conversion fits, media stays null and
        // the file fields are skipped.
        if (CKeluVideoFile* video = file->AsVideoFile()) media = video;
      }
      if (media) {
        record->attachmentKey = media->GetFileId();
        record->attachmentDuration = DecimalText(media->GetMediaValue1());
        record->attachmentName = media->GetFileName();
      }
      break;
    }
    case 1:
    case 5:
    case 6:
      record->attachmentKind = message->GetContentType() == 1   ? qvx_xmpp::kAttachmentPicture
                               : message->GetContentType() == 5 ? qvx_xmpp::kAttachmentPictureVariant12
                                                                : qvx_xmpp::kAttachmentPictureVariant13;
      [[fallthrough]];
    case 10:
      // Tested again because types 1, 5 and 6 fall through to here; without the test their picture
      // kind would be overwritten.
      if (message->GetContentType() == 10) record->attachmentKind = qvx_xmpp::kAttachmentFile;
      if (file) {
        record->attachmentKey = file->GetFileId();
        record->attachmentFileId = file->GetWebFileId();
        record->attachmentSize = DecimalText(file->GetFileSize());
        record->attachmentName = file->GetFileName();
      }
      break;
    default:
      record->attachmentKind = qvx_xmpp::kAttachmentUnset;
      break;
  }
  record->serverTimeValue = DecimalText(message->GetServerTimeValue());
  record->serverTimeText = message->GetServerTimeText();
  message->CopyNoticeFormatTo(record->messageExtra);
}

// Common path of the public chat sends. Each kSendMissing return below comes before the id is
// written back and before anything is recorded as pending, so the stored message keeps its id.
int32_t CKeluMMXmppWrapper::SendChatMessage(CKeluMessage* message, IKeluBuddyContainer* buddies, const GiphyInfo* giphy,
                                            bool alt) {
  if (!message || !client_ || !buddies) return kSendMissing;
  IKeluBuddy* me = buddies->GetMyself();
  if (!me) return kSendMissing;
  const Hux::CStringW receiverJid = message->GetReceiverJid();
  // An empty or unknown receiver is no error, as FillMessageParam accepts null here.
  IKeluBuddy* receiver = receiverJid.IsEmpty() ? nullptr : buddies->GetBuddy(receiverJid, 1);

  qvx_xmpp::IMMessageParam record;
  FillMessageParam(message, &record, me, receiver);
  if (giphy) GiphyParamFromInfo(*giphy, &record.giphy);

  int32_t result = 0;
  const Hux::CStringW sessionId = message->GetSessionId();
  if (sessionId.IsEmpty()) {
    qvx_xmpp::IQVXXmppIMMgr* mgr = IMMgr();
    if (!mgr) return kSendMissing;
    result = alt ? mgr->SendMessageAlt(record) : mgr->SendMessage(record);
  } else {
    qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
    if (!mgr) return kSendMissing;
    // Rooms are addressed by session id, so the receiver jid from FillMessageParam is replaced:
    // with receiver A and session R the record goes to R.
    record.to = sessionId;
    result = alt ? mgr->SendRoomMessageAlt(record) : mgr->SendRoomMessage(record);
  }
  // Runs after the send, whatever its result, so the stored message and its attachment get the id
  // the record holds by then, the same one used as the pending key.
  message->SetMessageId(record.messageId);
  if (IKeluFile* file = message->PeekAttachment()) file->SetMessageFileId(record.messageId);
  // Kept also when the send failed, so a dropped connection reports it with the others.
  if (!record.messageId.IsEmpty()) pendingSends_.emplace(record.messageId, message->GetOwnerSessionId());
  return result;
}

// This method and the three below differ only in whether Giphy data is added and whether the
// manager's Alt call is used.
int32_t CKeluMMXmppWrapper::SendMessage(CKeluMessage* message, IKeluBuddyContainer* buddies) {
  return SendChatMessage(message, buddies, nullptr, false);
}

int32_t CKeluMMXmppWrapper::SendMessageAlt(CKeluMessage* message, IKeluBuddyContainer* buddies) {
  return SendChatMessage(message, buddies, nullptr, true);
}

int32_t CKeluMMXmppWrapper::SendGiphyMessage(CKeluMessage* message, IKeluBuddyContainer* buddies,
                                             const GiphyInfo& giphy) {
  return SendChatMessage(message, buddies, &giphy, false);
}

int32_t CKeluMMXmppWrapper::SendGiphyMessageAlt(CKeluMessage* message, IKeluBuddyContainer* buddies,
                                                const GiphyInfo& giphy) {
  return SendChatMessage(message, buddies, &giphy, true);
}

// ---- Payload sends ----

int32_t CKeluMMXmppWrapper::SendE2EAction(const Hux::CStringW& receiver, const qvx_xmpp::E2EActionParam& payload,
                                          IKeluBuddyContainer* buddies, Hux::CStringW* messageId) {
  if (receiver.IsEmpty() || !payload.IsValid()) return 0;
  qvx_xmpp::IMMessageParam record;
  if (!FillSenderHeader(receiver, buddies, &record, true)) return 0;
  record.e2e = payload;
  if (payload.IsAction()) {
    const int32_t sub = payload.action.subKind;
    // Tested before the room check, so sub-kind 8 sent to a room still gets kTypeCodeE2EPerson.
    if (sub == 7 || sub == 8 || sub == 9) {
      record.typeCode = qvx_xmpp::kTypeCodeE2EPerson;
    } else if (record.IsRoom()) {
      record.typeCode = qvx_xmpp::kTypeCodeE2ERoom;
    } else {
      // FillSenderHeader put the own jid in from, so a match means the action goes to the user's
      // own account. Other one-to-one receivers share the code used for rooms.
      record.typeCode = receiver == record.from ? qvx_xmpp::kTypeCodeE2EToSelf : qvx_xmpp::kTypeCodeE2ERoom;
    }
  } else {
    record.typeCode = payload.content.contentKind == qvx_xmpp::E2EContentInfo::kKind21 ? qvx_xmpp::kTypeCodeE2EContent21
                                                                                       : qvx_xmpp::kTypeCodeE2EContent;
  }
  return SendPayloadRecord(record, messageId);
}

int32_t CKeluMMXmppWrapper::SendInvitation(const Hux::CStringW& receiver, const qvx_xmpp::InvitationParam& invitation,
                                           IKeluBuddyContainer* buddies, Hux::CStringW* messageId) {
  if (receiver.IsEmpty() || !invitation.IsPresent()) return 0;
  qvx_xmpp::IMMessageParam record;
  if (!FillSenderHeader(receiver, buddies, &record, true)) return 0;
  record.invitation = invitation;
  record.attachmentKind = InvitationAttachmentKind(invitation.kind);
  record.typeCode = qvx_xmpp::kTypeCodePayload;
  return SendPayloadRecord(record, messageId);
}

int32_t CKeluMMXmppWrapper::SendMessageReference(const Hux::CStringW& receiver,
                                                 const qvx_xmpp::EightStringParam& reference,
                                                 IKeluBuddyContainer* buddies, Hux::CStringW* messageId) {
  // An incomplete reference gives 0, the same value as a failed send, so the caller cannot tell
  // the two apart.
  if (receiver.IsEmpty() || !reference.IsComplete()) return 0;
  qvx_xmpp::IMMessageParam record;
  if (!FillSenderHeader(receiver, buddies, &record, true)) return 0;
  record.updateReference = reference;
  record.typeCode = qvx_xmpp::kTypeCodePayload;
  return SendPayloadRecord(record, messageId);
}

int32_t CKeluMMXmppWrapper::SendLinkPreview(const Hux::CStringW& receiver, const Hux::CStringW& link,
                                            IKeluBuddyContainer* buddies, Hux::CStringW* messageId) {
  if (receiver.IsEmpty() || link.IsEmpty()) return 0;
  qvx_xmpp::IMMessageParam record;
  if (!FillSenderHeader(receiver, buddies, &record, true)) return 0;
  record.linkPreviewUrl = link;
  record.typeCode = qvx_xmpp::kTypeCodePayload;
  return SendPayloadRecord(record, messageId);
}

int32_t CKeluMMXmppWrapper::SendNoticeText(const NoticeTextRecord& notice, IKeluBuddyContainer* buddies,
                                           Hux::CStringW* messageId) {
  if (notice.receiver.IsEmpty() || notice.text.IsEmpty()) return 0;
  qvx_xmpp::IMMessageParam record;
  if (!FillSenderHeader(notice.receiver, buddies, &record, true)) return 0;
  // The slot order is first, receiver, text; the receiver therefore travels both here and in the
  // record's to field.
  record.noticeText[0] = notice.first;
  record.noticeText[1] = notice.receiver;
  record.noticeText[2] = notice.text;
  record.typeCode = qvx_xmpp::kTypeCodeNotice;
  // Notices and updates carry a command namespace and kind besides the type code; the other
  // payload sends here set the type code alone.
  record.commandNamespace = qvx_xmpp::kImCommandNamespace;
  record.commandKind = qvx_xmpp::kCommandKindNotice;
  return SendPayloadRecord(record, messageId);
}

// Hands over two records: one with the header and the update, and one rebuilt from the stored
// message. The first alone decides between room and one-to-one, and it supplies the pending id.
int32_t CKeluMMXmppWrapper::SendMessageUpdate(const qvx_xmpp::MessageUpdateParam& update, IKeluBuddyContainer* buddies,
                                              CKeluMessage* stored, qvx_xmpp::IMMessageParam* out) {
  if (!update.IsValid() || !stored || update.sessionId.IsEmpty()) return 0;
  qvx_xmpp::IMMessageParam record;
  if (!FillSenderHeader(update.sessionId, buddies, &record, true)) return 0;
  record.extensionUpdate = update;
  record.typeCode = qvx_xmpp::kTypeCodePayload;
  record.commandNamespace = qvx_xmpp::kImCommandNamespace;
  record.commandKind = qvx_xmpp::kCommandKindUpdate;
  qvx_xmpp::IMMessageParam full;
  // Needs no null check on buddies, because FillSenderHeader would already have returned false.
  IKeluBuddy* me = buddies->GetMyself();
  FillMessageParam(stored, &full, me, nullptr);

  int32_t result = qvx_xmpp::kXmppFailed;
  if (record.IsRoom()) {
    qvx_xmpp::IQVXGroupChatMgr* mgr = GroupChatMgr();
    if (!mgr) return kSendMissing;
    result = mgr->SendRoomUpdate(record, full);
  } else {
    qvx_xmpp::IQVXXmppIMMgr* mgr = IMMgr();
    if (!mgr) return 0;
    result = mgr->SendMessageUpdate(record, full);
  }
  if (result != 0) return 0;
  if (!record.messageId.IsEmpty()) pendingSends_.emplace(record.messageId, record.to);
  // Copied after the send, so it includes the id the record then holds. On failure *out keeps its
  // old contents.
  if (out) *out = record;
  return 1;
}

// Leaves no entry in pendingSends_ and hands back no id, so TakePendingSend cannot report on this
// send; the bool is the only result.
bool CKeluMMXmppWrapper::SendFileNotify(const Hux::CStringW& receiver, const qvx_xmpp::FileNotifyParam& notice,
                                        IKeluBuddyContainer* buddies) {
  qvx_xmpp::IMMessageParam record;
  if (!FillSenderHeader(receiver, buddies, &record, false)) return false;
  qvx_xmpp::IQVXXmppIMMgr* mgr = IMMgr();
  if (!mgr) return false;
  record.fileNotice = notice;
  record.typeCode = qvx_xmpp::kTypeCodePayload;
  return mgr->SendMessage(record) == 0;
}

bool CKeluMMXmppWrapper::SendSubscriptionNotify(const Hux::CStringW& receiver,
                                                const qvx_xmpp::SubscriptionNotifyParam& notice,
                                                IKeluBuddyContainer* buddies) {
  if (!notice.IsValid()) return false;
  qvx_xmpp::IMMessageParam record;
  // Passing false keeps the record one-to-one, matching the IMMgr call that follows.
  if (!FillSenderHeader(receiver, buddies, &record, false)) return false;
  qvx_xmpp::IQVXXmppIMMgr* mgr = IMMgr();
  if (!mgr) return false;
  record.subscriptionNotice = notice;
  record.typeCode = qvx_xmpp::kTypeCodePayload;
  return mgr->SendMessage(record) == 0;
}

bool CKeluMMXmppWrapper::SendChatState(const Hux::CStringW& jid, int32_t state) {
  // Without a login the state is dropped, not queued, and the caller gets false.
  if (!IsLoggedIn()) return false;
  qvx_xmpp::IQVXXmppIMMgr* mgr = IMMgr();
  return mgr && mgr->SendChatState(jid, state) == 0;
}

}  // namespace ns_kelu_messager
