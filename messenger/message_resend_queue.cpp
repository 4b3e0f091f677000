/*
 * Keeps a list of pending jobs on chat messages and listed files and drives each through a small
 * state machine. Jobs enter through AddMessage or AddFileEntry, and Advance starts the next step,
 * either at once or from a sweep. A started transfer is recorded in requests_ by its request id,
 * and the result handlers use that id to find the entry again, then finish it, park it for a retry
 * or give it up. The maps and indexes hold list iterators, so an entry has to leave them before it
 * leaves the list. During a walk, removal only marks the entry, and the outermost EndWalk does the
 * erasing.
 */
#include "messenger/message_resend_queue.h"

#include <iterator>

#include "e2e/msg_e2e_context.h"
#include "hux/guid.h"
#include "hux/string_convert.h"
#include "messenger/mm_auto_request_sink.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/kelu_file_kinds.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"
#include "qv_webservice/file_service.h"

namespace ns_kelu_messager {

namespace {

// Age is the only limit of a plain send; its retries are counted but not tested. With a sweep
// every 2 seconds, a send queued at second 0 is tried at about 2, 4, 6 and 8 and given up at 10.
constexpr int64_t kSendExpirySeconds = 10;
// Either of these two result codes ends a message's preview download at its first failure instead
// of leaving it a retry; see OnPreviewDownloadResult.
constexpr int32_t kPreviewGivenUpAtOnceA = 5061;
constexpr int32_t kPreviewGivenUpAtOnceB = 5062;

// The separator keeps pairs apart that would run together without it: "ab" with "c" and "a" with
// "bc" give different keys. This holds as long as a session id contains no line break.
Hux::CStringW MessageKey(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  return sessionId + u"\n" + localId;
}

}  // namespace

// The context's own file operations.
class CMessageResendQueue::ContextCrypto : public IResendQueueCrypto {
 public:
  // Borrows the context without owning it, so the context must outlive this wrapper or be replaced
  // through Init.
  explicit ContextCrypto(CMSGE2EContext* e2e) : e2e_(e2e) {}
  int EncryptFile(const Hux::CStringW& sessionId, const E2ECryptFile& file,
                  qvx_xmpp::E2EActionParam* payload) override {
    return e2e_->EncryptFile(sessionId, file, payload);
  }
  int DecryptFile(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                  const qvx_xmpp::E2EActionParam& payload, const E2ECryptFile& file, int requireReady) override {
    return e2e_->DecryptFile(senderJid, sessionId, payload, file, requireReady);
  }

