/*
 * Holds one chat message and the rules that tie its parts together: read mark, look-up keys,
 * attachment, end-to-end data and extensions. Attachment details are fetched through a shared
 * access object, and a neutral value comes back when that object or the attachment is absent.
 * End-to-end data sits in a separate block made on first write, so plain messages do without it. A
 * received payload is copied into that block and flattened into its info; the info travels to and
 * from the stored row, and a payload can be rebuilt from it later.
 */
#include "messenger_store/kelu_message.h"

#include <algorithm>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/message_attachment.h"
#include "messenger_store/signed_in_user.h"

namespace ns_kelu_messager {
namespace {

Hux::CStringW Wide(const Hux::CStringA& text) { return Hux::CStringW(Hux::Utf8ToUtf16(text.view())); }
Hux::CStringA Narrow(const Hux::CStringW& text) { return Hux::CStringA(Hux::Utf16ToUtf8(text.view())); }

// Messages without file content get a payload from PrepareE2EPayload only in one of these states.
bool IsKeyWaitOrReceivedState(int state) {
  return state == kMessageStateDecryptFailed || state == kMessageStateReceived || state == kMessageStateKeyWait11 ||
         state == kMessageStateKeyWait13;
}

// The getters return references to these constants when a message has no end-to-end block, so they
// need static lifetime. The empty info also serves as the yardstick for "nothing to load" in
// LoadRowExtras.
const qvx_xmpp::E2EActionParam kNoE2EHeader;
const MessageE2EInfo kNoE2EInfo;
const Hux::CStringW kNoWireText;

// Every received message asks this: with each field's comparison inlined, not called one by one.
[[gnu::flatten]] bool IsNoE2EPayload(const qvx_xmpp::E2EActionParam& payload) { return payload == kNoE2EHeader; }

}  // namespace

CKeluMessage::CKeluMessage(const Hux::CStringW& ownerSessionKey, IKeluMessageEventListener* listener,
                           IFileTransferInfoDelegate* progressDelegate, IKeluFile* attachment)
    : ownerSessionKey_(ownerSessionKey),
      attachment_(attachment),
      listener_(listener),
      progressDelegate_(progressDelegate) {}

CKeluMessage::~CKeluMessage() = default;

// Creates the block on demand, so it belongs on write paths; a reader calling it would give a
// plain message a block it does not need.
CKeluMessage::E2EParts& CKeluMessage::MutableE2E() {
  if (!e2e_) e2e_ = std::make_unique<E2EParts>();
  return *e2e_;
}

const MessageE2EInfo& CKeluMessage::GetE2EInfo() const { return e2e_ ? e2e_->info : kNoE2EInfo; }

const qvx_xmpp::E2EActionParam& CKeluMessage::GetE2EHeader() const { return e2e_ ? e2e_->header : kNoE2EHeader; }

void CKeluMessage::SetE2EWireText(const Hux::CStringW& text) {
  // Empty text creates no block, but it is still written when one exists, so that an older wire
  // text gets cleared.
  if (e2e_ || !text.IsEmpty()) MutableE2E().wireText = text;
}

const Hux::CStringW& CKeluMessage::GetE2EWireText() const { return e2e_ ? e2e_->wireText : kNoWireText; }

void CKeluMessage::SetRead(int read) {
  // Taken before the field changes, so the listener hears only of a step from zero to nonzero.
  // Going from 1 to 2, or back to 0, is silent.
  bool becameRead = read_ == 0 && read != 0;
  read_ = read;
  if (becameRead && listener_) listener_->OnMessageRead(this);
}

int CKeluMessage::GetAudioState() {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  // Anything that is not a reachable audio attachment reports 1, so a result of 1 does not prove
  // there is audio.
  if (!access || !attachment_ || access->ClassOf(attachment_) != AttachmentClass::kAudio) return 1;
  return access->GetMediaValue2(attachment_);
}

void CKeluMessage::SetAudioState(int state) {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_ || access->ClassOf(attachment_) != AttachmentClass::kAudio) return;
  access->SetMediaValue2(attachment_, state);
  // The listener is told even if the new state equals the old one.
  if (listener_) listener_->OnAttachmentChanged(attachment_);
}

