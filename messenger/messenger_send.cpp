// The send path: the interface's send operations, the central send (build, transmit at once, store and
// track), local notices, the three retries of the chat session and the share requests that wait for the
// server's acknowledgement.
//
// Ownership during one send: the working record owns the message and its file until the store takes
// them (the file when its row is written, the message when it is stored). Every failure before that
// frees both and hands the extension back to the caller untouched.

#include <memory>

#include "chat_transport/giphy_info.h"
#include "hux/file.h"
#include "hux/file_problem.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "maintenance/crash_dump_collector.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/progress_enum_delegate.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/message_extension.h"
#include "qv_webservice/file_service.h"
#include "qvx_xmpp/stanza_codec.h"

namespace ns_kelu_messager {

namespace {

constexpr int kStateRetrying = 4;
constexpr int kStateE2EFailed = 10;
constexpr int kStateWaitingForKey = 12;
constexpr int kQueueKindE2E = 6;
// A resumed upload of a plain file starts one MiB before what the server already has.
constexpr uint32_t kResumeBackStep = 1048576;
constexpr int kNoticeTypeFirst = 50;
constexpr int kNoticeTypeLast = 52;

// Cuts at the last forward slash: "a/b/c.png" gives "c.png", text without a slash comes back
// whole, and a path ending in a slash gives an empty name.
Hux::CStringW FileNameOfPath(const Hux::CStringW& path) {
  const int slash = path.ReverseFind(u'/');
  return slash < 0 ? path : path.Mid(slash + 1);
}

// Kinds listed here get an attachment in BuildOutgoingMessage; other kinds are sent as text and
// need a body.
bool IsFileKind(int kind) {
  switch (kind) {
    case kSendKindPicture:
    case kSendKindVoice:
    case kSendKindVideo:
    case kSendKindPicturePng:
    case kSendKindPictureGif:
    case kSendKindFile:
      return true;
    default:
      return false;
  }
}

// A range test, so it depends on the share kinds lying next to each other in the enumeration, with
// kUploadShare lowest and kUploadSticker highest.
bool IsShare(int uploadKind) { return uploadKind >= kUploadShare && uploadKind <= kUploadSticker; }

// Answers 0 for a missing, empty or oversized file instead of a cut-off number: 5,000,000,000
// bytes forced into 32 bits would read as 705,032,704. The cast needs kSendMaxFileBytes to fit in
// 32 bits.
uint32_t LocalFileSize(const Hux::CStringW& path) {
  const int64_t size = Hux::CFileName::GetFileSize(path);
  return size > 0 && size <= kSendMaxFileBytes ? static_cast<uint32_t>(size) : 0;
}

// The calendar fields of a batch item's time are local ones; read them back as UTC.
Hux::Time TimeOfItemSeconds(int32_t seconds) {
  // In a zone two hours ahead of UTC, seconds that stand for 10:00 UTC give the local fields
  // 12:00, and the result is 12:00 UTC, two hours later than the instant passed in.
  Hux::Time::Exploded fields;
  Hux::Time::FromTimeT(static_cast<time_t>(seconds)).LocalExplode(&fields);
  return Hux::Time::FromUTCExploded(fields);
}

}  // namespace

// The state of one send as it passes through build, transmit and store. At most one of file and
// storedFile is set, and DiscardOutgoing can undo whatever stage was reached. Dropping the record
// itself frees what the unique pointers hold but does not remove a file row, so failures have to
// go through DiscardOutgoing.
struct CKeluMessenger::OutgoingWork {
  std::unique_ptr<IKeluFile> file;  // until the store writes its row
  IKeluFile* storedFile = nullptr;  // after that
  int uploadKind = kUploadNew;
  std::unique_ptr<CKeluMessage> message;
  // Stays 1 unless the session is a group the user is not a member of; such a message is stored
  // but neither uploaded nor sent.
  int allowed = 1;
  // Set when nothing is left to send, either because the session took the message or because the
  // user is not a member. StoreTextMessage queues a message for resend while this is 0.
  int handled = 0;
  bool wentOut = false;  // on the wire: from here on the send can no longer fail
  Hux::CStringW uploadRequestId;
  Hux::CStringW shareRequestId;

  // Answers the file before and after its row is written, and null for a text message or once the
  // stored message has taken the file over.
  IKeluFile* File() const { return file ? file.get() : storedFile; }
};

// ---- Interface operations

IMessageExtension* CKeluMessenger::CreateMessageExtension() { return new CMessageExtension(); }

void CKeluMessenger::DestroyMessageExtension(IMessageExtension* extension) {
  // The cast yields null for a null pointer or for another implementation of the interface, and
  // deleting null does nothing.
  delete dynamic_cast<CMessageExtension*>(extension);
}

// Sends to fallback when no session id is given. On failure localId is set to an empty text and
// the extension still belongs to the caller; on success the message has adopted it, so the caller
// must not destroy it.
int CKeluMessenger::SendTextMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback,
                                    const Hux::CStringW& body, Hux::CStringW* localId, const TextList& mentions,
                                    IMessageExtension* extension) {
  MessageSendRecord record;
  record.kind = kSendKindText;
  record.sessionId = sessionId.IsEmpty() ? fallback : sessionId;
  record.body = body;
  record.mentions = mentions;
  record.extension = extension;
  MessageSendResult result;
  const int code = SendMessageRecord(record, &result);
  if (localId) *localId = result.localId;
  return code == kSendOk ? 1 : 0;
}

namespace {
// The file sends share one record form; the code of the central send is answered.
int SendFileRecord(CKeluMessenger& messenger, int kind, const Hux::CStringW& sessionId, const Hux::CStringW& fallback,
                   const Hux::CStringW& path, int mediaValue, Hux::CStringW* localId) {
  // Calls the central send directly, so the end-to-end checks of SendMessageRecord do not run for
  // these records.
  MessageSendRecord record;
  record.kind = kind;
  record.sessionId = sessionId.IsEmpty() ? fallback : sessionId;
  record.localPath = path;
  record.mediaValue = mediaValue;
  MessageSendResult result;
  const int code = messenger.SendSessionRecord(&result, record);
  if (localId) *localId = result.localId;
  return code;
}
}  // namespace

