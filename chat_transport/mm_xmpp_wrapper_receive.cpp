// Receiving: one-to-one and room dispatch by payload, receipts, batch split, the history path and the
// conversion of a record into a message with its attachment.

#include "chat_transport/kelu_mm_xmpp_sink.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/msg_xmpp_muc_sink.h"
#include "chat_transport/received_file_name.h"
#include "chat_transport/xmpp_sender_checks.h"
#include "chat_transport/xmpp_text.h"
#include "hux/file.h"
#include "hux/guid.h"
#include "hux/log.h"
#include "hux/number.h"
#include "messenger_files/file_factory.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

namespace {

// Turns parsed records into sink calls and stored messages. ReceiveMessage first diverts history
// and private words said through a room, then tests payloads in a fixed order; what none of them
// claims becomes a CKeluMessage filled by FillFromParam. Room records end in DispatchRoomMessage,
// which has its own order of tests. The receipt for a single chat message follows its successful
// store, and while a burst's commit is open, receipts and archive ids wait in burst_ until
// OnInboundBurstEnd has committed. The path builders at the end choose local names for
// attachments.
constexpr int32_t kPictureJpeg = 1;
constexpr int32_t kPicturePng = 4;
constexpr int32_t kPictureGif = 5;

bool IsPictureType(int32_t fileType) {
  return fileType == kPictureJpeg || fileType == kPicturePng || fileType == kPictureGif;
}

const char16_t* GetPictureExtension(int32_t fileType) {
  switch (fileType) {
    case kPictureJpeg:
      return u".jpg";
    case kPicturePng:
      return u".png";
    case kPictureGif:
      return u".gif";
    default:
      return u"";
  }
}

// A kind other than the two variants gives JPEG, so callers must have made sure it is a picture.
// Variant 12, for example, becomes picture type 4, which yields ".png" and message type 5.
int32_t MapAttachmentKindToPictureType(int32_t kind) {
  if (kind == qvx_xmpp::kAttachmentPictureVariant12) return kPicturePng;
  if (kind == qvx_xmpp::kAttachmentPictureVariant13) return kPictureGif;
  return kPictureJpeg;
}

// Picture types and message types are separate numberings that overlap: 5 is a GIF as a picture
// type but a PNG as a message type. PNG goes from 4 to 5, GIF from 5 to 6, and JPEG is 1 in both.
int32_t PictureMessageType(int32_t pictureType) {
  if (pictureType == kPicturePng) return 5;
  if (pictureType == kPictureGif) return 6;
  return 1;
}

// Returns the dropped code so that a caller can refuse in one statement. The caller leaves at
// once, so no receipt goes out for the refused record.
int32_t RefuseSender(const char* what, const Hux::CStringW& from) {
  Hux::LogWarning("xmpp", "dropped a %s from %s: not an entitled sender", what, from);
  return kSinkDropped;
}

// Digits only, the first not a zero: the text Hux::Int64ToStringW gives for a positive number.
bool IsPlainDecimal(const Hux::CStringW& text) {
  const std::u16string_view digits = text.view();
  // A leading zero is refused because the number would not print back the same: "0123" parses as
  // 123 and prints as "123". A lone "0" is refused by the same test.
  if (digits.empty() || digits.front() == u'0') return false;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// An encrypted record that carries a chat message is not control: it passes this test and goes on
// to be stored like other messages.
bool IsE2EControl(const qvx_xmpp::IMMessageParam& r) { return r.e2e.IsValid() && !r.e2e.CarriesChatMessage(); }

}  // namespace

// The reference points at ownJid_, which the next call empties and fills again. A caller that
// needs the jid across further calls should take a copy, as SplitBatchedMessages does. Without a
// sink the result is empty.
const Hux::CStringW& CKeluMMXmppWrapper::GetMyJid() {
  // The jid alone: the password is not the session's to copy here. Asked on every message, so the answer goes into
  // a buffer kept for it rather than a new string.
  ownJid_.Empty();
  if (sink_) sink_->GetXmppLoginCredentials(&ownJid_, nullptr);
  return ownJid_;
}

// The server time text is what names the message in a receipt, so a record without one gets none,
// nor does a record whose sender did not ask for it.
void CKeluMMXmppWrapper::SendReceiptFor(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) {
  if (!client_ || record.serverTimeText.IsEmpty() || !record.receiptRequested) return;
  // What the drain stored is not on the file before its commit.
  if (burst_.commit) {
    burst_.receipts.emplace_back(peer, record.serverTimeText);
    return;
  }
  client_->SendReceipt(peer, record.serverTimeText, 0);
}

// Only raises a flag. The transaction itself is opened by OpenBurstCommit at the first chat
// message to be stored, so a burst of nothing but control payloads opens none.
void CKeluMMXmppWrapper::OnInboundBurstBegin() { burst_.active = true; }

void CKeluMMXmppWrapper::OnInboundBurstEnd() {
  burst_.active = false;
  if (!burst_.commit) return;
  // Must be zero before the lists are worked through: NoteArchivedStored looks at it, and would
  // otherwise put each id back into burst_ instead of reporting it.
  burst_.commit = 0;
  std::vector<std::pair<Hux::CStringW, Hux::CStringW>> receipts;
  std::vector<std::pair<Hux::CStringW, Hux::CStringW>> archiveIds;
  // Both lists move into locals before the commit is tried. If it fails they go away with this
  // call, so no receipt and no archive id is given for messages that were not kept, and the next
  // burst starts with empty lists.
  receipts.swap(burst_.receipts);
  archiveIds.swap(burst_.archiveIds);
  // A failed commit: the store forgot the burst's messages and asks the archive for them again.
  if (!sink_ || !sink_->EndDataTransaction()) return;
  for (const auto& [peer, id] : receipts) {
    if (client_) client_->SendReceipt(peer, id, 0);
  }
  for (const auto& [room, id] : archiveIds) NoteArchivedStored(room, id);
}

// Opens at most one transaction for a burst. If the sink answers 0 none is open, receipts then go
// out at once, and the next message tries again. Callers must have checked sink_ already.
void CKeluMMXmppWrapper::OpenBurstCommit() {
  if (burst_.active && !burst_.commit) burst_.commit = sink_->BeginDataTransaction();
}

// An empty room stands for the account's own archive. While a commit is open the pair is only
// queued; OnInboundBurstEnd calls this again with the commit cleared, and the id then reaches the
// sink.
void CKeluMMXmppWrapper::NoteArchivedStored(const Hux::CStringW& room, const Hux::CStringW& archiveId) {
  if (burst_.commit) {
    burst_.archiveIds.emplace_back(room, archiveId);
  } else if (room.IsEmpty()) {
    sink_->OnArchivedMessageStored(archiveId);
  } else {
    sink_->OnRoomArchivedMessageStored(room, archiveId);
  }
}

// Reporting does not use the record up: the callers go on with their remaining tests, and a record
// that becomes a message gets content type 12 from FillFromParam.
void CKeluMMXmppWrapper::ReportGiphy(const qvx_xmpp::IMMessageParam& record) {
  GiphyInfo info;
  if (GiphyInfo::FromGiphyParam(&record.giphy, &info)) sink_->OnGiphyInfoReceived(info);
}

// ---- Message sink ----

int32_t CKeluMMXmppWrapper::ReceiveMessage(const qvx_xmpp::IMMessageParam& r, qvx_xmpp::IMMessageParam* owned) {
  // When owned is given, FillFromParam takes texts out of it in place of r, so it must hold the
  // same record and the caller must have no further use for those texts.
  if (!sink_) return kSinkMissing;
  // Tested ahead of everything else, so that an old record is not acted on as live news below:
  // HandleHistoryMessage skips its payloads, and no receipt is sent.
  if (r.historyBatch.code == qvx_xmpp::HistoryBatchParam::kHistory) return ProcessHistoryOrCopy(r);
  if (IsPrivateThroughRoom(r)) return OnPrivateRoomMessage(r);

  const Hux::CStringW& own = GetMyJid();
  const bool sentByMe = !r.IsRoom() && r.from == own;
  // The user's own message from another device names its chat only in realTo. Without that there
  // is no chat to put it in.
  if (sentByMe && r.realTo.IsEmpty()) return kSinkDropped;
  // The peer is the chat the record belongs to, not always its sender. With the user as a@x, a
  // record from a@x with realTo b@x belongs to b@x; one from b@x also belongs to b@x; a room
  // record belongs to the room.
  const Hux::CStringW& peer = r.IsRoom() ? r.sessionJid : sentByMe ? r.realTo : r.from;
  // A record with a historyIq comes from the archive catch-up. For such a record the one-time
  // payloads below return without reaching the sink, while extension updates and update references
  // are still applied, only without a receipt.
  const bool marked = !r.historyIq.IsEmpty();

  if (IsE2EControl(r)) {
    if (marked) return 0;
    sink_->OnE2EMessageReceived(peer, r);
    SendReceiptFor(peer, r);
    // Sub kind 9 is control that also has something to show. It goes on, and if no other payload
    // claims it, it is stored with content type 70 and its fallback text. In a room,
    // DispatchRoomMessage ends with the sink call instead.
    if (!r.e2e.IsSubKind9()) return 0;
  }
  if (r.invitation.IsPresent()) {
    // An XMPP error stanza may echo the payload it answers, so an invitation in one is a bounce
    // and must not be shown as a new invitation.
    if (marked || r.type == qvx_xmpp::kMessageTypeError) return 0;
    sink_->OnMeetingInvitationMessage(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.fileNotice.IsValid()) {
    if (marked) return 0;
    sink_->OnFileInfoMessage(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.linkRecord.IsValid()) {
    if (marked) return 0;
    sink_->OnLinkPreviewRecord(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (!r.linkPreviewUrl.IsEmpty()) {
    if (marked) return 0;
    sink_->OnLinkPreviewUrl(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.subscriptionNotice.IsValid()) {
    if (marked) return 0;
    // Notices meant for the user's other devices: only the user's own account may send them.
    if (!SameBareJid(r.from, own)) return RefuseSender("subscription notice", r.from);
    sink_->OnSubscriptionNoticeMessage(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.serverPush.HasSecondString()) {
    if (marked) return 0;
    // A push changes account data: only the service itself may send one.
    if (!IsServiceJid(r.from, own)) return RefuseSender("server push", r.from);
    sink_->OnServerPushMessage(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.extensionUpdate.IsValid()) {
    sink_->OnMessageExtensionRecord(peer, r);
    if (!marked) SendReceiptFor(peer, r);
    return 0;
  }
  if (r.updateReference.IsComplete()) {
    sink_->OnMessageUpdateRecord(peer, r);
    if (!marked) SendReceiptFor(peer, r);
    return 0;
  }
  if (r.giphy.HasText()) ReportGiphy(r);
  // Room records have passed the tests above with the room as peer. DispatchRoomMessage repeats
  // many of them, which matters for records from OnPrivateRoomMessage, since those left this
  // method before the tests.
  if (r.IsRoom()) return OnRoomMessage(r.sessionJid, r);

  if (r.HasAnswer()) {
    if (marked) return 0;
    // An answer speaks for its sender only: one naming another jid is forged.
    if (!SameBareJid(r.answerJid, r.from)) return RefuseSender("subscription answer", r.from);
    // An answer that is neither word reaches no sink call, but it still gets its receipt below if
    // one was requested.
    if (r.answer == u"accept") {
      sink_->OnSubscriptionAccepted(r.answerJid, r.body);
    } else if (r.answer == u"decline") {
      sink_->OnSubscriptionRejected(r.answerJid, r.body);
    }
    if (client_ && !r.messageId.IsEmpty() && r.receiptRequested) client_->SendReceipt(peer, r.serverTimeText, 0);
    return 0;
  }

  // Has to come before the store, so that SendReceiptFor and NoteArchivedStored find the commit
  // open and hold back what depends on it.
  OpenBurstCommit();
  CKeluMessage* message = sink_->FindOrCreateMessage(peer, 0);
  int32_t batch = 0;
  if (!message) {
    // A stranger's contact row, its chat's row and its first message go in one commit rather than one each;
    // the message counts as stored only once that commit is made.
    batch = sink_->BeginDataTransaction();
    // For the user's own message the sender fields describe the user, not the peer. Passing them
    // on would give the new contact the user's name, so only the jid is given.
    if (sentByMe) {
      sink_->OnUnknownBuddySeen(Hux::CStringW(), peer, Hux::CStringW(), Hux::CStringW(), 1);
    } else {
      sink_->OnUnknownBuddySeen(r.senderEmail, r.from, r.senderName, r.senderScreenName, 1);
    }
    message = sink_->FindOrCreateMessage(peer, 0);
  }
  // A false result, such as an attachment without its key, leaves a half-filled message that still
  // belongs to this method and has to be deleted here.
  if (message && !FillFromParam(Hux::CStringW(), r, message, false, own, owned)) {
    delete message;
    message = nullptr;
  }
  if (!message) {
    // The transaction opened for a stranger must be ended on this path too, or it would stay open
    // after the message is dropped.
    if (batch) sink_->EndDataTransaction();
    return kSinkDropped;
  }
  int32_t stored = sink_->OnMessageReceived(message, r.senderName, r.senderEmail, r.senderScreenName, 0);
  // A failed commit undoes the sink's yes: with stored back at 0, neither the receipt nor the
  // archive id goes out, though the method still returns 0.
  if (batch && !sink_->EndDataTransaction()) stored = 0;
  if (stored != 0) {
    SendReceiptFor(peer, r);
    // The archive catch-up's own messages are accounted for by its end.
    if (!marked && !r.archiveId.IsEmpty()) NoteArchivedStored(Hux::CStringW(), r.archiveId);
  }
  return 0;
}

int32_t CKeluMMXmppWrapper::OnHistoryBatchMarker(const qvx_xmpp::IMMessageParam& r) {
  if (!sink_) return kSinkMissing;
  if (r.historyBatch.code != qvx_xmpp::HistoryBatchParam::kHistory) return kSinkNotHistory;
  sink_->OnHistoryMessageSkipped(r.historyBatch);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnReceiptRequested(const qvx_xmpp::IMMessageParam& r) {
  // The same choice of peer as in ReceiveMessage. The two must agree, or the receipt would go to
  // another chat than the message.
  Hux::CStringW peer = r.from;
  if (r.IsRoom()) {
    peer = r.sessionJid;
  } else if (r.from == GetMyJid()) {
    if (r.realTo.IsEmpty()) return kSinkDropped;
    peer = r.realTo;
  }
  if (r.historyIq.IsEmpty()) SendReceiptFor(peer, r);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnXmppTextEvent(int32_t, const qvx_xmpp::TextValueRecord& record) {
  if (!sink_) return kSinkMissing;
  sink_->OnXmppTextEvent(record, record.value);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnMessageUpdated(const Hux::CStringW& stanzaId, const Hux::CStringW& serverTimeText,
                                             const Hux::CStringW& serverTimeValue, const Hux::CStringW& errorText) {
  return sink_ ? sink_->OnMessageUpdated(stanzaId, serverTimeText, serverTimeValue, errorText) : 0;
}

int32_t CKeluMMXmppWrapper::OnSessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>& positions) {
  // Stamped ahead of the sink test, so the time is kept even when there is no sink to take the
  // positions.
  readyTime_ = Hux::Time::Now();
  return sink_ ? sink_->SessionMarkSync(positions) : 0;
}

int32_t CKeluMMXmppWrapper::OnSessionMarkNewest(const Hux::CStringW& sessionId,
                                                const std::vector<Hux::CStringW>& texts) {
  return sink_ ? sink_->SessionMarkNewest(sessionId, texts) : 0;
}

int32_t CKeluMMXmppWrapper::OnSessionMarkNewestEx(const Hux::CStringW& sessionId,
                                                  const std::vector<Hux::CStringW>& texts, int32_t flag) {
  return sink_ ? sink_->SessionMarkNewestEx(sessionId, texts, flag) : 0;
}

// ---- Room dispatch ----

bool CKeluMMXmppWrapper::IsPrivateThroughRoom(const qvx_xmpp::IMMessageParam& r) {
  // A one-to-one record that names an occupant, and whose sender is a room known to the room sink.
  // If mucSink_ is missing, such a record is handled as an ordinary chat with the room's jid as
  // the peer.
  return !r.IsRoom() && !r.senderResource.IsEmpty() && mucSink_ && mucSink_->IsStoredRoom(r.from);
}

int32_t CKeluMMXmppWrapper::OnPrivateRoomMessage(const qvx_xmpp::IMMessageParam& r) {
  // Said by one occupant to the user alone, not by the room: it goes into the room's chat, where it showed before,
  // under that occupant, and every check of what occupants say holds for it.
  qvx_xmpp::IMMessageParam entry = r;
  entry.type = qvx_xmpp::kMessageTypeRoom;
  entry.sessionJid = r.from;
  // With from "r@conf" and senderResource "Ann", the entry gets sessionJid "r@conf" and from
  // "r@conf/Ann". The resource and realTo are emptied because from and sessionJid now say it all.
  entry.from = r.from + u"/" + r.senderResource;
  entry.senderResource = Hux::CStringW();
  entry.realTo = Hux::CStringW();
  // A receipt would go to the room, never to the occupant.
  entry.receiptRequested = 0;
  // The id is the account archive's, not the room's; the archive catch-up accounts for its own.
  return DispatchRoomMessage(r.from, entry, r.historyIq.IsEmpty() ? kAccountArchive : kNoArchive);
}

int32_t CKeluMMXmppWrapper::OnRoomMessage(const Hux::CStringW& roomJid, const qvx_xmpp::IMMessageParam& r) {
  return DispatchRoomMessage(roomJid, r, kRoomArchive);
}

int32_t CKeluMMXmppWrapper::DispatchRoomMessage(const Hux::CStringW& roomJid, const qvx_xmpp::IMMessageParam& r,
                                                ArchiveOfId archive) {
  // The archive argument tells whose archive the record's archiveId belongs to; it has no part in
  // the dispatch and is read only after a successful store.
  if (!sink_) return kSinkMissing;
  const Hux::CStringW& peer = roomJid;
  const bool marked = !r.historyIq.IsEmpty();

  if (IsE2EControl(r)) {
    if (marked) return 0;
    sink_->OnE2EMessageReceived(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.invitation.IsPresent()) {
    if (marked || r.type == qvx_xmpp::kMessageTypeError) return 0;
    sink_->OnMeetingInvitationMessage(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  // A record with a batch ends here: only its items become messages, and its own body is not
  // stored.
  if (r.HasBatch()) return SplitBatchedMessages(roomJid, r);
  if (r.fileNotice.IsValid()) {
    if (marked) return 0;
    sink_->OnFileInfoMessage(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (!r.linkPreviewUrl.IsEmpty()) {
    if (marked) return 0;
    sink_->OnLinkPreviewUrl(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.linkRecord.IsValid()) {
    if (marked) return 0;
    sink_->OnLinkPreviewRecord(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.updateReference.IsComplete()) {
    sink_->OnMessageUpdateRecord(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.extensionUpdate.IsValid()) {
    sink_->OnMessageExtensionRecord(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  if (r.giphy.HasText()) ReportGiphy(r);
  if (r.serverPush.HasSecondString()) {
    if (marked) return 0;
    // From an occupant, r.from is a room address, so the push is judged by that address and not by
    // the room's jid alone.
    if (!IsServiceJid(r.from, GetMyJid())) return RefuseSender("server push", r.from);
    sink_->OnServerPushMessage(peer, r);
    SendReceiptFor(peer, r);
    return 0;
  }
  OpenBurstCommit();
  // Unlike a one-to-one chat, an unknown room needs no contact step here: MessageFromParam asks
  // the sink a second time itself.
  CKeluMessage* message = MessageFromParam(roomJid, r);
  if (!message) return kSinkDropped;
  if (sink_->OnMessageReceived(message, r.senderName, r.senderEmail, r.senderScreenName, 0) != 0) {
    SendReceiptFor(peer, r);
    if (!r.archiveId.IsEmpty() && archive != kNoArchive) {
      // A private word said through a room is noted with an empty room name, because its id comes
      // from the account's archive. Noted under the room, it would be taken for one of the room's
      // own archive ids.
      NoteArchivedStored(archive == kRoomArchive ? roomJid : Hux::CStringW(), r.archiveId);
    }
  }
  return 0;
}

int32_t CKeluMMXmppWrapper::SplitBatchedMessages(const Hux::CStringW& roomJid, const qvx_xmpp::IMMessageParam& r) {
  if (!sink_) return kSinkMissing;
  // Only the room's owner may carry earlier messages in under their first senders, and only under the room's
  // members; under the user only what one of the user's own devices carried in.
  const Hux::CStringW poster = BareJid(r.from);
  // A copy, not a reference: each MessageFromParam in the loop calls GetMyJid again, which empties
  // and refills the buffer behind it.
  const Hux::CStringW own = GetMyJid();
  // Without a room sink nobody counts as owner, and each item is then shown under the poster.
  const bool owner = mucSink_ && mucSink_->MayCarryHistory(roomJid, poster);
  for (const qvx_xmpp::BatchItem& item : r.batchItems) {
    // Say owner O posts items by member M and by the user U. M's item keeps M, but U's item is
    // shown under O, because O is not U. Had U posted the batch as owner, U's item would keep U,
    // provided the room lists U as a member.
    const bool keepSender =
        owner && mucSink_->IsRoomMember(roomJid, item.senderJid) && (item.senderJid != own || poster == own);
    // Starts from defaults and takes only a few fields, so an item has no message id, archive id,
    // attachment or receipt request of its own.
    qvx_xmpp::IMMessageParam entry;
    entry.type = r.type;
    entry.to = r.to;
    entry.sessionJid = r.sessionJid;
    entry.body = item.text;
    entry.senderName = keepSender ? item.senderName : r.senderName;
    entry.from = keepSender ? item.senderJid : r.from;
    entry.stampText = DecimalText(item.timeSeconds);
    entry.time = Hux::Time::FromTimeT(static_cast<time_t>(item.timeSeconds));
    CKeluMessage* message = MessageFromParam(roomJid, entry);
    // One item that gives no message does not stop the rest of the batch.
    if (!message) continue;
    message->SetBundleFlag(1);
    sink_->OnMessageReceived(message, message->GetSenderName(), Hux::CStringW(), Hux::CStringW(), 0);
  }
  // One receipt stands for the whole carrying record, whatever became of its single items.
  if (client_) client_->SendReceipt(roomJid, r.serverTimeText, 0);
  return 0;
}

CKeluMessage* CKeluMMXmppWrapper::MessageFromParam(const Hux::CStringW& sessionId,
                                                   const qvx_xmpp::IMMessageParam& record) {
  if (!sink_) return nullptr;
  CKeluMessage* message = sink_->FindOrCreateMessage(sessionId, 0);
  // The second try, with 1, is made for rooms only. The one-to-one paths ask with 0, and
  // ReceiveMessage introduces an unknown peer through OnUnknownBuddySeen.
  if (!message) message = sink_->FindOrCreateMessage(sessionId, 1);
  if (!message) return nullptr;
  // The message belongs to this method until it is returned, and to the caller afterwards, so a
  // refused fill must delete it here.
  if (!FillMessageFromParam(sessionId, record, message)) {
    delete message;
    return nullptr;
  }
  message->SetSessionId(sessionId);
  return message;
}

// ---- History ----

int32_t CKeluMMXmppWrapper::FeedHistoryStanza(const Hux::CStringA& stanza) {
  // The result says only whether there was a client to take the stanza, not whether the stanza
  // held a message.
  if (!client_) return 0;
  client_->ParseStanza(stanza);
  return 1;
}

int32_t CKeluMMXmppWrapper::ProcessHistoryOrCopy(const qvx_xmpp::IMMessageParam& record) {
  if (!sink_) return kSinkMissing;
  if (record.historyBatch.code != qvx_xmpp::HistoryBatchParam::kHistory) return kSinkNotHistory;
  const Hux::CStringW own = GetMyJid();
  // The client's record is read-only here; the peer goes into a copy.
  qvx_xmpp::IMMessageParam copy = record;
  Hux::CStringW peer;
  if (record.IsRoom()) {
    peer = record.to;
  } else {
    // A stanza fed back from the server names its sender's full address: sessions and senders are bare jids,
    // else the message would belong to no session and be lost.
    copy.from = BareJid(record.from);
    copy.to = BareJid(record.to);
    // With the user as a@x, a record from a@x/phone to b@x is cut to a@x and b@x: the sender is
    // the user, so the peer is b@x. From b@x/pc to a@x the peer is b@x again.
    if (copy.from != own) {
      peer = copy.from;
    } else if (copy.to != own) {
      peer = copy.to;
    }
  }
  // A record the user sent to the user's own address leaves peer empty, and it is dropped here
  // like one that names no address at all.
  if (peer.IsEmpty() || peer == own) return kSinkDropped;
  copy.sessionJid = peer;
  HandleHistoryMessage(copy, peer);
  return 0;
}

int32_t CKeluMMXmppWrapper::HandleHistoryMessage(const qvx_xmpp::IMMessageParam& r, const Hux::CStringW& peer) {
  if (!sink_) return 0;
  // Only ids with a hyphen go on. One such as "12345" ends here without any sink call, not even
  // the one for skipped records.
  if (r.messageId.Find(u'-') < 0) return 0;
  const bool payload = IsE2EControl(r) || r.invitation.IsPresent() || r.fileNotice.IsValid() ||
                       r.subscriptionNotice.IsValid() || r.serverPush.HasSecondString() ||
                       r.updateReference.IsComplete() || r.extensionUpdate.IsValid() || r.typedNotice.IsValid() ||
                       r.giphy.HasText() || r.linkRecord.IsValid() || !r.linkPreviewUrl.IsEmpty() || r.HasAnswer();
  // Payload records are only counted as skipped here. That includes a GIF, which would become a
  // message if it came in live.
  if (payload) {
    sink_->OnHistoryMessageSkipped(r.historyBatch);
    return 1;
  }
  CKeluMessage* message = nullptr;
  if (r.IsRoom()) {
    message = MessageFromParam(peer, r);
  } else {
    // An unknown one-to-one peer is not introduced as a contact from history: a null here is
    // reported as skipped.
    message = sink_->FindOrCreateMessage(peer, 0);
    if (message && !FillHistoryMessageFromParam(Hux::CStringW(), r, message)) {
      delete message;
      message = nullptr;
    }
  }
  if (!message) {
    sink_->OnHistoryMessageSkipped(r.historyBatch);
    return 0;
  }
  return sink_->OnHistoryMessageReceived(message, r.senderName, r.senderEmail, r.senderScreenName, r.historyBatch);
}

// ---- Filling a message ----

bool CKeluMMXmppWrapper::FillMessageFromParam(const Hux::CStringW& sessionId, const qvx_xmpp::IMMessageParam& record,
                                              CKeluMessage* message) {
  return FillFromParam(sessionId, record, message, false, GetMyJid());
}

// The history flag makes FillFromParam leave out the XMPP value and flag word, the typed-notice
// content type, and the attachment's name except for a plain file.
bool CKeluMMXmppWrapper::FillHistoryMessageFromParam(const Hux::CStringW& sessionId,
                                                     const qvx_xmpp::IMMessageParam& record, CKeluMessage* message) {
  return FillFromParam(sessionId, record, message, true, GetMyJid());
}

bool CKeluMMXmppWrapper::FillFromParam(const Hux::CStringW& sessionId, const qvx_xmpp::IMMessageParam& r,
                                       CKeluMessage* message, bool history, const Hux::CStringW& ownJid,
                                       qvx_xmpp::IMMessageParam* owned) {
  // An empty sessionId means a one-to-one chat, otherwise it is the room. Apart from a null
  // message, false is returned only for an attachment without the key or id it needs, and the
  // message is partly filled by then, so callers must discard it.
  if (!message) return false;
  // A text of the record: moved out of one the caller drops, else copied.
  const auto text = [&r, owned](Hux::CStringW qvx_xmpp::IMMessageParam::*field) -> Hux::CStringW {
    // A field taken here is gone from the record, so each may be asked for once, and only after
    // the last direct read of it. That is why the test on r.to comes before its move.
    if (owned) return std::move(owned->*field);
    return r.*field;
  };
  const bool own = r.from == ownJid;
  message->SetSenderJid(r.from);
  // In the user's own live text the partner is in realTo. In history the "to" address already
  // names the partner, and realTo serves only when "to" merely repeats the sender.
  if (sessionId.IsEmpty() && own && (!history || r.to == r.from)) {
    message->SetReceiverJid(r.realTo);
  } else if (!sessionId.IsEmpty() && own) {
    // The user's own text in a room, from another device of the account, went to the room as one sent from here
    // does.
    message->SetReceiverJid(sessionId);
  } else {
    message->SetReceiverJid(text(&qvx_xmpp::IMMessageParam::to));
  }
  message->SetSenderResource(text(&qvx_xmpp::IMMessageParam::senderResource));
  message->SetBodyText(text(&qvx_xmpp::IMMessageParam::body));
  if (!history) {
    message->SetXmppValue(r.xmppValue);
    message->ApplyXmppFlagWord(r.flagWord);
  }
  // A record without a time counts as received now. The same value also becomes the attachment's
  // file time.
  const Hux::Time time = r.time.is_null() ? Hux::Time::MM_Now() : r.time;
  message->SetTime(time);
  message->SetSenderName(r.senderName);
  // The user's own message that the server hands back (its archive) was sent, from here or another device.
  message->SetState(own ? kMessageStateSent : kMessageStateReceived);
  message->SetSubType(r.subType);
  message->SetArchiveId(r.archiveId);
  message->SetServerTimeText(r.serverTimeText);
  int64_t serverTime = 0;
  // A value that is not a number leaves the message's server time unset, and the read mark below
  // is then taken from ReadMarkText.
  if (Hux::StringToInt64(r.serverTimeValue, &serverTime)) message->SetServerTimeValue(serverTime);
  message->SetMentionList(r.mentionList);
  message->SetBundledMessages(r.batchItems);
  message->SetExtensionsFromXmpp(r.extensionItems);
  message->SetE2EInfo(r.e2e);
  message->SetHistoryIq(r.historyIq);

  // The chat this message counts for: the room, or the other party of a one-to-one chat. It
  // selects the read position and the folder for attachments.
  const Hux::CStringW& sessionKey = !sessionId.IsEmpty() ? sessionId : (own ? r.realTo : r.from);
  Hux::CStringW markDecimal;
  // A server time given as its number's own decimal text is already what the mark would print it as.
  const Hux::CStringW& mark =
      serverTime > 0 && IsPlainDecimal(r.serverTimeValue) && !Hux::StringToInt64(r.serverTimeText, nullptr)
          ? r.serverTimeValue
          : message->ReadMarkText(markDecimal);
  // A nonzero answer from the sink makes the message arrive as already read. The last argument
  // tells the sink whether the record comes from the catch-up.
  if (sink_ && sink_->SessionMarkSet(sessionKey, mark, r.historyIq.IsEmpty() ? 0 : 1) != 0) {
    message->SetReadDirect(1);
  }

  const int32_t kind = r.attachmentKind;
  const bool hasKey = !r.attachmentKey.IsEmpty();
  const bool hasKeyOrId = hasKey || !r.attachmentFileId.IsEmpty();
  IKeluFile* file = nullptr;
  // 0 stands for a message with no special content and is kept for attachment kinds the switch
  // does not know.
  int type = 0;
  switch (kind) {
    case qvx_xmpp::kAttachmentVideo:
    case qvx_xmpp::kAttachmentVoice: {
      // A video needs its key, while a voice message can do with the file id alone. The test comes
      // before the file object is created, so returning here leaves nothing to free.
      if (kind == qvx_xmpp::kAttachmentVideo ? !hasKey : !hasKeyOrId) return false;
      CKeluMediaFile* media = kind == qvx_xmpp::kAttachmentVideo
                                  ? static_cast<CKeluMediaFile*>(new CKeluVideoFile(sessionKey))
                                  : static_cast<CKeluMediaFile*>(new CKeluAudioFile(sessionKey));
      media->SetMediaValue1(WideStringToIntOr5(r.attachmentDuration));
      // The path is empty when the session key fails the checks in MakeUniqueFilePath; the file is
      // attached all the same.
      media->SetLocalPath(MakeUniqueFilePath(sessionKey, media->GetFileType(), Hux::CStringW()));
      file = media;
      type = kind == qvx_xmpp::kAttachmentVideo ? 3 : 2;
      break;
    }
    case qvx_xmpp::kAttachmentPicture:
    case qvx_xmpp::kAttachmentPictureVariant12:
    case qvx_xmpp::kAttachmentPictureVariant13: {
      if (!hasKeyOrId) return false;
      const int32_t pictureType = MapAttachmentKindToPictureType(kind);
      auto* picture = new CKeluPictureFile(sessionKey, pictureType);
      // Two calls give two GUIDs, so the picture and its preview do not overwrite each other.
      picture->SetLocalPath(MakeUniqueFilePath(sessionKey, pictureType, Hux::CStringW()));
      picture->SetPreviewPath(MakeUniqueFilePath(sessionKey, pictureType, Hux::CStringW()));
      file = picture;
      type = PictureMessageType(pictureType);
      break;
    }
    case qvx_xmpp::kAttachmentFile: {
      if (!hasKeyOrId) return false;
      auto* raw = new CKeluRawFile(sessionKey);
      raw->SetFileSize(static_cast<uint32_t>(WideStringToIntOr5(r.attachmentSize)));
      raw->SetFileName(r.attachmentName);
      file = raw;
      type = 10;
      break;
    }
    default:
      break;
  }
  if (file) {
    file->SetFileId(r.attachmentKey);
    file->SetWebFileId(r.attachmentFileId);
    // A plain file already got its name in the switch, in history too; the other kinds take theirs
    // only when live.
    if (!history && kind != qvx_xmpp::kAttachmentFile) file->SetFileName(r.attachmentName);
    // Seconds to milliseconds. The cast comes before the multiplication because 1700000000 * 1000
    // does not fit in 32 bits.
    file->SetFileTime(static_cast<int64_t>(time.ToTimeT()) * 1000);
    file->SetMessageFileId(r.messageId);
    file->SetOwnFile(own ? 1 : 0);
    file->SetOwnerJid(r.from);
    message->SetAttachment(file);
  } else {
    if (r.e2e.IsSubKind9()) {
      type = 70;
      // Replaces the body set earlier, but an empty fallback leaves that body in place.
      if (!r.fallbackBody.IsEmpty()) message->SetBodyText(r.fallbackBody);
    }
    // Comes after the sub kind 9 case and so wins over it: a live record with both ends up as 11,
    // not 70.
    if (!history && r.typedNotice.IsValid()) type = 11;
  }
  message->SetContentType(type);
  // Tested last, so 12 replaces whatever type was chosen above, even that of an attachment.
  if (r.giphy.HasText()) {
    message->SetGiphyId(r.giphy.gifId);
    message->SetContentType(12);
  }
  // Last: the attachment above names the id too. The sender, its name, the server time and the archive id are
  // read again once the message is stored, so they are copied, never moved.
  message->SetMessageId(text(&qvx_xmpp::IMMessageParam::messageId));
  return true;
}

// ---- Local paths ----

namespace {

// "<GUID>_<name>" within one file-name component: the name shortened to the room the GUID leaves.
Hux::CStringW GuidLeafName(const Hux::CStringW& guid, const Hux::CStringW& name) {
  // Counted in bytes of the native form, as the limit is, and not in UTF-16 units; the 1 is the
  // underscore. If the GUID took 36 bytes and the limit were 255, the name would have 218 left.
  const size_t taken = Hux::CFileName::ToNative(guid).size() + 1;
  return FitFileName(name, Hux::kMaxComponentBytes - taken);
}

}  // namespace

// The leaf is the GUID plus a picture extension, or the GUID, an underscore and the name, or the
// GUID alone. The picture type wins: type 4 with the name "a" gives "<GUID>.png". An empty result
// means that no path could be made, and callers must expect it.
Hux::CStringW CKeluMMXmppWrapper::MakeUniqueFilePath(const Hux::CStringW& sessionId, int32_t fileType,
                                                     const Hux::CStringW& name) {
  // Ids and names come from the wire: each must stay one harmless path component.
  if (!sink_ || !Hux::CFileName::SafeComponent(sessionId)) return Hux::CStringW();
  const Hux::CStringW guid = Hux::HuxGUID().ToString();
  const Hux::CStringW fitted = GuidLeafName(guid, name);
  // The shortened name is tested because that is what goes into the path. An empty name adds
  // nothing and needs no test.
  if (!name.IsEmpty() && !Hux::CFileName::SafeComponent(fitted)) return Hux::CStringW();
  Hux::CStringW folder;
  sink_->GetUserDataPathForXmpp(&folder, sessionId);
  if (folder.IsEmpty()) return Hux::CStringW();
  Hux::CStringW leaf = guid;
  if (IsPictureType(fileType)) {
    leaf += GetPictureExtension(fileType);
  } else if (!name.IsEmpty()) {
    leaf += u"_";
    leaf += fitted;
  }
  return Hux::CFileName::Join(folder, leaf);
}

Hux::CStringW CKeluMMXmppWrapper::MakeUniqueFileName(int32_t fileType, const Hux::CStringW& name) {
  if (!sink_) return Hux::CStringW();
  const Hux::CStringW guid = Hux::HuxGUID().ToString();
  const Hux::CStringW fitted = GuidLeafName(guid, name);
  if (!name.IsEmpty() && !Hux::CFileName::SafeComponent(fitted)) return Hux::CStringW();
  Hux::CStringW folder;
  sink_->GetUserDataFolder(&folder);
  if (folder.IsEmpty()) return Hux::CStringW();
  // Uses the user's common folder and not one per session. The GUID is appended directly, with no
  // separator added, so the folder text has to end with one.
  Hux::CStringW out = folder + guid;
  if (IsPictureType(fileType)) {
    out += GetPictureExtension(fileType);
  } else if (!name.IsEmpty()) {
    out += u"_";
    out += fitted;
  }
  return out;
}

// Here the extension wins over the picture type: "mp4" with type 1 gives "<GUID>.mp4", and only an
// empty extension gives "<GUID>.jpg". The dot is added here, so the extension is passed without
// it.
Hux::CStringW CKeluMMXmppWrapper::MakeUniqueFilePathWithExt(const Hux::CStringW& sessionId,
                                                            const Hux::CStringW& extension, int32_t fileType) {
  if (!sink_ || !Hux::CFileName::SafeComponent(sessionId)) return Hux::CStringW();
  if (!extension.IsEmpty() && !Hux::CFileName::SafeComponent(extension)) return Hux::CStringW();
  Hux::CStringW folder;
  sink_->GetUserDataPathForXmpp(&folder, sessionId);
  if (folder.IsEmpty()) return Hux::CStringW();
  Hux::CStringW leaf = Hux::HuxGUID().ToString();
  if (!extension.IsEmpty()) {
    leaf += u".";
    leaf += extension;
  } else if (IsPictureType(fileType)) {
    leaf += GetPictureExtension(fileType);
  }
  return Hux::CFileName::Join(folder, leaf);
}

}  // namespace ns_kelu_messager