 private:
  CMSGE2EContext* e2e_;
};

// Constructor and destructor are defined here because ContextCrypto is complete only in this file,
// and the unique_ptr that holds it needs the complete type to delete it.
CMessageResendQueue::CMessageResendQueue() = default;
CMessageResendQueue::~CMessageResendQueue() { Clear(); }

// Until all four pointers are set, IsWired is false and nothing can be queued. Calling it again
// replaces the crypto wrapper, so crypto_ is pointed at the new one in the same call; a test's
// crypto stays in force whichever of the two setters ran first.
void CMessageResendQueue::Init(IMMAutoRequestSink* sink, IKeluMessagerUtil* host, CKeluMessengerData* data,
                               CMSGE2EContext* e2e) {
  sink_ = sink;
  host_ = host;
  data_ = data;
  e2e_ = e2e;
  contextCrypto_ = e2e ? std::make_unique<ContextCrypto>(e2e) : nullptr;
  if (!testCrypto_) crypto_ = contextCrypto_.get();
}

void CMessageResendQueue::SetCryptoForTesting(IResendQueueCrypto* crypto) {
  testCrypto_ = crypto;
  crypto_ = crypto ? crypto : contextCrypto_.get();
}

// Transfers already started are not cancelled here; their results later find no request id and
// return 0. With lastSweep_ null again, the next OnTimer sweeps without waiting. Must not run
// inside a walk, which still holds iterators into the list.
void CMessageResendQueue::Clear() {
  entries_.clear();
  requests_.clear();
  runningByWebId_.clear();
  runningByMessage_.clear();
  queued_.clear();
  finished_.clear();
  lastSweep_ = Hux::Time();
}

// The walk keeps removed entries in the list until EndWalk, so stepping the iterator after Remove
// stays valid. The result of an upload dropped here is later unknown to the queue and returns 0.
void CMessageResendQueue::DropSends() {
  if (entries_.empty()) return;
  BeginWalk();
  for (EntryIt it = entries_.begin(); it != entries_.end(); ++it) {
    if (!it->removed && it->IsMessageEntry() && (it->kind == kKindSend || it->kind == kKindUploadThenSend)) Remove(it);
  }
  EndWalk();
}

CMessageResendQueue::Entry CMessageResendQueue::NewMessageEntry(CKeluMessage* message, int kind) const {
  Entry entry;
  entry.sessionId = message->GetOwnerSessionId();
  entry.localId = message->GetLocalId();
  entry.messageId = message->GetMessageId();
  entry.kind = kind;
  entry.created = Hux::Time::Now();
  return entry;
}

// Sends are only queued here and go out with the next sweep or with SendWaiting; downloads start
// before this returns.
void CMessageResendQueue::AddMessage(CKeluMessage* message, int kind) {
  if (!IsWired() || !message) return;
  Entry entry = NewMessageEntry(message, kind);
  // Only a stored message can be found again; one queued already is not queued twice.
  if (entry.sessionId.IsEmpty() || entry.localId.IsEmpty() || IsQueued(entry.sessionId, entry.localId)) return;
  // Marked before any work starts, so a call that comes back in for the same message while Advance
  // runs finds it queued.
  queued_.insert({entry.sessionId, entry.localId});
  EntryIt it = entries_.insert(entries_.end(), std::move(entry));
  // Advance may move the entry under another one and erase this list node, so the iterator must
  // not be used afterwards.
  if (kind == kKindPreviewDownload || kind == kKindAudioDownload) Advance(it, nullptr);
}

// Returns 1 only when a request id came out of the start. A preview that is already there, or a
// download that could not start, gives 0, and the entry then stays listed until a sweep deals with
// it.
int CMessageResendQueue::AddFileEntry(const Hux::CStringW& webFileId, int kind, Hux::CStringW* requestId) {
  if (!IsWired() || webFileId.IsEmpty()) return 0;
  Entry entry;
  entry.webFileId = webFileId;
  entry.fileFlag = 1;
  entry.kind = kind;
  entry.created = Hux::Time::Now();
  EntryIt it = entries_.insert(entries_.end(), std::move(entry));
  Hux::CStringW id;
  // The id is collected in a local because the entry may have left the list by the time Advance
  // returns, so it cannot be read from there.
  Advance(it, &id);
  if (requestId) *requestId = id;
  return id.IsEmpty() ? 0 : 1;
}

// A preview is wanted only when neither the picture nor its preview is on disk. The queued mark is
// tested first and again in AddMessage, so repeated calls for one message do not pile up entries.
void CMessageResendQueue::CheckMessageFile(CKeluMessage* message) {
  if (!IsWired() || !message) return;
  if (IsQueued(message->GetOwnerSessionId(), message->GetLocalId())) return;
  IKeluFile* file = message->GetAttachment();
  if (!file) return;
  CKeluPictureFile* picture = file->AsPictureFile();
  if (picture && !picture->IsDownloaded() && !picture->IsPreviewDownloaded()) {
    AddMessage(message, kKindPreviewDownload);
  }
  if (!file->IsDownloading() && file->AsAudioFile() && !file->IsDownloaded()) AddMessage(message, kKindAudioDownload);
}

// File entries carry no queued mark. A second check of the same picture therefore makes a second
// entry, which joins the running download as a child when one is indexed.
int CMessageResendQueue::CheckFilePreview(const Hux::CStringW& webFileId, Hux::CStringW* requestId) {
  if (!IsWired()) return 0;
  IKeluFile* file = data_->GetFileByWebId(webFileId);
  if (!file || !file->AsPictureFile()) return 0;
  return AddFileEntry(webFileId, kKindFilePreview, requestId);
}

// Entries with a transfer running or waiting for a key do not expire, whatever their age; a result
// or a key event has to move them on. For the others either limit is enough: an upload 130 seconds
// old is over after one failure, and so is one with 5 failures after 20 seconds.
bool CMessageResendQueue::IsExpired(const Entry& entry, Hux::Time now) {
  if (entry.state == kStateUploadRunning || entry.state == kStateDownloadRunning || entry.state == kStateKeyWait) {
    return false;
  }
  // A creation time that is missing or lies in the future gives no usable age. Counting it as
  // expired keeps such an entry from staying until the clock catches up.
  if (entry.created.is_null() || now.is_null() || now < entry.created) return true;
  const int64_t age = (now - entry.created).InSeconds();
  switch (entry.kind) {
    case kKindUploadThenSend:
      return age >= 120 || entry.retries >= 5;
    case kKindSend:
      return age >= kSendExpirySeconds;
    case kKindPreviewDownload:
    case kKindFilePreview:
      return age >= 120 || entry.retries >= 2;
    case kKindAudioDownload:
      return age >= 240 || entry.retries >= 2;
    default:
      return false;
  }
}

CKeluMessage* CMessageResendQueue::MessageOf(const Entry& entry) const {
  return entry.IsMessageEntry() ? data_->GetCachedMessage(entry.sessionId, entry.localId) : nullptr;
}

IKeluFile* CMessageResendQueue::ListedFileOf(const Entry& entry) const {
  return entry.IsFileEntry() ? data_->GetFileByWebId(entry.webFileId) : nullptr;
}

IKeluFile* CMessageResendQueue::PictureOf(const Entry& entry, CKeluMessage* message) const {
  IKeluFile* file = entry.IsFileEntry() ? ListedFileOf(entry) : (message ? message->GetAttachment() : nullptr);
  return file && file->AsPictureFile() ? file : nullptr;
}

bool CMessageResendQueue::Exists(const Entry& entry) const {
  return entry.IsMessageEntry() ? MessageOf(entry) != nullptr : ListedFileOf(entry) != nullptr;
}

CKeluMessage* CMessageResendQueue::GetEntryMessage(const Hux::CStringW& messageId,
                                                   const Hux::CStringW& sessionId) const {
  return data_ ? data_->FindMessage(sessionId, messageId) : nullptr;
}

// Limits only the timer's own sweeps; Sweep and SendWaiting can be called directly and do not move
// lastSweep_.
void CMessageResendQueue::OnTimer(Hux::Time now) {
  if (!lastSweep_.is_null() && now >= lastSweep_ && (now - lastSweep_).InSeconds() < kSweepSeconds) return;
  // Noted before the sweep, so a timer call with the same time from inside a report returns at
  // once.
  lastSweep_ = now;
  Sweep(now);
}

// Walks may nest, for instance when a report leads to another sweep. The counter leaves the
// erasing to the outermost walk, so no inner one frees a node an outer one stands on.
void CMessageResendQueue::BeginWalk() { ++sweeping_; }

void CMessageResendQueue::EndWalk() {
  if (--sweeping_ > 0) return;
  std::vector<EntryIt> finished;
  finished.swap(finished_);
  for (EntryIt it : finished) entries_.erase(it);
}

void CMessageResendQueue::Sweep(Hux::Time now) {
  SweepEntries(now, [](const Entry&) { return true; });
}

// A file message takes part only once its upload is done and just the send is missing. One whose
// upload is new or has failed waits for a normal sweep.
void CMessageResendQueue::SendWaiting(Hux::Time now) {
  SweepEntries(now, [](const Entry& entry) {
    const bool send =
        entry.kind == kKindSend || (entry.kind == kKindUploadThenSend && entry.state == kStateSendAgain);
    return entry.IsMessageEntry() && send;
  });
}

void CMessageResendQueue::SweepEntries(Hux::Time now, bool (*wanted)(const Entry&)) {
  if (!IsWired() || entries_.empty()) return;
  BeginWalk();
  // Work queued by the reports of this walk waits for the next one.
  const EntryIt last = std::prev(entries_.end());
  // The next position is read before the work on this entry, and the end is tested against the
  // node that was last at the start. Both iterators stay valid because Erase only marks nodes
  // during a walk, and entries appended meanwhile lie behind that last node.
  for (EntryIt it = entries_.begin();;) {
    const bool atLast = it == last;
    const EntryIt next = std::next(it);
    if (!it->removed && wanted(*it)) SweepOne(it, now);
    if (atLast) break;
    it = next;
  }
  EndWalk();
}

// Expiry is tested before existence, so an expired send is still reported to the UI when its
// message has gone from the store. A message that vanished earlier takes its entry along without a
// report.
void CMessageResendQueue::SweepOne(EntryIt it, Hux::Time now) {
  Entry& entry = *it;
  if (!entry.IsMessageEntry() && !entry.IsFileEntry()) return Remove(it);
  if (IsExpired(entry, now)) {
    GiveUp(entry);
    return Remove(it);
  }
  if (!Exists(entry)) return Remove(it);
  Advance(it, nullptr);
  if (!it->removed && (it->state == kStateDone || it->state == kStateGivenUp)) Remove(it);
}

// Running transfers are left to their result handlers and key waits to the key events; starting
// them again here would request the same file twice.
void CMessageResendQueue::Advance(EntryIt it, Hux::CStringW* requestId) {
  Entry& entry = *it;
  if (entry.state == kStateUploadRunning || entry.state == kStateDownloadRunning || entry.state == kStateKeyWait) {
    return;
  }
  if (entry.IsFileEntry()) {
    if (entry.kind == kKindFilePreview) StartPreviewDownload(it, requestId);
    return;
  }
  CKeluMessage* message = MessageOf(entry);
  if (!message) return;
  switch (entry.kind) {
    case kKindSend:
      return SendAgain(entry, message);
    case kKindPreviewDownload:
      StartPreviewDownload(it, requestId);
      return;
    case kKindAudioDownload:
      return StartAudioDownload(it, message);
    case kKindUploadThenSend:
      if (entry.state == kStateSendAgain) return SendAgain(entry, message);
      if (entry.state == kStateNew || entry.state == kStateUploadFailed) return AdvanceUpload(it, message);
      return;
    default:
      return;
  }
}

// A refused send leaves the state alone, so the next sweep tries again. For a file message the
// count is shared with its upload: 3 failed uploads and 2 failed sends make the 5 that end it.
void CMessageResendQueue::SendAgain(Entry& entry, CKeluMessage* message) {
  // Acknowledged meanwhile: sending it again would only make a copy.
  if (message->GetMessageState() == kMessageStateSent) {
    entry.state = kStateDone;
    return;
  }
  if (!sink_->SendMessageNow(message)) {
    entry.retries += 1;
    return;
  }
  // Out again under its own id; the server's acknowledgement turns it sent.
  message->SetState(kMessageStateSending);
  data_->UpdateMessageRow(message, 0, nullptr);
  entry.state = kStateDone;
}

// The entry is not removed here: it is left given up or running, and SweepOne removes it in the
// first case. Failures before the upload has started are final, while a failed transfer is retried
// through OnUploadResult.
void CMessageResendQueue::AdvanceUpload(EntryIt it, CKeluMessage* message) {
  Entry& entry = *it;
  // A message whose file cannot go up ends failed, never left "sending".
  auto unsent = [&] {
    entry.state = kStateGivenUp;
    if (message->GetMessageState() == kMessageStateSent) return;
    message->SetState(kMessageStateSendFailed);
    data_->UpdateMessageRow(message, 0, nullptr);
    Unmark(entry);
    sink_->NotifyUI48(entry.sessionId, entry.localId, kResultFailed);
  };
  IKeluFile* file = message->GetAttachment();
  if (!file) return unsent();
  // Uploaded already: nothing to upload.
  if (!file->GetFileId().IsEmpty()) {
    entry.state = kStateGivenUp;
    return;
  }
  QV_webservice::FileUploadRequest request;
  request.ownerJid = sink_->GetMyJID();
  request.sessionId = entry.sessionId;
  request.localPath = file->GetLocalPath();
  request.fileName = file->GetFileName();
  request.fileType = file->GetFileType();
  request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  request.queueKind = KindOfMessageType(message->GetContentType());
  // Each attempt encrypts the original into a new copy and puts the new payload on the message.
  // The key in the message thus belongs to the copy being uploaded, and the user's own file is not
  // the one sent up.
  if (message->IsE2EWithKey() && crypto_) {
    E2ECryptFile crypt;
    crypt.inputPath = request.localPath;
    crypt.outputPath = sink_->NewE2EFileCopyPath();
    qvx_xmpp::E2EActionParam payload;
    if (crypto_->EncryptFile(entry.sessionId, crypt, &payload) != kE2EOk) return unsent();
    message->SetE2EInfo(payload);
    request.encrypted = 1;
    request.localPath = crypt.outputPath;
    request.fileKey = Hux::FromUtf8(payload.content.extraTriple.first);
  }
  Hux::CStringW requestId;
  // An empty id counts as a failed start, since no result could ever be matched to the entry and
  // it would stay running for good.
  if (!sink_->StartFileServiceRequest(request, 0, requestId) || requestId.IsEmpty()) return unsent();
  file->SetTransferState(kUploadRunning);
  entry.state = kStateUploadRunning;
  Running(it, requestId);
}

// The message key is tried first, then the web file id. By the latter a listed picture's entry can
// join a message's download of the same file, and the other way round.
CMessageResendQueue::EntryIt CMessageResendQueue::FindRunningJoinTarget(const Entry& entry,
                                                                        const Hux::CStringW& webFileId) {
  if (entry.kind == kKindPreviewDownload) {
    auto same = runningByMessage_.find(MessageKey(entry.sessionId, entry.localId));
    if (same != runningByMessage_.end()) return same->second;
  }
  if (!webFileId.IsEmpty()) {
    auto byWeb = runningByWebId_.find(webFileId);
    if (byWeb != runningByWebId_.end()) return byWeb->second;
  }
  return entries_.end();
}

void CMessageResendQueue::IndexRunning(EntryIt it, const Hux::CStringW& webFileId) {
  it->runningWebId = webFileId;
  if (!webFileId.IsEmpty()) runningByWebId_[webFileId] = it;
  if (it->kind == kKindPreviewDownload) runningByMessage_[MessageKey(it->sessionId, it->localId)] = it;
}

// Uses the web file id noted when the download started, not the file's present one. A retried
// entry does not join others, so two downloads can share a web id and the later one takes the
// slot; the iterator comparison keeps the earlier from deleting that slot.
void CMessageResendQueue::UnindexRunning(EntryIt it) {
  auto byWeb = runningByWebId_.find(it->runningWebId);
  if (byWeb != runningByWebId_.end() && byWeb->second == it) runningByWebId_.erase(byWeb);
  if (it->kind == kKindPreviewDownload) {
    auto byMessage = runningByMessage_.find(MessageKey(it->sessionId, it->localId));
    if (byMessage != runningByMessage_.end() && byMessage->second == it) runningByMessage_.erase(byMessage);
  }
  it->runningWebId.Empty();
}

void CMessageResendQueue::Running(EntryIt it, const Hux::CStringW& requestId) {
  it->requestId = requestId;
  requests_[requestId] = it;
}

// Ends in one of four ways: already present, joined to a running download, waiting for a key, or
// started. Only joining returns false, and then the iterator may already be invalid.
bool CMessageResendQueue::StartPreviewDownload(EntryIt it, Hux::CStringW* requestId) {
  Entry& entry = *it;
  CKeluMessage* message = entry.IsMessageEntry() ? MessageOf(entry) : nullptr;
  IKeluFile* file = PictureOf(entry, message);
  if (!file) {
    entry.state = kStateGivenUp;
    return true;
  }
  CKeluPictureFile* picture = file->AsPictureFile();
  // The same preview may download for another entry while the pictures keep their own states.
  EntryIt target = entry.state == kStateNew ? FindRunningJoinTarget(entry, file->GetWebFileId()) : entries_.end();
  // An entry must not become its own child, as it would be moved into itself and then erased.
  if (target == it) target = entries_.end();
  if ((picture->IsPreviewDownloading() || target != entries_.end()) && entry.state == kStateNew) {
    // A child needs an id of its own because its result is reported under that id. This id never
    // enters requests_, so no transfer result is matched to it.
    if (entry.requestId.IsEmpty()) entry.requestId = Hux::HuxGUID().ToString();
    if (requestId) *requestId = entry.requestId;
    if (target == entries_.end()) {
      entry.state = kStateDone;
      return true;
    }
    // One download for both: this entry waits as a child and ends with the running one.
    entry.state = kStateDownloadRunning;
    // The target's child list takes over the entry together with any children it already has.
    target->children.push_back(std::move(entry));
    // Erase and not Remove: the message must keep its queued mark while it waits as a child. The
    // mark goes when the parent ends and Unmark reaches its children.
    Erase(it);
    return false;
  }
  if (picture->IsPreviewDownloaded() && !picture->GetPreviewPath().IsEmpty()) {
    entry.state = kStateDone;
    return true;
  }
  QV_webservice::FileDownloadRequest request;
  request.ownerJid = sink_->GetMyJID();
  request.fileId = file->GetFileId();
  request.webFileId = file->GetWebFileId();
  request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  if (message) {
    request.sessionId = entry.sessionId;
    sink_->BuildDownloadPath(&request.localPath, entry.sessionId, file->GetFileType());
  } else {
    request.sessionId = file->GetSessionId();
    if (file->GetSessionId().IsEmpty()) {
      sink_->BuildCachePath(&request.localPath, file->GetFileName(), file->GetFileType());
    } else {
      sink_->BuildDownloadPath(&request.localPath, file->GetSessionId(), file->GetFileType());
    }
  }
  // Without the key the download is not started. A pending key parks the entry until
  // OnE2EKeyResult; other failures give it up.
  if (message && message->IsE2EWithKey()) {
    const int code = PrepareE2EDownload(message, &request.fileKey);
    if (code != kE2EOk) {
      entry.state = code == kE2EKeyPending ? kStateKeyWait : kStateGivenUp;
      return true;
    }
    // The cipher text lands beside the final path under a suffixed name, which OpenE2EDownload
    // strips again to find where the plain file goes.
    request.localPath = EncryptedDownloadPath(request.localPath, true);
  }
  Hux::CStringW id;
  const int started =
      message ? sink_->QueryFileService2(request, 0, id) : sink_->DownloadViaFileService(request, 0, id);
  if (!started || id.IsEmpty()) {
    entry.state = kStateGivenUp;
    return true;
  }
  entry.state = kStateDownloadRunning;
  Running(it, id);
  IndexRunning(it, file->GetWebFileId());
  file->SetTransferState(kPreviewDownloadRunning);
  if (requestId) *requestId = id;
  return true;
}

void CMessageResendQueue::StartAudioDownload(EntryIt it, CKeluMessage* message) {
  Entry& entry = *it;
  IKeluFile* file = message->GetAttachment();
  if (!file || !file->AsAudioFile()) {
    entry.state = kStateGivenUp;
    return;
  }
  QV_webservice::FileDownloadRequest request;
  sink_->BuildDownloadPath(&request.localPath, entry.sessionId, file->GetFileType());
  // The file gets the plain path before the request's path is suffixed for an end-to-end message,
  // so it never points at the cipher text.
  file->SetLocalPath(request.localPath);
  request.ownerJid = sink_->GetMyJID();
  request.sessionId = entry.sessionId;
  request.fileId = file->GetFileId();
  request.webFileId = file->GetWebFileId();
  request.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  if (message->IsE2EWithKey()) {
    const int code = PrepareE2EDownload(message, &request.fileKey);
    if (code != kE2EOk) {
      entry.state = code == kE2EKeyPending ? kStateKeyWait : kStateGivenUp;
      return;
    }
    request.localPath = EncryptedDownloadPath(request.localPath, true);
  }
  Hux::CStringW id;
  if (!sink_->QueryFileService(request, 0, id) || id.IsEmpty()) {
    entry.state = kStateGivenUp;
    return;
  }
  entry.state = kStateDownloadRunning;
  Running(it, id);
  file->SetTransferState(kDownloadRunning);
}

// There is no downloaded file yet, so the call passes an empty E2ECryptFile and only the key is
// taken, out of the message's own header. The key is written on success alone.
int CMessageResendQueue::PrepareE2EDownload(CKeluMessage* message, Hux::CStringA* key) {
  if (!crypto_) return kE2EBadInput;
  message->PrepareE2EPayload();
  const qvx_xmpp::E2EActionParam& payload = message->GetE2EHeader();
  const int code =
      crypto_->DecryptFile(message->GetSenderJid(), message->GetOwnerSessionId(), payload, E2ECryptFile(), 1);
  if (code == kE2EOk) *key = payload.content.extraTriple.first;
  return code;
}

// Consumes the request, so a second result with the same id is unknown. Unindexing here also stops
// new entries from joining a transfer whose result is already being handled.
CMessageResendQueue::EntryIt CMessageResendQueue::TakeRequest(const Hux::CStringW& requestId) {
  auto found = requests_.find(requestId);
  if (found == requests_.end() || requestId.IsEmpty()) return entries_.end();
  EntryIt it = found->second;
  requests_.erase(found);
  UnindexRunning(it);
  it->requestId.Empty();
  return it;
}

// A step failed once more: the entry waits in `state` for the next sweep, or is given up once expired.
void CMessageResendQueue::FailedAgain(EntryIt it, int state) {
  // The state has to change before IsExpired is asked, which answers false for a running state.
  // Callers must not touch the entry afterwards, since it may be gone.
  it->state = state;
  it->retries += 1;
  if (IsExpired(*it, Hux::Time::Now())) {
    GiveUp(*it);
    Remove(it);
  }
}

// The new file ids are stored before the send is tried. If that send fails, the entry waits in the
// send-again state and later sweeps send the message without uploading the file again.
int CMessageResendQueue::OnUploadResult(const Hux::CStringW& requestId, int failed, const Hux::CStringW& fileId,
                                        const Hux::CStringW& webFileId) {
  EntryIt it = TakeRequest(requestId);
  if (it == entries_.end()) return 0;
  Entry& entry = *it;
  CKeluMessage* message = MessageOf(entry);
  IKeluFile* file = message ? message->GetAttachment() : nullptr;
  if (!file) {
    Remove(it);
    return 1;
  }
  if (failed) {
    file->SetTransferState(kUploadFailed);
    FailedAgain(it, kStateUploadFailed);
    return 1;
  }
  file->SetTransferState(kUploadDone);
  file->SetFileId(fileId);
  file->SetWebFileId(webFileId);
  data_->UpdateFileInfo(file);
  if (sink_->SendMessageNow(message)) {
    message->SetState(kMessageStateSending);
    data_->UpdateMessageRow(message, 0, nullptr);
    Remove(it);
    return 1;
  }
  FailedAgain(it, kStateSendAgain);
  return 1;
}

// A message without end-to-end encryption, or none at all for a listed file, keeps its path and
// succeeds. On failure the path is left unchanged.
bool CMessageResendQueue::OpenE2EDownload(CKeluMessage* message, Hux::CStringW* path, bool preview) {
  if (!message || !message->IsE2EWithKey()) return true;
  const Hux::CStringW encrypted = *path;
  // The suffix length is measured on an empty path. If it were 4, a path of 20 characters would
  // have its plain name in the first 16.
  const int suffix = EncryptedDownloadPath(Hux::CStringW(), true).GetLength();
  if (encrypted.GetLength() <= suffix) return false;
  const Hux::CStringW plain = encrypted.Left(encrypted.GetLength() - suffix);
  // Building the encrypted name again proves that the path really ended in the suffix; otherwise
  // the cut would name an unrelated file.
  if (EncryptedDownloadPath(plain, true) != encrypted) return false;
  // A preview download brings the sealed preview when the sender sent one, else the picture itself.
  if (!(preview && sink_->WriteDecryptedPreview(message, encrypted, plain)) &&
      !sink_->WriteDecryptedFile(message, encrypted, plain))
    return false;
  *path = plain;
  return true;
}

int CMessageResendQueue::OnFileDownloadResult(const Hux::CStringW& requestId, int failed,
                                              const Hux::CStringW& localPath) {
  EntryIt it = TakeRequest(requestId);
  if (it == entries_.end()) return 0;
  Entry& entry = *it;
  CKeluMessage* message = MessageOf(entry);
  IKeluFile* file = message ? message->GetAttachment() : nullptr;
  if (!file) {
    Remove(it);
    return 1;
  }
  if (!file->GetDownloadInfo() && !file->GetWebFileId().IsEmpty()) {
    if (IKeluFileDownloadInfo* info = data_->GetFileDownloadInfo(file->GetWebFileId())) file->SetDownloadInfo(info);
  }
  Hux::CStringW path = localPath;
  // A file that arrived but cannot be decrypted counts as a failed download and uses up a retry.
  if (!failed && !OpenE2EDownload(message, &path)) failed = 1;
  if (failed) {
    file->SetTransferState(kDownloadFailed);
    FailedAgain(it, kStateDownloadFailed);
    return 1;
  }
  file->SetLocalPath(path);
  file->SetDownloadResult(1);
  data_->UpdateFileInfo(file);
  // The path and the stored row are up to date before the UI hears of it. The message is still
  // marked queued during the report, so a CheckMessageFile call from there adds nothing.
  ReportWithChildren(entry, kResultOk);
  Remove(it);
  return 1;
}

int CMessageResendQueue::OnPreviewDownloadResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& path) {
  EntryIt it = TakeRequest(requestId);
  if (it == entries_.end()) return 0;
  Entry& entry = *it;
  CKeluMessage* message = entry.IsMessageEntry() ? MessageOf(entry) : nullptr;
  IKeluFile* file =
      (entry.kind == kKindPreviewDownload || entry.kind == kKindFilePreview) ? PictureOf(entry, message) : nullptr;
  if (!file) {
    Remove(it);
    return 1;
  }
  CKeluPictureFile* picture = file->AsPictureFile();
  bool success = false;
  Hux::CStringW opened = path;
  if (code == 0 && !OpenE2EDownload(message, &opened, true)) code = kResultFailed;
  if (code == 0) {
    picture->SetPreviewPath(opened);
    // An empty file is no preview.
    success = picture->IsPreviewFilePresent();
  }
  if (success) {
    picture->SetPreviewDownloadResult(1);
    // An attachment is saved as part of its message's file data, a listed picture through the
    // shared file record.
    if (message) {
      data_->UpdateFileInfo(file);
    } else {
      data_->UpdateSharedFile(file);
    }
    ReportWithChildren(entry, kResultOk);
    Remove(it);
    return 1;
  }
  picture->SetPreviewDownloadResult(0);
  // Set before the expiry test, as a running state would never expire. Children stay attached
  // while the entry waits for its retry.
  entry.state = kStateDownloadFailed;
  const bool atOnce =
      entry.kind == kKindPreviewDownload && (code == kPreviewGivenUpAtOnceA || code == kPreviewGivenUpAtOnceB);
  // Two failures are the limit, so setting 2 ends the entry now. With another code the first
  // failure gives 1 and leaves one more try, unless 120 seconds have passed.
  entry.retries = atOnce ? 2 : entry.retries + 1;
  if (IsExpired(entry, Hux::Time::Now())) {
    GiveUp(entry);
    Remove(it);
  }
  return 1;
}