int CKeluMessenger::SendVoiceMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback,
                                     const Hux::CStringW& path, int mediaValue, Hux::CStringW* localId) {
  return SendFileRecord(*this, kSendKindVoice, sessionId, fallback, path, mediaValue, localId) == kSendOk ? 1 : 0;
}

int CKeluMessenger::SendVideoMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback,
                                     const Hux::CStringW& path, int mediaValue, Hux::CStringW* localId) {
  return SendFileRecord(*this, kSendKindVideo, sessionId, fallback, path, mediaValue, localId) == kSendOk ? 1 : 0;
}

int CKeluMessenger::SendPictureMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback,
                                       const Hux::CStringW& path, Hux::CStringW* localId) {
  return SendFileRecord(*this, kSendKindPicture, sessionId, fallback, path, 0, localId) == kSendOk ? 1 : 0;
}

// Unlike the other sends, the file send answers the code itself (0 on success).
int CKeluMessenger::SendFileMessage(const Hux::CStringW& sessionId, const Hux::CStringW& fallback,
                                    const Hux::CStringW& path, Hux::CStringW* localId) {
  return SendFileRecord(*this, kSendKindFile, sessionId, fallback, path, 0, localId);
}

// Checks the end-to-end conditions before the central send. A refusal here goes back as a code
// alone, without the interface call that SendSessionRecord makes on failure, so the caller has to
// look at the code.
int CKeluMessenger::SendMessageRecord(const MessageSendRecord& record, MessageSendResult* result) {
  if (sendE2E_) sendE2E_->StampActive();
  if (record.endToEnd || record.keyHeader) {
    if (!sendE2E_ || !sendE2E_->IsReady()) return kSendE2ENotReady;
    // A record either encrypts its body or carries a key header; asking for both is refused.
    if (record.endToEnd && record.keyHeader) return kSendBadRequest;
  }
  if (record.endToEnd) {
    // Keys are checked for every member of a group. In a one-to-one chat the session id is itself
    // the peer, so it is the one entry.
    std::vector<Hux::CStringW> members;
    if (CKeluGroup* group = data_.FindGroup(record.sessionId)) {
      members = group->GetMemberList();
    } else if (!record.sessionId.IsEmpty()) {
      members.push_back(record.sessionId);
    }
    const int code = sendE2E_->CheckSessionKeys(record.sessionId, members);
    if (code != 0) return code;
  }
  if (record.keyHeader) {
    // A key header goes to a single peer and needs both a body and a wire text.
    if (data_.FindGroup(record.sessionId) || record.body.IsEmpty() || record.e2eWireText.IsEmpty()) {
      return kSendBadRequest;
    }
  }
  MessageSendResult scratch;
  // The central send writes through the result pointer, so a caller who wants no result gets a
  // scratch one.
  return SendSessionRecord(result ? result : &scratch, record);
}

// Sets the one attribute that belongs to the code and clears none of the others. A code outside 1
// to 6 leaves the file as it is.
void CKeluMessenger::MarkFileAttributeCode(IKeluFile* file, int code) {
  switch (code) {
    case 1:
      file->SetAttribute1(true);
      break;
    case 2:
      file->SetAttribute2(true);
      break;
    case 3:
      file->SetAttribute3(true);
      break;
    case 4:
      file->SetAttribute4(true);
      break;
    case 5:
      file->SetAttribute5(true);
      break;
    case 6:
      file->SetAttribute6(true);
      break;
    default:
      break;
  }
}

// ---- Helpers other families of the messenger use

namespace {
// A new message of the session (or of the peer's chat when no session is named); the session id is kept
// only for a group chat.
CKeluMessage* NewSessionMessage(CKeluMessengerData& data, const Hux::CStringW& sessionId, const Hux::CStringW& peer,
                                int read) {
  int created = 0;
  int isGroup = 0;
  CKeluMessage* message = data.NewMessageForSession(sessionId.IsEmpty() ? peer : sessionId, &created, &isGroup);
  if (!message) return nullptr;
  message->SetSessionId(isGroup ? sessionId : Hux::CStringW());
  message->SetReadDirect(read);
  return message;
}
}  // namespace

// Gives now, unless the chat already ends at or after now; then it is one millisecond past the
// last message. With a last message at 12:00:05.000 and a clock at 12:00:03, the next two messages
// get 12:00:05.001 and 12:00:05.002, which keeps the order in which they were written.
Hux::Time CKeluMessenger::OutgoingTime(const Hux::CStringW& sessionKey) const {
  // Listed after every message already shown in its chat, also one timed ahead of now (counted up in its second).
  Hux::Time time = Hux::Time::MM_Now();
  const CKeluChatSession* session = data_.FindSession(sessionKey);
  if (session && !session->GetLastMessageTime().is_null() && time <= session->GetLastMessageTime()) {
    time = session->GetLastMessageTime() + Hux::TimeDelta::FromMilliseconds(1);
  }
  return time;
}

// Makes a message from the user to receiverJid. It belongs to the caller until the store takes it,
// and null means the data layer made none for this session.
CKeluMessage* CKeluMessenger::NewOutgoingMessage(const Hux::CStringW& sessionId, const Hux::CStringW& receiverJid,
                                                 int read) {
  CKeluMessage* message = NewSessionMessage(data_, sessionId, receiverJid, read);
  if (!message) return nullptr;
  message->SetReceiverJid(receiverJid);
  message->SetSenderJid(GetMyJID());
  IKeluBuddyExt* myself = data_.GetMyself();
  const Hux::CStringW name = myself ? myself->GetDisplayName() : Hux::CStringW();
  message->SetSenderName(name);
  message->SetTime(OutgoingTime(sessionId.IsEmpty() ? receiverJid : sessionId));
  // A default that text sends and local messages overwrite; an attachment send leaves it as the
  // body.
  message->SetBodyText(name.IsEmpty() ? Hux::CStringW(u"You received an image.") : name + u" has sent you an image.");
  return message;
}

// The reverse direction of NewOutgoingMessage: the peer is the sender and the user the receiver.
// No time is set here, so the caller has to set one.
CKeluMessage* CKeluMessenger::NewNoticeMessage(const Hux::CStringW& sessionId, const Hux::CStringW& peerJid, int read) {
  CKeluMessage* message = NewSessionMessage(data_, sessionId, peerJid, read);
  if (!message) return nullptr;
  message->SetReceiverJid(GetMyJID());
  message->SetSenderJid(peerJid);
  if (IKeluBuddyExt* peer = data_.GetBuddy(peerJid, 1)) message->SetSenderName(peer->GetDisplayName());
  return message;
}