// A key change goes through the index of the cache that holds the message, so look-ups stay exact.
void CKeluMessage::SetMessageId(Hux::CStringW id) {
  // Unindex receives just the message, so it has to run while the message still carries its old
  // key. The same bracket surrounds both server time setters.
  if (keyIndex_) keyIndex_->Unindex(this);
  messageId_ = std::move(id);
  if (keyIndex_) keyIndex_->Reindex(this);
}

void CKeluMessage::SetServerTimeText(const Hux::CStringW& text) {
  if (keyIndex_) keyIndex_->Unindex(this);
  serverTimeText_ = text;
  if (keyIndex_) keyIndex_->Reindex(this);
}

void CKeluMessage::SetServerTimeValue(int64_t value) {
  if (keyIndex_) keyIndex_->Unindex(this);
  serverTimeValue_ = value;
  if (keyIndex_) keyIndex_->Reindex(this);
}

int64_t CKeluMessage::GetServerTimeMs() const {
  int64_t value = 0;
  // A server that names messages by their id gives their time only as the value.
  return Hux::StringToInt64(serverTimeText_, &value) ? value : serverTimeValue_;
}

Hux::CStringW CKeluMessage::GetReadMarkText() const {
  Hux::CStringW decimal;
  return ReadMarkText(decimal);
}

// Returns a reference either to the message's own text or to the caller's buffer, which avoids a
// copy. The result is good only while both the message and the buffer live and stay unchanged.
const Hux::CStringW& CKeluMessage::ReadMarkText(Hux::CStringW& decimal) const {
  int64_t value = 0;
  // A numeric text wins, and a non-numeric one is still returned when there is no value to replace
  // it. With text "abc", a value of 1500 gives "1500" and a value of 0 gives "abc".
  if (Hux::StringToInt64(serverTimeText_, &value) || serverTimeValue_ == 0) return serverTimeText_;
  decimal = Hux::Int64ToStringW(serverTimeValue_);
  return decimal;
}

int CKeluMessage::MentionsJid(const Hux::CStringW& jid) const {
  if (sessionId_.IsEmpty() || jid.IsEmpty()) return 0;
  return std::find(mentions_.begin(), mentions_.end(), jid) != mentions_.end();
}

int CKeluMessage::MentionsAllMembers() const {
  if (sessionId_.IsEmpty()) return 0;
  // A mention of everybody is stored in the same list as a pseudo jid built from the session id:
  // for session "room1" it is "room1.atall".
  return MentionsJid(sessionId_ + u".atall");
}

int CKeluMessage::MentionsSignedInUser() const {
  if (sessionId_.IsEmpty()) return 0;
  return MentionsJid(SignedInUserJid());
}

Hux::CStringW CKeluMessage::GetAttachmentLocalPath() {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  return access && attachment_ ? access->GetLocalPath(attachment_) : Hux::CStringW();
}

Hux::CStringW CKeluMessage::GetPicturePreviewPath() {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_ || access->ClassOf(attachment_) != AttachmentClass::kPicture) return Hux::CStringW();
  return access->GetPreviewPath(attachment_);
}

int CKeluMessage::IsAttachmentDownloaded() {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  return access && attachment_ ? access->IsDownloaded(attachment_) : 0;
}

int CKeluMessage::IsPreviewDownloaded() {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_ || access->ClassOf(attachment_) != AttachmentClass::kPicture) return 0;
  return access->IsPreviewDownloaded(attachment_);
}

int CKeluMessage::IsPreviewDownloading() {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_ || access->ClassOf(attachment_) != AttachmentClass::kPicture) return 0;
  return access->IsPreviewDownloading(attachment_);
}

int CKeluMessage::GetAudioMediaValue(int* out) {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_ || access->ClassOf(attachment_) != AttachmentClass::kAudio) return 0;
  if (out) *out = access->GetMediaValue1(attachment_);
  return 1;
}

int CKeluMessage::GetVideoMediaValue(int* out) {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_ || access->ClassOf(attachment_) != AttachmentClass::kVideo) return 0;
  if (out) *out = access->GetMediaValue1(attachment_);
  return 1;
}

int CKeluMessage::GetAttachmentSizeAndName(int64_t* size, Hux::CStringW* name) {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_) return 0;
  // Only the raw class fills in a name. For a picture the name output keeps what the caller had in
  // it, and for other classes both outputs stay untouched and the result is 0.
  switch (access->ClassOf(attachment_)) {
    case AttachmentClass::kRaw:
      if (size) *size = access->GetFileSize(attachment_);
      if (name) *name = access->GetFileName(attachment_);
      return 1;
    case AttachmentClass::kPicture:
      if (size) *size = access->GetFileSize(attachment_);
      return 1;
    default:
      return 0;
  }
}