// Only looks at the request to learn the kind; the handler it calls takes the request out itself.
int CMessageResendQueue::OnDownloadResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& path) {
  auto found = requests_.find(requestId);
  if (found == requests_.end()) return 0;
  const int32_t kind = found->second->kind;
  if (kind == kKindPreviewDownload || kind == kKindFilePreview) return OnPreviewDownloadResult(requestId, code, path);
  return OnFileDownloadResult(requestId, code != 0 ? 1 : 0, path);
}

void CMessageResendQueue::Report(const Entry& entry, int32_t code) {
  switch (entry.kind) {
    case kKindFilePreview:
      if (entry.IsFileEntry()) sink_->OnAutoDownloadResult(entry.requestId, entry.webFileId, code);
      return;
    case kKindPreviewDownload:
      if (entry.IsMessageEntry()) sink_->OnAutoRequestResult(entry.sessionId, entry.localId, code);
      return;
    case kKindAudioDownload:
      if (entry.IsMessageEntry()) sink_->NotifyUI49(entry.sessionId, entry.localId, code);
      return;
    default:
      return;
  }
}

// Goes down more than one level because a child can have children. An entry that gathered some,
// failed, and then waited for a key starts as new again and may join another download with them.
void CMessageResendQueue::ReportWithChildren(const Entry& entry, int32_t code) {
  Report(entry, code);
  for (const Entry& child : entry.children) ReportWithChildren(child, code);
}