// Before the roster has arrived, makes a bare contact for a jid the user wants to write to, so
// that a second NewOutgoingMessage can succeed. The last lookup decides the answer, not the call
// that adds the contact.
int CKeluMessenger::AdmitPeerBeforeRoster(const Hux::CStringW& jid) {
  // A room is never made up here; after the roster an unknown jid stays refused.
  if (xmpp_.IsRosterReceived() || GetMyJID().IsEmpty() || jid == GetMyJID()) return 0;
  const int at = jid.Find(u'@');
  // Accepts just a plain address with text on both sides of the at sign. A jid with a resource
  // after a slash is refused, since the contact would otherwise be stored under one device of the
  // peer.
  if (at <= 0 || at + 1 >= jid.GetLength() || jid.Find(u'/') >= 0 || jid.Find(u' ') >= 0) return 0;
  if (data_.FindGroup(jid) || jid.Find(u"@conference.") >= 0) return 0;
  data_.AddOrUpdateBuddy(jid, Hux::CStringW(), Hux::CStringW(), Hux::CStringW(), Hux::CStringW(), 0, 0, Hux::CStringW(),
                         Hux::CStringW(), 0, 0);
  return data_.GetBuddy(jid, 0) ? 1 : 0;
}

// Membership matters for groups alone; an empty id or one that names no group counts as a
// one-to-one chat and is allowed.
int CKeluMessenger::CanSendToSession(const Hux::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return 1;
  CKeluGroup* group = data_.FindGroup(sessionId);
  return group ? group->AmIMember() : 1;
}

Hux::CStringW CKeluMessenger::GetMessageSessionId(CKeluMessage* message) {
  return message ? message->GetOwnerSessionId() : Hux::CStringW();
}

void CKeluMessenger::QueueForResend(CKeluMessage* message) {
  if (sendResendQueue_) sendResendQueue_->AddMessage(message, 1);
}

// A new session makes the interface reload its session list, which replaces the call for a single
// added message. The result call follows in both cases and carries the local id with code 0.
void CKeluMessenger::ReportStored(CKeluMessage* message, int newSession) {
  const Hux::CStringW owner = message->GetOwnerSessionId();
  if (newSession) {
    RequestSessionListRefresh();
  } else if (ui_) {
    ui_->OnLocalMessageAdded(owner);
  }
  if (ui_) ui_->OnMessageSendResult(owner, message->GetLocalId(), 0);
}

// Takes ownership of the message in every case: the store keeps it, heldSends_ keeps it, or it is
// deleted here. A return of 1 therefore also covers a message that went out but is not stored yet;
// localId is not filled then and the interface is not told. After a 0 the pointer must not be
// used.
int CKeluMessenger::StoreTextMessage(CKeluMessage* message, int handled, Hux::CStringW* localId, bool wentOut) {
  if (!message) return 0;
  int newSession = 0;
  if (!SaveMessage(message, &newSession, 1)) {
    if (wentOut) {
      // The peer has it: a failure here would invite a resend that doubles it.
      Hux::LogError("messenger", "A sent message (%s) could not be stored; it is stored once writes work again",
                    Hux::ToUtf8String(message->GetMessageId()));
      heldSends_.Hold(std::unique_ptr<CKeluMessage>(message), Hux::Time::Now());
      return 1;
    }
    Hux::LogError("messenger", "An outgoing message could not be stored");
    // A failed send leaves the extension with its caller.
    message->TakeExtension();
    delete message;
    return 0;
  }
  if (localId) *localId = message->GetLocalId();
  // Done after the save, so that the queue does not point at a message that a failed save has
  // deleted.
  if (!handled) QueueForResend(message);
  ReportStored(message, newSession);
  return 1;
}

// Hands an upload to the host's file service and fills in the owner and the progress receiver, so
// callers need not set them. The request id is written just when the service accepts.
int CKeluMessenger::StartFileServiceRequest(QV_webservice::FileUploadRequest& request, Hux::CStringW* requestId) {
  if (!host_) {
    lastErrorCode_ = 1;
    return 0;
  }
  QV_webservice::IKeluFileService* service = host_->CallWebServiceOp27();
  if (!service) {
    lastErrorCode_ = 3;
    return 0;
  }
  request.ownerJid = GetMyJID();
  request.progress = transfers_.get();
  Hux::CStringW id;
  const int accepted = service->StartRequest(request, 0, id);
  if (accepted && requestId) *requestId = id;
  // An encrypted copy lives until its upload ends.
  if (request.encrypted && accepted) e2eUploadCopies_[id] = request.localPath;
  if (request.encrypted && !accepted) DeleteFileSafe(request.localPath);
  return accepted;
}

// ---- The central send

int CKeluMessenger::SendSessionRecord(MessageSendResult* result, const MessageSendRecord& record) {
  // Runs build, transmit and store in turn, and any failure ends in one clean-up and one report to
  // the interface.
  OutgoingWork work;
  int code = BuildOutgoingMessage(work, record);
  if (code == kSendOk) {
    code = TrySendBuiltMessage(work);
    // Apart from kSendXmppStop, a failed transmit does not fail the send: the store step replaces
    // the code, and because handled is still 0 a text message is put in the resend queue.
    if (code != kSendXmppStop) {
      MessageSendResult scratch;
      code = StoreOutgoingMessage(work, result ? result : &scratch, record);
    }
  }
  if (code != kSendOk) {
    DiscardOutgoing(work);
    // Nothing was stored: the UI hears the reason instead of silence (no local id).
    if (ui_) ui_->OnMessageSendResult(record.sessionId, Hux::CStringW(), code);
  }
  return code;
}

// May run twice for the same send, since StoreOutgoingMessage calls it on some failures and
// SendSessionRecord calls it again; clearing each pointer makes the second run do nothing.
void CKeluMessenger::DiscardOutgoing(OutgoingWork& work) {
  // The extension is the caller's again.
  if (work.message) work.message->TakeExtension();
  work.message.reset();
  work.file.reset();
  // Once the row is written the data layer owns the file, so it is removed by row id instead of
  // being freed here.
  if (work.storedFile) data_.DeleteFileInfo(work.storedFile->GetRowId());
  work.storedFile = nullptr;
}

