#pragma once
// The messenger's background work on chat messages: sends that failed go out again, the file of an
// outgoing file message is uploaded again and the message sent, and the picture preview or audio of a
// received message (or the preview of a listed picture) is downloaded. Each piece of work is an entry
// with a kind, a state, a retry count and an age; a sweep at most every 2 seconds advances entries and
// gives them up by the expiry table (5003 to the UI, a send marked failed). An entry names its message by
// owner session and local id and its listed file by web file id, never by pointer: the store owns both.
// Entries that wait for the same download join the running one as its children and end with it.
// Main thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "e2e/message_send_record.h"
#include "qv_webservice/crypto_service.h"
#include "qvx_xmpp/message_payloads.h"

namespace ns_kelu_messager {

class CKeluMessengerData;
class CMSGE2EContext;
class IKeluFile;
class IKeluMessagerUtil;
class IMMAutoRequestSink;

// The two file operations of the end-to-end context the queue needs; a seam so tests can answer them.
class IResendQueueCrypto {
 public:
  virtual int EncryptFile(const Hux::CStringW& sessionId, const E2ECryptFile& file,
                          qvx_xmpp::E2EActionParam* payload) = 0;
  virtual int DecryptFile(const Hux::CStringW& senderJid, const Hux::CStringW& sessionId,
                          const qvx_xmpp::E2EActionParam& payload, const E2ECryptFile& file, int requireReady) = 0;

 protected:
  ~IResendQueueCrypto() = default;
};

class CMessageResendQueue : public ISendResendQueue {
 public:
  // Entry kinds.
  static constexpr int32_t kKindUploadThenSend = 0;
  static constexpr int32_t kKindSend = 1;
  static constexpr int32_t kKindPreviewDownload = 2;
  static constexpr int32_t kKindAudioDownload = 3;
  static constexpr int32_t kKindFilePreview = 4;
  // Entry states.
  static constexpr int32_t kStateNew = 0;
  static constexpr int32_t kStateUploadFailed = 1;
  static constexpr int32_t kStateSendAgain = 2;
  static constexpr int32_t kStateUploadRunning = 3;
  static constexpr int32_t kStateDownloadRunning = 4;
  static constexpr int32_t kStateDownloadFailed = 5;
  static constexpr int32_t kStateKeyWait = 6;
  static constexpr int32_t kStateDone = 10;
  static constexpr int32_t kStateGivenUp = 11;
  // Results passed to the sink.
  static constexpr int32_t kResultOk = 0;
  static constexpr int32_t kResultExpired = 5003;
  static constexpr int32_t kResultFailed = -1;
  static constexpr int64_t kSweepSeconds = 2;

  struct Entry {
    // A message entry: owner session and local id set, no web file id.
    Hux::CStringW sessionId;
    Hux::CStringW localId;
    Hux::CStringW messageId;  // as it was when queued (for the host and the tests)
    // A file entry: the listed file's web file id and flag 1, no message ids.
    Hux::CStringW webFileId;
    int32_t fileFlag = 0;
    int32_t kind = kKindSend;
    Hux::Time created;
    int32_t state = kStateNew;
    int32_t retries = 0;
    Hux::CStringW requestId;
    // Entries waiting for this entry's transfer; they never appear in the list.
    std::vector<Entry> children;
    // Finished while a sweep walked the list; the sweep removes it.
    bool removed = false;
    // The web file id it is indexed under while its picture download runs.
    Hux::CStringW runningWebId;

    bool IsMessageEntry() const { return !sessionId.IsEmpty() && !localId.IsEmpty() && webFileId.IsEmpty(); }
    bool IsFileEntry() const { return sessionId.IsEmpty() && localId.IsEmpty() && !webFileId.IsEmpty(); }
  };

  CMessageResendQueue();
  ~CMessageResendQueue();
  CMessageResendQueue(const CMessageResendQueue&) = delete;
  CMessageResendQueue& operator=(const CMessageResendQueue&) = delete;

  void Init(IMMAutoRequestSink* sink, IKeluMessagerUtil* host, CKeluMessengerData* data, CMSGE2EContext* e2e);
  // Tests answer the context's file operations here; null returns to the context.
  void SetCryptoForTesting(IResendQueueCrypto* crypto);
  // Drops every entry without a report (sign-out, destruction).
  void Clear();
  // Drops the message sends (kinds 0 and 1) without a report: their messages were ended by the caller.
  void DropSends();

  // Queues a stored message once; kinds 2 and 3 start their download at once.
  void AddMessage(CKeluMessage* message, int kind) override;
  // A listed file's download (kind 4); 1 with the request id when the entry was made.
  int AddFileEntry(const Hux::CStringW& webFileId, int kind, Hux::CStringW* requestId);
  // Queues the picture preview or the audio of a received message that lacks it.
  void CheckMessageFile(CKeluMessage* message);
  // Queues the preview download of a listed picture.
  int CheckFilePreview(const Hux::CStringW& webFileId, Hux::CStringW* requestId);

  // Sweeps when the last sweep is 2 seconds ago or more (or lies in the future: the clock went back).
  void OnTimer(Hux::Time now);
  void Sweep(Hux::Time now);
  // After a login: the sends that waited for the connection go out at once, in their order, rather than at the
  // next sweep; one past its expiry is given up as a sweep would.
  void SendWaiting(Hux::Time now);