// Only reports and updates the stored states; the caller must still Remove the entry. Children
// hear of the expiry first, each through the sink call of its own kind.
void CMessageResendQueue::GiveUp(const Entry& entry) {
  for (const Entry& child : entry.children) ReportWithChildren(child, kResultExpired);
  if (entry.kind == kKindUploadThenSend || entry.kind == kKindSend) {
    CKeluMessage* message = MessageOf(entry);
    // A send the server acknowledged meanwhile is not turned into a failure.
    if (message && message->GetMessageState() == kMessageStateSent) return;
    if (message) {
      message->SetState(kMessageStateSendFailed);
      data_->UpdateMessageRow(message, 0, nullptr);
    }
    // Ended: the UI hears it of a message no longer queued.
    Unmark(entry);
    sink_->NotifyUI48(entry.sessionId, entry.localId, kResultExpired);
    return;
  }
  if (entry.kind == kKindFilePreview) {
    if (IKeluFile* file = ListedFileOf(entry)) {
      file->SetTransferState(kTransferNone);
      data_->UpdateSharedFile(file);
    }
  }
  Report(entry, kResultExpired);
}

// Joined message entries left the list with their marks still set, so the marks of the children
// are cleared here too; otherwise those messages could not be queued again.
void CMessageResendQueue::Unmark(const Entry& entry) {
  if (entry.IsMessageEntry()) queued_.erase({entry.sessionId, entry.localId});
  for (const Entry& child : entry.children) Unmark(child);
}