// Makes the message and its file, starts the transfer of an attachment and writes the file row.
// Whatever it has created stays in work when it fails, and SendSessionRecord then discards it.
int CKeluMessenger::BuildOutgoingMessage(OutgoingWork& work, const MessageSendRecord& record) {
  if (record.sessionId.IsEmpty()) return kSendBadRequest;
  work.allowed = CanSendToSession(record.sessionId);
  work.uploadKind = record.uploadKind;
  if (IsFileKind(record.kind)) {
    const int code = CreateAttachmentFile(work, record);
    if (code != kSendOk) return code;
  }
  work.message.reset(NewOutgoingMessage(record.sessionId, record.sessionId, 1));
  // Written before the contacts are in: kept and sent once the session is ready, as any other send.
  if (!work.message && AdmitPeerBeforeRoster(record.sessionId)) {
    work.message.reset(NewOutgoingMessage(record.sessionId, record.sessionId, 1));
  }
  if (!work.message) return kSendNoMessage;
  CKeluMessage* message = work.message.get();
  message->SetContentType(record.kind);
  message->SetFlagBit4();
  if (record.flag) message->SetFlagBit5();

  IKeluFile* file = work.File();
  // A user who is not in the group gets the message stored for a later retry, but no transfer is
  // started for it.
  if (file && work.allowed) {
    const int code = StartAttachmentTransfer(work, record);
    if (code != kSendOk) return code;
  }
  if (!file && record.body.IsEmpty()) return kSendBadRequest;
  if (record.endToEnd || record.keyHeader) message->SetE2EWireText(record.e2eWireText);
  int64_t xmppValue = ContentBitOfKind(record.kind);
  if (record.endToEnd) xmppValue = file ? (xmppValue | 2) : 1;
  message->SetXmppValue(xmppValue);

  if (file) {
    // Whole seconds expressed in milliseconds: a message timed at 1700000000.7 s gives
    // 1700000000000. The cast comes before the multiplication, so the product is formed in 64
    // bits.
    file->SetFileTime(static_cast<int64_t>(message->GetTime().ToTimeT()) * 1000);
    if (!data_.AddFileInfo(file)) return kSendRefused;
    // The order matters: ownership is given up just after AddFileInfo succeeded. Had it failed,
    // work.file would still own the file and DiscardOutgoing would free it.
    work.storedFile = work.file.release();
    message->SetAttachment(work.storedFile);
    SetNotificationTemplate(message);
    return kSendOk;
  }
  // The stored copy is the text as it goes on the wire (and as the receiver stores it).
  const Hux::CStringW body = qvx_xmpp::StanzaCodec::CarriableText(record.body);
  message->SetBodyText(body);
  // From here on the message holds the caller's extension; if the encryption below fails,
  // DiscardOutgoing takes it out again.
  message->AdoptExtension(record.extension);
  message->SetMentionList(record.mentions);
  message->SetBundledMessages(record.batchItems);
  if (!record.batchItems.empty()) message->SetBundleFlag(1);
  if (record.endToEnd) {
    if (!sendE2E_) return kSendE2ENotReady;
    qvx_xmpp::E2EActionParam header;
    // Encrypts the text that was set as the body above, not record.body, so the peer reads the
    // same words that are stored here.
    const int code = sendE2E_->EncryptMessageBody(record.sessionId, body, &header);
    if (code != 0) return code;
    message->SetE2EInfo(header);
  } else if (record.keyHeader) {
    if (!sendE2E_) return kSendE2ENotReady;
    qvx_xmpp::E2EActionParam header;
    const int code = sendE2E_->PrepareKeyHeader(record.sessionId, &header, Hux::CStringW());
    if (code != 0) return code;
    message->SetE2EInfo(header);
  }
  return kSendOk;
}

// Builds the file object for the record's kind and leaves it in work.file. New pictures and plain
// files that fail the size check also leave their code in lastErrorCode_. Voice and video are not
// checked here, and a voice file that cannot be measured is recorded with size 0.
int CKeluMessenger::CreateAttachmentFile(OutgoingWork& work, const MessageSendRecord& record) {
  const bool share = IsShare(record.uploadKind);
  uint32_t size = 0;
  // Pictures and files are held to the size limits; a share names a file the server already has.
  auto checkSize = [&]() {
    // Asked before the size, so the user hears whether the file is missing, a folder or unreadable
    // instead of just that it is empty.
    switch (Hux::ProblemReadingFile(record.localPath)) {
      case Hux::FileProblem::kNone:
        break;
      case Hux::FileProblem::kMissing:
        return kSendNoSuchFile;
      case Hux::FileProblem::kFolder:
        return kSendFileIsFolder;
      case Hux::FileProblem::kUnreadable:
        return kSendFileUnreadable;
      default:
        return kSendEmptyFile;
    }
    const int64_t bytes = Hux::CFileName::GetFileSize(record.localPath);
    if (bytes <= 0) return kSendEmptyFile;
    if (bytes > kSendMaxFileBytes) return kSendFileTooLarge;
    // Comes after the limit check, since the cast to 32 bits would cut a larger number without
    // notice.
    size = static_cast<uint32_t>(bytes);
    return kSendOk;
  };
  switch (record.kind) {
    case kSendKindPicture:
    case kSendKindPicturePng:
    case kSendKindPictureGif: {
      const int32_t fileType = PictureFileTypeOfKind(record.kind);
      if (fileType == 0) return kSendBadRequest;
      if (!share) {
        const int code = checkSize();
        if (code != kSendOk) {
          lastErrorCode_ = code;
          return code;
        }
      }
      auto picture = std::make_unique<CKeluPictureFile>(record.sessionId, fileType);
      picture->SetLocalPath(record.localPath);
      picture->SetPreviewPath(Hux::CStringW());
      picture->SetFileName(FileNameOfPath(record.localPath));
      picture->SetFileSize(size);
      work.file = std::move(picture);
      break;
    }
    case kSendKindVoice: {
      auto audio = std::make_unique<CKeluAudioFile>(record.sessionId);
      audio->SetLocalPath(record.localPath);
      audio->SetMediaValue1(record.mediaValue);
      audio->SetFileSize(LocalFileSize(record.localPath));
      size = audio->GetFileSize();
      work.file = std::move(audio);
      break;
    }
    case kSendKindVideo: {
      auto video = std::make_unique<CKeluVideoFile>(record.sessionId);
      video->SetLocalPath(record.localPath);
      video->SetMediaValue1(record.mediaValue);
      work.file = std::move(video);
      break;
    }
    case kSendKindFile: {
      if (!share) {
        const int code = checkSize();
        if (code != kSendOk) {
          lastErrorCode_ = code;
          return code;
        }
      }
      auto raw = std::make_unique<CKeluRawFile>(record.sessionId);
      raw->SetLocalPath(record.localPath);
      raw->SetFileSize(size);
      raw->SetFileName(FileNameOfPath(record.localPath));
      work.file = std::move(raw);
      break;
    }
    default:
      return kSendNoMessage;
  }
  IKeluFile* file = work.file.get();
  file->SetOwnFile(1);
  file->SetOwnerJid(GetMyJID());
  if (share) {
    // Replaces the name and size set above, which came from a local path that a share need not
    // have. A negative size becomes 0 instead of a huge unsigned number.
    file->SetFileId(record.fileId);
    file->SetWebFileId(record.webFileId);
    file->SetFileSize(static_cast<uint32_t>(record.fileSize > 0 ? record.fileSize : 0));
    file->SetFileName(record.fileName);
  } else {
    // The bytes of a new attachment are already on this device, so it counts as fetched in full.
    file->SetDownloadResult(1);
    file->SetTransferredSize(file->GetFileSize());
  }
  return kSendOk;
}