int CKeluMessage::IsAttachmentUploaded() {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_) return 0;
  // Either of the two file ids is enough to count as uploaded.
  return !access->GetFileId(attachment_).IsEmpty() || !access->GetWebFileId(attachment_).IsEmpty();
}

int CKeluMessage::ReportProgress(FileTransferProgress* progress) {
  if (!progressDelegate_ || !progress) return 0;
  // The delegate is asked first, by local id and owner session. Only when it has no answer are the
  // figures taken from the attachment itself. Without a delegate nothing is reported, even if the
  // attachment has counts.
  if (progressDelegate_->GetTransferInfo(MessageFileKey{GetLocalId(), GetOwnerSessionId()}, progress)) return 1;
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_) return 0;
  // Sizes and byte counts are 32-bit unsigned on the wire; the error class stays as it was.
  uint32_t transferred = static_cast<uint32_t>(access->GetTransferredSize(attachment_));
  uint32_t size = static_cast<uint32_t>(access->GetFileSize(attachment_));
  progress->done = transferred;
  progress->state = access->GetTransferState(attachment_);
  progress->speed = 0;
  // A size of zero would mean dividing by zero, so it reports 0 percent instead.
  if (size >= 1) {
    // The product is computed in double, as a 32-bit one would overflow for larger files. The
    // fraction is cut off: 2 of 3 bytes gives 66. More bytes than the stated size are capped at
    // 100.
    double percent = static_cast<double>(transferred) * 100.0 / static_cast<double>(size);
    progress->percent = percent >= 100.0 ? 100 : static_cast<int32_t>(percent);
  } else {
    progress->percent = 0;
  }
  return 1;
}

int CKeluMessage::GetAttachmentFileType(int* out) {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (!access || !attachment_) return 0;
  if (out) *out = access->GetFileType(attachment_);
  return 1;
}

int CKeluMessage::CopyMemberStates(std::vector<std::pair<Hux::CStringW, int32_t>>& out) const {
  if (e2e_) {
    out = e2e_->memberStates;
  } else {
    out.clear();
  }
  return 1;
}

void CKeluMessage::SetNoticeFormat(const Hux::CStringW& format, const std::vector<Hux::CStringW>& args) {
  noticeFormat_.text = format;
  noticeFormat_.list = args;
}

void CKeluMessage::SetState(int state) {
  state_ = state;
  if (!e2e_) return;
  if (state == kMessageStateDecrypted) {
    // After decryption the info is dropped, except for file content, from whose info
    // PrepareE2EPayload can still build a payload. The header and the member states are kept
    // either way.
    if (!HasFileContentType()) e2e_->info = MessageE2EInfo();
  } else if (state == kMessageStateDecryptFailed) {
    // After a failure the info survives if texts[3] is filled; PrepareE2EPayload puts that text
    // into the content payload.
    if (e2e_->info.texts[3].IsEmpty()) e2e_->info = MessageE2EInfo();
  }
}

const Hux::CStringW& CKeluMessage::OwnerSessionIdRef() const {
  // The listener's session id takes precedence over the key given at construction. The reference
  // belongs to the listener or to this message, so it must not outlive them.
  return listener_ ? listener_->GetListenerSessionId() : ownerSessionKey_;
}

IKeluFile* CKeluMessage::GetAttachment() {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  // Not a plain getter: handing out the attachment changes its source kind from 0 to 1. The other
  // methods here use the field directly and so leave the kind alone.
  if (access && attachment_ && access->GetSourceKind(attachment_) == 0) access->SetSourceKind(attachment_, 1);
  return attachment_;
}

void CKeluMessage::SetAttachment(IKeluFile* file) {
  IMessageAttachmentAccess* access = GetMessageAttachmentAccess();
  if (access && file && access->GetSourceKind(file) == 0) access->SetSourceKind(file, 1);
  attachment_ = file;
}