  // Transfer results; 1 when the request id was the queue's (the caller stops there), else 0.
  int OnUploadResult(const Hux::CStringW& requestId, int failed, const Hux::CStringW& fileId,
                     const Hux::CStringW& webFileId);
  int OnFileDownloadResult(const Hux::CStringW& requestId, int failed, const Hux::CStringW& localPath);
  int OnPreviewDownloadResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& path);
  // A download result of either kind: the entry's kind says which of the two above applies.
  int OnDownloadResult(const Hux::CStringW& requestId, int code, const Hux::CStringW& path);

  // End-to-end key events.
  void OnE2EKeyResult(int keyOk, const Hux::CStringW& sessionId);
  int CompleteKeyPendingPicture(const Hux::CStringW& sessionId, const Hux::CStringW& localId);
  // The stored message of (message id, session id); null when there is none.
  CKeluMessage* GetEntryMessage(const Hux::CStringW& messageId, const Hux::CStringW& sessionId) const;

  // True when the entry must be given up now.
  static bool IsExpired(const Entry& entry, Hux::Time now);
  // File category of a message type: 2 for types 1, 5 and 6; 3 for types 2 and 3; 1 for type 10; else 0.
  static int KindOfMessageType(int messageType);

  const std::list<Entry>& Entries() const { return entries_; }
  bool IsWired() const { return sink_ && host_ && data_ && e2e_; }
  // The queued mark of a message.
  bool IsQueued(const Hux::CStringW& sessionId, const Hux::CStringW& localId) const {
    return queued_.count({sessionId, localId}) != 0;
  }
  size_t RunningCount() const { return requests_.size(); }

 private:
  using EntryIt = std::list<Entry>::iterator;
  class ContextCrypto;

  Entry NewMessageEntry(CKeluMessage* message, int kind) const;
  CKeluMessage* MessageOf(const Entry& entry) const;
  IKeluFile* ListedFileOf(const Entry& entry) const;
  // The picture the entry downloads the preview of: the attachment, or the listed file.
  IKeluFile* PictureOf(const Entry& entry, CKeluMessage* message) const;
  bool Exists(const Entry& entry) const;
  // While a walk is on, removed entries stay in the list (marked) until its end.
  void BeginWalk();
  void EndWalk();
  // Sweeps the entries queued before the walk began that `wanted` takes.
  void SweepEntries(Hux::Time now, bool (*wanted)(const Entry&));
  void SweepOne(EntryIt it, Hux::Time now);
  // Works on one entry; a download that starts gives its request id.
  void Advance(EntryIt it, Hux::CStringW* requestId);
  void AdvanceUpload(EntryIt it, CKeluMessage* message);
  void SendAgain(Entry& entry, CKeluMessage* message);
  // Picture previews (kinds 2 and 4); false when the entry left the list to join another.
  bool StartPreviewDownload(EntryIt it, Hux::CStringW* requestId);
  void StartAudioDownload(EntryIt it, CKeluMessage* message);
  // The end-to-end step of a download: 0 to go on (the file key in `key`), 37 to wait, else a failure.
  int PrepareE2EDownload(CKeluMessage* message, Hux::CStringA* key);
  // The downloaded cipher text of an end-to-end message opened beside it; the path becomes the plain file.
  // True for a message that is not end-to-end.
  bool OpenE2EDownload(CKeluMessage* message, Hux::CStringW* path, bool preview = false);
  void Running(EntryIt it, const Hux::CStringW& requestId);
  void Report(const Entry& entry, int32_t code);
  void ReportWithChildren(const Entry& entry, int32_t code);
  void GiveUp(const Entry& entry);
  void FailedAgain(EntryIt it, int state);
  void Unmark(const Entry& entry);
  // Takes the entry of a running request out of the map; end() when unknown.
  EntryIt TakeRequest(const Hux::CStringW& requestId);
  // Ends an entry: out of the map and the indexes, its queued marks cleared, out of the list.
  void Remove(EntryIt it);
  void Erase(EntryIt it);
  // Running picture downloads, for joining.
  void IndexRunning(EntryIt it, const Hux::CStringW& webFileId);
  void UnindexRunning(EntryIt it);
  EntryIt FindRunningJoinTarget(const Entry& entry, const Hux::CStringW& webFileId);

  IMMAutoRequestSink* sink_ = nullptr;
  IKeluMessagerUtil* host_ = nullptr;
  CKeluMessengerData* data_ = nullptr;
  CMSGE2EContext* e2e_ = nullptr;
  std::unique_ptr<ContextCrypto> contextCrypto_;
  IResendQueueCrypto* testCrypto_ = nullptr;
  IResendQueueCrypto* crypto_ = nullptr;
  std::list<Entry> entries_;
  std::map<Hux::CStringW, EntryIt> requests_;
  // Running picture downloads by web file id, and kind-2 ones by "session\nlocal id".
  std::map<Hux::CStringW, EntryIt> runningByWebId_;
  std::map<Hux::CStringW, EntryIt> runningByMessage_;
  std::set<std::pair<Hux::CStringW, Hux::CStringW>> queued_;
  Hux::Time lastSweep_;
  int sweeping_ = 0;
  std::vector<EntryIt> finished_;
};

}  // namespace ns_kelu_messager