// Starts the upload or share request and leaves its id in work. The request is linked to the
// message later, in StoreOutgoingMessage, once the message has been stored.
int CKeluMessenger::StartAttachmentTransfer(OutgoingWork& work, const MessageSendRecord& record) {
  IKeluFile* file = work.File();
  CKeluMessage* message = work.message.get();
  const int queueKind = record.endToEnd ? kQueueKindE2E : CMessageResendQueue::KindOfMessageType(record.kind);
  MarkFileAttributeCode(file, queueKind);
  switch (record.uploadKind) {
    case kUploadNew: {
      const int64_t bytes = Hux::CFileName::GetFileSize(record.localPath);
      // Never leave such a message waiting for an upload that is not going to start.
      if (record.endToEnd && bytes < kSendMinE2EFileBytes) {
        lastErrorCode_ = kSendEmptyFile;
        return kSendEmptyFile;
      }
      QV_webservice::FileUploadRequest request;
      request.localPath = record.localPath;
      request.sessionId = record.sessionId;
      request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
      request.queueKind = queueKind;
      if (record.endToEnd) {
        if (!sendE2E_) return kSendE2ENotReady;
        request.encrypted = 1;
        qvx_xmpp::E2EActionParam header;
        const E2ECryptFile crypt{record.localPath, NewE2EFileCopyPath(), {}};
        const int code = sendE2E_->EncryptFile(record.sessionId, crypt, &request.fileKey, &header);
        if (code != 0) return code;
        // The upload reads the encrypted copy, while the file object keeps the path of the
        // original, so RetryUpload can encrypt the original again.
        request.localPath = crypt.outputPath;
        const bool picture = PictureFileTypeOfKind(record.kind) != 0;
        // The preview is optional: if it is empty, too large or cannot be encrypted, the picture
        // goes up without one.
        if (picture && !record.preview.empty() && record.preview.size() <= kSendMaxPreviewBytes) {
          std::string encrypted;
          if (sendE2E_->EncryptPreview(record.sessionId, record.preview, &encrypted) == 0) {
            request.encryptedPreview = encrypted;
            request.previewExtension = PreviewExtensionOfFormat(record.previewFormat);
          }
        }
        message->SetE2EInfo(header);
      }
      if (!StartFileServiceRequest(request, &work.uploadRequestId)) {
        lastErrorCode_ = 1;
        return kSendRefused;
      }
      file->SetTransferState(kUploadRunning);
      return kSendOk;
    }
    case kUploadShare:
    case kUploadShareWithTexts:
    case kUploadSticker: {
      // A share uploads no bytes; the service is asked to pass a file it already has to the target
      // jids.
      const int accepted = record.uploadKind == kUploadSticker
                               ? ShareStickerFile(record.webFileId, record.targetJids, &work.shareRequestId)
                               : ShareWebFileToJids(record.webFileId, record.targetJids, &work.shareRequestId);
      if (!accepted) {
        lastErrorCode_ = 1;
        return kSendRefused;
      }
      file->SetTransferState(kUploadRunning);
      return kSendOk;
    }
    default:
      return kSendOk;
  }
}

// Decides whether the message can go out now. It sets the state that is stored, so it has to run
// before StoreOutgoingMessage.
int CKeluMessenger::TrySendBuiltMessage(OutgoingWork& work) {
  CKeluMessage* message = work.message.get();
  if (!message) return kSendNoMessage;
  if (!work.allowed) {
    // Marked as handled so that it stays out of the resend queue; the state lets a later retry
    // check the membership again.
    work.handled = 1;
    message->SetState(kMessageStateNotMember);
    return kSendOk;
  }
  IKeluFile* file = work.File();
  if (file && file->GetTransferState() != kUploadDone) {
    // The upload's result sends the message.
    message->SetState(kMessageStateSending);
    return kSendOk;
  }
  int code = kSendOk;
  // Without a login the code stays kSendOk and handled stays 0, so a text message is stored and
  // then queued for resend.
  if (xmpp_.IsLoggedIn()) {
    code = xmpp_.SendMessage(message, &data_);
    if (code == 0) work.handled = 1;
    work.wentOut = code == 0;
  }
  message->SetState(kMessageStateSending);
  return code;
}