int CKeluMessage::CountsInSessionList() const {
  switch (messageType_) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 10: case 11: case 12:
    case 20: case 21: case 22: case 23: case 24:
    case 50: case 51: case 52: case 53: case 54:
    case 70: case 71: case 80: case 88:
      return 1;
    // A type that is not listed does not count, so a new message type stays out until it is added
    // above: 6 counts, 7 does not.
    default:
      return 0;
  }
}

int CKeluMessage::HasFileContentType() const {
  int type = GetContentType();
  // Type 4 is not among these. The answer decides whether SetState keeps the info and which form
  // of payload PrepareE2EPayload builds.
  return type == 1 || type == 2 || type == 3 || type == 5 || type == 6 || type == 10;
}

void CKeluMessage::ApplyXmppFlagWord(int64_t word) {
  // Looks at the lowest bit alone and only ever sets the flag; a later word without that bit does
  // not clear it.
  if (word & 1) flags_ |= kMessageFlagXmppWord;
}

void CKeluMessage::SetExtensionsFromXmpp(const std::vector<qvx_xmpp::MessageExtensionItem>& items) {
  // The first extension wins: one that is already there, perhaps loaded from a row, is not
  // overwritten. ReplaceExtensions is the way to exchange it.
  if (extension_ || items.empty()) return;
  extension_ = std::make_unique<CMessageExtension>(items);
}

void CKeluMessage::ReplaceExtensions(const std::vector<qvx_xmpp::MessageExtensionItem>& items) {
  extension_.reset();
  if (!items.empty()) extension_ = std::make_unique<CMessageExtension>(items);
}

void CKeluMessage::CopyExtensionsTo(std::vector<qvx_xmpp::MessageExtensionItem>& out) const {
  if (!extension_) return;
  const auto& items = extension_->GetItems();
  // Appends behind what the caller already has in the list.
  out.insert(out.end(), items.begin(), items.end());
}

// Takes ownership in every case, so the caller must not use or delete the pointer afterwards. An
// object of another class is deleted and the message ends up with no extension; null just removes
// the current one.
void CKeluMessage::AdoptExtension(IMessageExtension* extension) {
  extension_.reset();
  if (dynamic_cast<CMessageExtension*>(extension)) {
    extension_.reset(extension);
  } else {
    delete extension;
  }
}

void CKeluMessage::LoadRowExtras(const MessageRow& row) {
  // The flags are replaced as a whole, not merged, so bits set before loading are lost unless the
  // row has them too.
  flags_ = row.flags;
  // An empty info over no parts changes nothing.
  if ((row.flags & kMessageRowE2E) && (e2e_ || !(row.e2e_info == kNoE2EInfo))) MutableE2E().info = row.e2e_info;
  // An extension already on the message takes precedence over the row's items.
  if (!extension_ && !row.extension_items.empty())
    extension_ = std::make_unique<CMessageExtension>(row.extension_items);
}

void CKeluMessage::SaveRowExtras(MessageRow& row) const {
  // Bits are added to the row and none are cleared, so the row should come in with clean flags.
  // The sub flag is written only together with the end-to-end flag.
  if (flags_ & kMessageFlagE2E) {
    row.flags |= kMessageRowE2E;
    if (flags_ & kMessageFlagE2ESub) row.flags |= kMessageFlagE2ESub;
    row.e2e_info = GetE2EInfo();
  }
  row.flags |= flags_ & (kMessageFlagFileKey | kMessageFlagXmppWord | kMessageFlagSentByUser | kMessageFlagBit3);
  // An extension without items is not marked, so the row flag means there are items to load.
  if (extension_ && extension_->GetItemCount() > 0) {
    row.flags |= kMessageRowHasExtension;
    row.extension_items = extension_->GetItems();
  }
}

