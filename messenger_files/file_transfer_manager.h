#pragma once
// The progress of every upload and download the messenger handed to the web-service module. The
// module reports byte counts from its own threads into a locked map; the messenger's idle tick
// drains it at most once a second on the main thread and the manager reports percent, speed and
// stalls to the messenger. Everything but OnDownloadingProgress runs on the main thread.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "hux/lock.h"
#include "messenger_files/file_transfer_info_delegate.h"
#include "messenger_files/file_transfer_record.h"
#include "qv_webservice/downloading_progress.h"

namespace ns_kelu_messager {

class ICancelRequestDelegate;
class IProgressEnumDelegate;

// The reason handed to the file service when the manager cancels its requests.
inline constexpr int kCancelReasonClear = 3;

class CKeluFileTransferManager : public QV_webservice::IFNAdvDownloadingProgress, public IFileTransferInfoDelegate {
 public:
  CKeluFileTransferManager() = default;
  ~CKeluFileTransferManager() override;
  CKeluFileTransferManager(const CKeluFileTransferManager&) = delete;
  CKeluFileTransferManager& operator=(const CKeluFileTransferManager&) = delete;

  // Any thread: parks the latest pair of the request until the next UpdateTransfers.
  void OnDownloadingProgress(const Hux::CStringW& requestId, double total, double done) override;
  int IsDownloadStalled() override { return 0; }
  int GetTransferInfo(const MessageFileKey& messageKey, FileTransferProgress* info) override;

  // A retry of a key that already has a record reuses it under the new request id. The message's
  // end-to-end flag has no effect here.
  void AddMessageFileTransfer(const Hux::CStringW& requestId, const MessageFileKey& key, uint32_t total,
                              int32_t direction, int32_t messageFlag);
  void AddFileTransfer(const Hux::CStringW& requestId, const FileTransferEntry& entry, uint32_t total);
  void AddPlainTransfer(const Hux::CStringW& requestId);
  int RebindTransfer(const Hux::CStringW& requestId, const MessageFileKey& key, FileTransferRecord* record);

  // The cancelled record stays listed; the removed one is deleted.
  int CancelTransferByKey(const MessageFileKey& key, Hux::CStringW* requestId, uint32_t* done);
  int RemoveTransferByKey(const MessageFileKey& key, Hux::CStringW* requestId, uint32_t* done);
  int RemoveTransferByRequestId(const Hux::CStringW& requestId, uint32_t* done);
  // The request ids of the running file-list transfers of a web file.
  std::vector<Hux::CStringW> ListTransfersOfWebFile(const Hux::CStringW& webFileId) const;

  // A success deletes the record; a failure keeps it listed with its state and result code.
  int OnTransferResultWithInfo(const Hux::CStringW& requestId, int32_t resultCode, MessageFileKey* key,
                               FileTransferEntry* entry);
  int OnTransferResult(const Hux::CStringW& requestId, int32_t resultCode);

  // Drains the progress map and reports each active transfer; without a sink the pairs wait.
  void UpdateTransfers(IProgressEnumDelegate* sink);
  int HasUploads() const;
  // Cancels every active request through the delegate (when given) and forgets everything.
  void Clear(ICancelRequestDelegate* cancel);

  // For the host program and tests.
  size_t GetRecordCount() const { return records_.size(); }
  size_t GetActiveCount() const { return request_map_.size(); }

 private:
  using RecordList = std::list<std::unique_ptr<FileTransferRecord>>;

  RecordList::iterator FindByKey(const MessageFileKey& key);
  RecordList::iterator FindByRequestId(const Hux::CStringW& requestId);
  void UnmapKey(const MessageFileKey& key);
  void UnmapRecord(const FileTransferRecord* record);
  void RecomputeHasUploads();
  static void Report(IProgressEnumDelegate* sink, const Hux::CStringW& requestId, const FileTransferRecord& record);

  RecordList records_;                                        // in registration order
  std::map<Hux::CStringW, FileTransferRecord*> request_map_;  // active requests, not owning
  int32_t has_uploads_ = 0;
  Hux::CCritical lock_;                                              // guards progress_ only
  std::map<Hux::CStringW, std::pair<uint32_t, uint32_t>> progress_;  // request id -> (total, done)
};

}  // namespace ns_kelu_messager