// Stores the message and copies its ids to the result. For attachments it also links the running
// transfer or share to the message. With a key header nothing is stored, and the result keeps the
// values it came with.
int CKeluMessenger::StoreOutgoingMessage(OutgoingWork& work, MessageSendResult* result,
                                         const MessageSendRecord& record) {
  CKeluMessage* message = work.message.get();
  if (!message) return kSendNoMessage;
  if (record.keyHeader) {
    // The key travels with the send; the message itself is never kept.
    work.message.reset();
    return kSendOk;
  }
  IKeluFile* file = work.File();
  if (message->GetContentType() == kSendKindText) {
    if (record.batchItems.empty()) {
      // StoreTextMessage takes the message whatever happens.
      if (!StoreTextMessage(work.message.release(), work.handled, nullptr, work.wentOut)) return kSendRefused;
    } else {
      // Each carried message is stored as sent; the carrier itself is not kept.
      for (const qvx_xmpp::BatchItem& item : record.batchItems) {
        // NewOutgoingMessage fills in the user as sender and the present time; both are replaced
        // below with the values of the original message.
        CKeluMessage* carried = NewOutgoingMessage(record.sessionId, record.sessionId, 1);
        if (!carried) continue;
        carried->SetContentType(kSendKindText);
        carried->SetBodyText(item.text);
        carried->SetSenderJid(item.senderJid);
        carried->SetSenderName(item.senderName);
        carried->SetTime(TimeOfItemSeconds(item.timeSeconds));
        carried->SetState(kMessageStateSent);
        // Passed as handled so that no copy is queued for resend by itself. If the carrier went
        // out, a copy that cannot be saved is held for later instead of being dropped.
        StoreTextMessage(carried, 1, nullptr, work.wentOut);
      }
    }
  } else if (!file) {
    DiscardOutgoing(work);
    return kSendRefused;
  } else {
    int newSession = 0;
    if (!SaveMessage(message, &newSession, 1)) {
      Hux::LogError("messenger", "An outgoing file message could not be stored");
      DiscardOutgoing(work);
      return kSendRefused;
    }
    // The store owns the message now. Both pointers are cleared so that a clean-up can neither
    // free the message nor delete the file row it uses; the local file pointer stays in use below.
    work.message.release();
    work.storedFile = nullptr;
    data_.UpdateFileInfo(file);
    const Hux::CStringW owner = message->GetOwnerSessionId();
    if (work.uploadKind == kUploadNew && work.allowed) {
      result->requestId = work.uploadRequestId;
      // Transfers are tied to the message by its local id, whereas a share request below uses the
      // message id. Lookups have to use the matching one.
      MessageFileKey key{message->GetLocalId(), owner};
      transfers_->AddMessageFileTransfer(work.uploadRequestId, key, LocalFileSize(record.localPath), 0,
                                         record.endToEnd);
    } else if (IsShare(work.uploadKind)) {
      result->requestId = work.shareRequestId;
      FileShareRequestRecord share;
      share.kind = work.uploadKind;
      share.requestId = work.shareRequestId;
      share.webFileId = file->GetWebFileId();
      share.targetJids = record.targetJids;
      share.key = {message->GetMessageId(), owner};
      if (work.uploadKind == kUploadShareWithTexts) {
        share.shareTextA = record.shareTextA;
        share.shareTextB = record.shareTextB;
      }
      if (work.uploadKind == kUploadSticker && stickerCallback_) {
        stickerCallback_->OnStickerFileReady(file->GetWebFileId(), file->GetLocalPath());
      }
      AddFileShareRequest(work.shareRequestId, share);
    }
    ReportStored(message, newSession);
  }
  // Reading the message is still possible although StoreTextMessage took it: the store or
  // heldSends_ has it by now, and the case in which it was deleted returned earlier.
  result->sessionId = message->GetOwnerSessionId();
  result->localId = message->GetLocalId();
  result->messageId = message->GetMessageId();
  // A carrier of batch items goes once its ids are copied.
  work.message.reset();
  return kSendOk;
}

// Picks the notice text by content type and passes the user's name as its one argument. The name
// is the display name, else first and last name, else the screen name; if all are empty, the
// argument list stays empty.
void CKeluMessenger::SetNotificationTemplate(CKeluMessage* message) {
  const Hux::CStringW& format = NotificationTextOfKind(message->GetContentType());
  std::vector<Hux::CStringW> args;
  IKeluBuddyExt* myself = data_.GetMyself();
  if (myself) {
    Hux::CStringW name = myself->GetDisplayName();
    if (name.IsEmpty()) {
      const Hux::CStringW first = myself->GetFirstName();
      const Hux::CStringW last = myself->GetLastName();
      if (!first.IsEmpty() || !last.IsEmpty()) name = first + u" " + last;
    }
    if (name.IsEmpty()) name = myself->GetScreenName();
    if (!name.IsEmpty()) args.push_back(name);
  }
  message->SetNoticeFormat(format, args);
}

// ---- Local notices

int CKeluMessenger::InsertLocalMessage(const Hux::CStringW& sessionId, const Hux::CStringW& peer,
                                       const Hux::CStringW& body, int64_t time, int type, int read,
                                       Hux::CStringW* localId) {
  if (sessionId.IsEmpty() && peer.IsEmpty()) return 0;
  // Types 50 to 52 are shown as coming from the peer; any other type is entered as a message of
  // the user.
  const bool notice = type >= kNoticeTypeFirst && type <= kNoticeTypeLast;
  CKeluMessage* message = notice ? NewNoticeMessage(sessionId, peer, read) : NewOutgoingMessage(sessionId, peer, read);
  if (!message) return 0;
  message->SetContentType(type);
  message->SetState(kMessageStateSent);
  message->SetBodyText(body);
  // Replaces the time that NewOutgoingMessage chose, so a local message sits where the caller puts
  // it and not necessarily at the end of the chat.
  message->SetTime(Hux::Time::FromTimeT(static_cast<time_t>(time)));
  int newSession = 0;
  if (!SaveMessage(message, &newSession, 1)) {
    // Not stored, so it still belongs to this method and has to be freed here.
    delete message;
    return 0;
  }
  if (localId) *localId = message->GetLocalId();
  if (ui_) {
    const Hux::CStringW owner = message->GetOwnerSessionId();
    if (notice) {
      if (newSession) RequestSessionListRefresh();
      ui_->OnNewMessage(owner, message->GetSenderJid(), message->GetLocalId());
    } else if (newSession) {
      RequestSessionListRefresh();
    } else {
      ui_->OnLocalMessageAdded(owner);
    }
  }
  return 1;
}

// ---- Retries of the chat session