// Keeps the payload whole as the header and also spreads it over the numbered info texts. Slots
// that the taken branch does not name keep their earlier contents; texts[2], for instance, is
// written only for a payload without content.
void CKeluMessage::SetE2EInfo(const qvx_xmpp::E2EActionParam& payload) {
  // Most messages carry no end-to-end payload: an empty one over no parts changes nothing.
  if (!e2e_ && IsNoE2EPayload(payload)) return;
  E2EParts& e2e = MutableE2E();
  e2e.header = payload;
  MessageE2EInfo& info = e2e.info;
  const qvx_xmpp::E2EContentInfo& content = payload.content;
  if (payload.HasContentKind()) {
    // Only the first triple reaches the info; further ones remain in the header alone. A payload
    // without triples, or one that carries no chat message, fills slots 1, 5 and 6 from the extra
    // triple instead of 0, 1 and 4.
    if (payload.CarriesChatMessage() && !content.triples.empty()) {
      info.texts[0] = content.triples[0].first;
      info.texts[1] = content.triples[0].second;
      info.texts[4] = content.triples[0].third;
    } else {
      info.texts[1] = content.extraTriple.first;
      info.texts[5] = content.extraTriple.second;
      info.texts[6] = content.extraTriple.third;
    }
    info.key_id = Wide(content.text1);
    info.texts[3] = content.text2;
  } else {
    info.texts[0] = payload.action.text1;
    info.texts[1] = payload.action.text2;
    // The key id is taken from the header only for an action; any other kind here empties it.
    info.key_id = payload.kind == qvx_xmpp::E2EActionParam::kAction ? payload.header.texts[7] : Hux::CStringW();
    info.texts[2] = payload.action.quad.text1;
  }
  if (payload.CarriesChatMessage()) {
    // Flags are only added, so a later payload without a chat message leaves the message marked as
    // end-to-end.
    flags_ |= kMessageFlagE2E;
    if (!content.extraTriple.second.IsEmpty()) flags_ |= kMessageFlagFileKey;
  }
}

// Makes sure the header can be used as a payload, rebuilding it from the info where needed, as
// after loading a row that brings back the info but no header. Returns 0 if the message does not
// qualify or the rebuilt data is incomplete.
int CKeluMessage::PrepareE2EPayload() {
  if (!HasFileContentType() && !IsKeyWaitOrReceivedState(state_)) return 0;
  if (!IsE2E()) return 0;
  E2EParts& e2e = MutableE2E();
  const MessageE2EInfo& info = e2e.info;
  qvx_xmpp::E2EActionParam& header = e2e.header;
  if (IsE2EWithKey()) {
    // A valid content header is used as it stands, which also keeps the push_back below from
    // adding a further triple to it.
    if (header.HasContentKind() && header.IsValid()) return 1;
    header.kind = qvx_xmpp::E2EActionParam::kContent;
    qvx_xmpp::E2EContentInfo& content = header.content;
    content.text1 = Narrow(info.key_id);
    content.text2 = info.texts[3];
    // The reverse of SetE2EInfo, with the same slots: 1, 5 and 6 for a file, 0, 1 and 4 for other
    // content. A slot changed in one method must change in the other.
    if (HasFileContentType()) {
      content.contentKind = qvx_xmpp::E2EContentInfo::kKind23;
      content.extraTriple = {info.texts[1], info.texts[5], info.texts[6]};
    } else {
      content.contentKind = qvx_xmpp::E2EContentInfo::kKind20;
      content.triples.push_back({info.texts[0], info.texts[1], info.texts[4]});
    }
    return header.IsValid();
  }
  if (header.IsValid()) return 1;
  header.kind = qvx_xmpp::E2EActionParam::kAction;
  header.action.subKind = 5;
  header.action.text1 = info.texts[0];
  header.action.text2 = info.texts[1];
  header.header.texts[7] = info.key_id;
  header.action.quad.text1 = info.texts[2];
  // Success rests on the key id alone here, not on IsValid as in the branch above.
  return !info.key_id.IsEmpty();
}

int CKeluMessage::ClearE2EFileKeyTexts() {
  if (e2e_) {
    // The text is held twice, in the header and in the info. Both copies must go, since
    // PrepareE2EPayload may reuse the header or rebuild it from the info. The file key flag stays
    // set.
    e2e_->header.content.extraTriple.second.Empty();
    e2e_->info.texts[5].Empty();
  }
  return 1;
}

void CKeluMessage::AddMemberState(const Hux::CStringW& jid, int32_t state) {
  if (jid.IsEmpty()) return;
  auto& memberStates = MutableE2E().memberStates;
  for (auto& entry : memberStates) {
    if (entry.first == jid) {
      // Each jid added here has one entry, and a known entry can only move to decrypted. A late
      // failure report after a decrypted one is ignored, and so is a change between two other
      // states.
      if (state == kMessageStateDecrypted) entry.second = kMessageStateDecrypted;
      return;
    }
  }
  memberStates.emplace_back(jid, state);
}

}  // namespace ns_kelu_messager