void CMessageResendQueue::Erase(EntryIt it) {
  if (sweeping_ > 0) {
    it->removed = true;
    finished_.push_back(it);
  } else {
    entries_.erase(it);
  }
}

// An entry already marked is skipped, since a second place in finished_ would erase the same node
// twice. The request and the indexes go first because they hold iterators to the node.
void CMessageResendQueue::Remove(EntryIt it) {
  if (it->removed) return;
  if (!it->requestId.IsEmpty()) {
    auto found = requests_.find(it->requestId);
    if (found != requests_.end() && found->second == it) requests_.erase(found);
  }
  UnindexRunning(it);
  Unmark(*it);
  Erase(it);
}

// Wakes the downloads of one session that wait for its key. They start from within the walk, so an
// entry that joins another download is only marked and the loop can go on.
void CMessageResendQueue::OnE2EKeyResult(int keyOk, const Hux::CStringW& sessionId) {
  if (!IsWired() || entries_.empty()) return;
  BeginWalk();
  const EntryIt last = std::prev(entries_.end());
  for (EntryIt it = entries_.begin();;) {
    const bool atLast = it == last;
    const EntryIt next = std::next(it);
    if (!it->removed && it->state == kStateKeyWait && it->IsMessageEntry() && it->sessionId == sessionId) {
      CKeluMessage* message = MessageOf(*it);
      if (message && message->IsE2EWithKey() && message->HasFileContentType() &&
          (it->kind == kKindPreviewDownload || it->kind == kKindAudioDownload)) {
        if (!keyOk) {
          Report(*it, kResultFailed);
          Remove(it);
        } else {
          if (it->kind == kKindPreviewDownload) {
            // Cleared before the restart because StartPreviewDownload does not start a new entry's
            // download while its picture says one is running.
            if (IKeluFile* file = message->GetAttachment()) file->SetTransferState(kTransferNone);
          }
          // Advance ignores an entry in the key-wait state, so it has to be new again first. If
          // the key is still pending after all, the entry goes back to waiting.
          it->state = kStateNew;
          Advance(it, nullptr);
        }
      }
    }
    if (atLast) break;
    it = next;
  }
  EndWalk();
}

// Ends the wait with a success report and no download. Returning right after Remove matters, as
// outside a walk the iterator is then invalid; one match is enough because the queued mark allows
// one entry per message.
int CMessageResendQueue::CompleteKeyPendingPicture(const Hux::CStringW& sessionId, const Hux::CStringW& localId) {
  for (EntryIt it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->removed || it->kind != kKindPreviewDownload || it->state != kStateKeyWait) continue;
    if (it->sessionId != sessionId || it->localId != localId) continue;
    ReportWithChildren(*it, kResultOk);
    Remove(it);
    return 1;
  }
  return 0;
}

// Supplies the queue kind of an upload request. Voice and video share category 3, and a type not
// listed falls to 0.
int CMessageResendQueue::KindOfMessageType(int messageType) {
  switch (messageType) {
    case kSendKindPicture:
    case kSendKindPicturePng:
    case kSendKindPictureGif:
      return 2;
    case kSendKindVoice:
    case kSendKindVideo:
      return 3;
    case kSendKindFile:
      return 1;
    default:
      return 0;
  }
}

}  // namespace ns_kelu_messager