int CKeluMessenger::RetryUpload(CKeluChatSession* session, CKeluMessage* message, const Hux::CStringW& localId,
                                bool e2ePicture, const Hux::CStringA& preview) {
  IKeluFile* file = message->GetAttachment();
  const Hux::CStringW path = file->GetLocalPath();
  if (path.IsEmpty()) return 0;
  const bool encrypted = e2ePicture || message->IsE2EWithKey();
  uint32_t offset = 0;
  // An encrypted file goes up as a new copy under a new key: never resumed onto the old one.
  if (file->GetFileType() == kFileTypeOther && !encrypted) {
    offset = file->GetTransferredSize();
    // With 3,000,000 bytes transferred the upload resumes at 1,951,424. The comparison keeps the
    // unsigned subtraction from wrapping around for smaller values.
    if (offset > kResumeBackStep) offset -= kResumeBackStep;
  }
  const int queueKind = encrypted ? kQueueKindE2E : CMessageResendQueue::KindOfMessageType(message->GetContentType());
  MarkFileAttributeCode(file, queueKind);
  QV_webservice::FileUploadRequest request;
  request.localPath = path;
  request.sessionId = session->GetSessionId();
  request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  request.queueKind = queueKind;
  request.resumeOffset = offset;
  if (encrypted) {
    if (!sendE2E_) return 0;
    request.encrypted = 1;
    qvx_xmpp::E2EActionParam header;
    const E2ECryptFile crypt{path, NewE2EFileCopyPath(), {}};
    if (sendE2E_->EncryptFile(session->GetSessionId(), crypt, &request.fileKey, &header) != 0) return 0;
    request.localPath = crypt.outputPath;
    // Just the picture retry passes a preview, and as in the first send a failed preview does not
    // stop the upload.
    if (e2ePicture && !preview.IsEmpty() && static_cast<size_t>(preview.GetLength()) <= kSendMaxPreviewBytes) {
      std::string out;
      if (sendE2E_->EncryptPreview(session->GetSessionId(), preview.str(), &out) == 0) {
        request.encryptedPreview = out;
        request.previewExtension = PreviewExtensionOfFormat(file->GetFileType() == kFileTypeJpeg  ? 1
                                                            : file->GetFileType() == kFileTypePng ? 4
                                                                                                  : 5);
      }
    }
    message->SetE2EInfo(header);
  }
  Hux::CStringW requestId;
  if (!StartFileServiceRequest(request, &requestId)) return 0;
  // Set after the service has accepted, so that a refused request does not leave the file marked
  // as uploading.
  file->SetTransferState(kUploadRunning);
  data_.UpdateFileInfo(file);
  message->SetState(kMessageStateSending);
  MessageFileKey key{localId, session->GetSessionId()};
  transfers_->AddMessageFileTransfer(requestId, key, LocalFileSize(path), 0, encrypted ? 1 : 0);
  return 1;
}

namespace {
// Step 3 of every retry: a group that still lacks the user only hears the result again.
bool StillNotMember(CKeluMessage* message, int canSend) {
  return message->GetMessageState() == kMessageStateNotMember && !canSend;
}
}  // namespace

// Retries a message of the session by the step it is stuck at: a missing key, a missing upload or
// the send itself. A return of 1 means the retry was taken up, not that the message went out; an
// encryption failure also ends in 1, with the state kStateE2EFailed.
int CKeluMessenger::RetrySessionMessage(CKeluChatSession* session, const Hux::CStringW& localId,
                                        const Hux::CStringW& e2eWireText) {
  if (!host_ || !session) return 0;
  CKeluMessage* message = session->GetCachedMessage(localId);
  if (!message) return 0;
  const Hux::CStringW owner = message->GetOwnerSessionId();
  // Such a message just asks for its session key again; nothing is sent in this call and the
  // interface is not told.
  if (message->GetMessageState() == kStateWaitingForKey) {
    IKeluFile* file = message->GetAttachment();
    const Hux::CStringW keyId = file ? file->GetWebFileId() : Hux::CStringW();
    return sendE2E_ && sendE2E_->BindSessionKey(session->GetSessionId(), keyId) == 0 ? 1 : 0;
  }
  // One-to-one messages carry an empty session id, which CanSendToSession allows, so this stops
  // group messages alone.
  if (StillNotMember(message, CanSendToSession(message->GetSessionId()))) {
    if (ui_) ui_->OnMessageSendResult(owner, localId, 0);
    return 1;
  }
  message->SetState(kStateRetrying);
  IKeluFile* file = message->GetAttachment();
  // An attachment without a file id has not reached the server, so the file goes first. With an id
  // the message alone is sent again.
  if (file && file->GetFileId().IsEmpty()) {
    if (!RetryUpload(session, message, localId, false, Hux::CStringA())) return 0;
  } else {
    bool stopped = false;
    if (message->IsE2E()) {
      // The body is encrypted anew for each retry, so the header of the earlier attempt is
      // replaced and not reused.
      message->SetE2EWireText(e2eWireText);
      qvx_xmpp::E2EActionParam header;
      const int code = sendE2E_ ? sendE2E_->EncryptMessageBody(session->GetSessionId(), message->GetBodyText(), &header)
                                : kSendE2ENotReady;
      if (code != 0) {
        message->SetState(kStateE2EFailed);
        stopped = true;
      } else {
        message->SetE2EInfo(header);
      }
    }
    if (!stopped) {
      if (!xmpp_.IsLoggedIn() || xmpp_.SendMessageAlt(message, &data_) != 0) {
        message->SetState(kMessageStateSending);
        // Queued when offline or when the send fails; the row is written here just after a
        // successful send.
        QueueForResend(message);
      } else {
        message->SetState(kMessageStateSending);
        data_.UpdateMessageRow(message, 0, nullptr);
        if (file) data_.UpdateFileInfo(file);
      }
    }
  }
  if (ui_) ui_->OnMessageSendResult(owner, localId, 0);
  return 1;
}

// Same course as RetrySessionMessage, but without an upload or encryption step, since the message
// refers to its image by a Giphy id.
int CKeluMessenger::RetryGiphyMessage(CKeluChatSession* session, const Hux::CStringW& localId) {
  if (!host_ || !session) return 0;
  CKeluMessage* message = session->GetCachedMessage(localId);
  if (!message) return 0;
  const Hux::CStringW owner = message->GetOwnerSessionId();
  if (StillNotMember(message, CanSendToSession(message->GetSessionId()))) {
    if (ui_) ui_->OnMessageSendResult(owner, localId, 0);
    return 1;
  }
  message->SetState(kStateRetrying);
  GiphyInfo giphy;
  const int known = GetGiphyInfo(message->GetGiphyId(), &giphy);
  // Evaluated from left to right: without known details or a login nothing is transmitted and the
  // message goes to the resend queue.
  if (known && xmpp_.IsLoggedIn() && xmpp_.SendGiphyMessageAlt(message, &data_, giphy) == 0) {
    message->SetState(kMessageStateSending);
    data_.UpdateMessageRow(message, 0, nullptr);
  } else {
    message->SetState(kMessageStateSending);
    QueueForResend(message);
  }
  if (ui_) ui_->OnMessageSendResult(owner, localId, 0);
  return 1;
}

// The retry for an encrypted picture. It refuses a message that has no key or whose attachment is
// not a picture, and it can pass a preview on to RetryUpload, which the general retry does not do.
int CKeluMessenger::RetryE2EPictureMessage(CKeluChatSession* session, const Hux::CStringW& localId,
                                           const Hux::CStringW& e2eWireText, const Hux::CStringA& preview) {
  if (!host_ || !session) return 0;
  CKeluMessage* message = session->GetCachedMessage(localId);
  if (!message || !message->IsE2EWithKey()) return 0;
  IKeluFile* file = message->GetAttachment();
  if (!file || !file->AsPictureFile()) return 0;
  message->SetE2EWireText(e2eWireText);
  const Hux::CStringW owner = message->GetOwnerSessionId();
  if (message->GetMessageState() == kStateWaitingForKey) {
    return sendE2E_ && sendE2E_->BindSessionKey(session->GetSessionId(), file->GetWebFileId()) == 0 ? 1 : 0;
  }
  if (StillNotMember(message, CanSendToSession(message->GetSessionId()))) {
    if (ui_) ui_->OnMessageSendResult(owner, localId, 0);
    return 1;
  }
  message->SetState(kStateRetrying);
  if (file->GetFileId().IsEmpty()) {
    if (!RetryUpload(session, message, localId, true, preview)) return 0;
  } else {
    qvx_xmpp::E2EActionParam header;
    const int code = sendE2E_ ? sendE2E_->EncryptMessageBody(session->GetSessionId(), message->GetBodyText(), &header)
                              : kSendE2ENotReady;
    if (code != 0) {
      // Left in the failed state and not queued, because a resend without a valid header could not
      // be encrypted; the interface still hears a result below.
      message->SetState(kStateE2EFailed);
    } else {
      message->SetE2EInfo(header);
      if (!xmpp_.IsLoggedIn() || xmpp_.SendMessage(message, &data_) != 0) {
        message->SetState(kMessageStateSending);
        QueueForResend(message);
      } else {
        message->SetState(kMessageStateSending);
        data_.UpdateMessageRow(message, 0, nullptr);
        data_.UpdateFileInfo(file);
      }
    }
  }
  if (ui_) ui_->OnMessageSendResult(owner, localId, 0);
  return 1;
}

// ---- Share requests

void CKeluMessenger::AddFileShareRequest(const Hux::CStringW& requestId, const FileShareRequestRecord& record) {
  // An empty id could not be matched to an answer. For an id already present, emplace keeps the
  // first record and drops the new one.
  if (requestId.IsEmpty() || !record.IsValid()) return;
  fileShareRequests_.emplace(requestId, record);
}

// The map is keyed by request id, so finding a message means going through the entries. The record
// is copied out, which lets the caller go on using it after the entry is erased.
int CKeluMessenger::FindFileShareRequest(const ShareMessageKey& key, FileShareRequestRecord* out) const {
  for (const auto& [id, record] : fileShareRequests_) {
    if (record.key == key) {
      if (out) *out = record;
      return 1;
    }
  }
  return 0;
}

void CKeluMessenger::RemoveFileShareRequest(const Hux::CStringW& requestId) { fileShareRequests_.erase(requestId); }

int CKeluMessenger::IsFileShareMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) const {
  return FindFileShareRequest({messageId, sessionId}, nullptr);
}

// Ends a waiting share when its answer is in: sent at 1 marks and saves the message as sent, sent
// at 0 leaves its state alone and reports -1. A message without a waiting share is ignored, so a
// repeated answer has no effect.
void CKeluMessenger::CompleteFileShareMessage(const Hux::CStringW& messageId, CKeluMessage* message, int sent) {
  if (messageId.IsEmpty() || !message) return;
  const Hux::CStringW owner = message->GetOwnerSessionId();
  FileShareRequestRecord record;
  if (!FindFileShareRequest({messageId, owner}, &record)) return;
  const int32_t value = sent ? 0 : -1;
  if (sent) {
    message->SetState(kMessageStateSent);
    data_.UpdateMessageRow(message, 0, nullptr);
  }
  if (ui_ && record.kind == kUploadShare) {
    ui_->OnPictureMessageInfo(record.webFileId, owner, messageId, value);
  } else if (ui_ && record.kind == kUploadShareWithTexts) {
    ui_->OnFileMessageInfo(record.webFileId, owner, messageId, record.shareTextA, record.shareTextB, value);
  }
  if (stickerCallback_ && record.kind == kUploadSticker) {
    FileTransferInfo info =
        FileTransferInfo::OwnRequestResult(FileTransferInfo::kKindStickerMessage, record.requestId, value);
    // The session and message ids are added for a success alone; after a failure the callback has
    // just the request id and the value to go by.
    if (sent) info.textPair = TwoTextRecord{owner, messageId};
    stickerCallback_->OnDownloadDone(info);
  }
  // Removed in both outcomes and after the callbacks, so the share can still be looked up while
  // they run.
  RemoveFileShareRequest(record.requestId);
}

// ---- The group-chat manager's history carry-over

int32_t CKeluMessenger::SendSessionRecord(const Hux::CStringW& roomJid, const Hux::CStringW& text,
                                          const std::vector<qvx_xmpp::BatchItem>& items) {
  // The text must not be empty, since BuildOutgoingMessage refuses a message that has neither a
  // file nor a body. The items travel inside this one message, and StoreOutgoingMessage then
  // stores each of them as a message of its own.
  MessageSendRecord record;
  record.sessionId = roomJid;
  record.body = text;
  record.batchItems = items;
  MessageSendResult result;
  return SendSessionRecord(&result, record);
}

}  // namespace ns_kelu_messager
