/*
 * Keeps the running and failed transfers and passes their progress on to a sink. records_ owns the
 * records, while request_map_ leads from the id of a live request to its record, so an entry has
 * to leave the map before its record is destroyed. Progress takes two steps: OnDownloadingProgress
 * parks the newest numbers in progress_, and UpdateTransfers later applies them and calls the
 * sink. lock_ guards progress_ alone; calls that touch the records or the map have to be kept from
 * overlapping by the caller.
 */
#include "messenger_files/file_transfer_manager.h"

#include <cmath>
#include <limits>

#include "messenger_files/progress_enum_delegate.h"

namespace ns_kelu_messager {

namespace {

// Byte counts from the module below this are noise, not progress.
constexpr double kMinReportedBytes = 0.01;

// Progress values beyond 32 bits are not represented; they stay at the largest one.
uint32_t ToByteCount(double value) {
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  // Casting a double beyond the range of uint32_t is undefined, hence the test first: 5000000000
  // becomes 4294967295. Fractions are cut, so 0.9 becomes 0.
  return value >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(value);
}

}  // namespace

// Without a delegate Clear only drops the state; no request is cancelled on destruction.
CKeluFileTransferManager::~CKeluFileTransferManager() { Clear(nullptr); }

void CKeluFileTransferManager::OnDownloadingProgress(const Hux::CStringW& requestId, double total, double done) {
  // NaN and infinities come from no real transfer and would make the conversion undefined.
  if (requestId.IsEmpty() || !std::isfinite(total) || !std::isfinite(done)) return;
  // A report without a total or without any bytes done is dropped, so a transfer shows nothing
  // until its first bytes have arrived.
  if (total <= kMinReportedBytes || done <= kMinReportedBytes) return;
  const std::pair<uint32_t, uint32_t> pair(ToByteCount(total), ToByteCount(done));
  Hux::CCriticalLock hold(lock_);
  // A newer report replaces the one still waiting: three reports between two UpdateTransfers calls
  // lead to one update with the last numbers.
  progress_[requestId] = pair;
}

// Callers check that the key is complete first, because list and plain records keep a default key
// that an incomplete one could match.
CKeluFileTransferManager::RecordList::iterator CKeluFileTransferManager::FindByKey(const MessageFileKey& key) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if ((*it)->message_key == key) return it;
  }
  return records_.end();
}

CKeluFileTransferManager::RecordList::iterator CKeluFileTransferManager::FindByRequestId(
    const Hux::CStringW& requestId) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if ((*it)->request_id == requestId) return it;
  }
  return records_.end();
}

void CKeluFileTransferManager::UnmapKey(const MessageFileKey& key) {
  std::erase_if(request_map_, [&](const auto& entry) { return entry.second && entry.second->message_key == key; });
}

// Compares the pointer and not the key, so it works for all kinds of record, including those
// without a message key.
void CKeluFileTransferManager::UnmapRecord(const FileTransferRecord* record) {
  std::erase_if(request_map_, [&](const auto& entry) { return entry.second == record; });
}

void CKeluFileTransferManager::RecomputeHasUploads() { has_uploads_ = HasUploads(); }

// Looks at mapped requests only. An upload that failed or was cancelled no longer counts, even
// though its record may still be in records_.
int CKeluFileTransferManager::HasUploads() const {
  for (const auto& [id, record] : request_map_) {
    if (record && record->IsUpload()) return 1;
  }
  return 0;
}

void CKeluFileTransferManager::AddMessageFileTransfer(const Hux::CStringW& requestId, const MessageFileKey& key,
                                                      uint32_t total, int32_t direction, int32_t /*messageFlag*/) {
  if (!key.IsComplete() || requestId.IsEmpty()) return;
  if (direction == kDirectionUpload) has_uploads_ = 1;
  // A message file has one record per key. Starting it again, for example after a failure, reuses
  // that record under the new request id, and total is then not used.
  auto byKey = FindByKey(key);
  if (byKey != records_.end()) {
    RebindTransfer(requestId, key, byKey->get());
    return;
  }
  // The id already belongs to a record with another key, so the call is ignored.
  if (FindByRequestId(requestId) != records_.end()) return;
  auto record = std::make_unique<FileTransferRecord>();
  record->kind = kTransferKindMessageFile;
  record->message_key = key;
  record->direction = direction;
  record->Start(requestId, total);
  FileTransferRecord* raw = record.get();
  records_.push_back(std::move(record));
  UnmapKey(key);
  request_map_[requestId] = raw;
}

int CKeluFileTransferManager::RebindTransfer(const Hux::CStringW& requestId, const MessageFileKey& key,
                                             FileTransferRecord* record) {
  if (!record || requestId.IsEmpty() || !key.IsComplete()) return 0;
  record->Restart(requestId);
  // Drops the old request id, so its late result or progress no longer reaches the record. After a
  // change from "r1" to "r2", a result for "r1" finds no entry and returns 0.
  UnmapKey(key);
  request_map_[requestId] = record;
  if (record->IsUpload()) has_uploads_ = 1;
  return 1;
}

void CKeluFileTransferManager::AddFileTransfer(const Hux::CStringW& requestId, const FileTransferEntry& entry,
                                               uint32_t total) {
  // Unlike a message file, a list file is never rebound: an id that a record already carries
  // leaves that record as it is.
  if (entry.IsEmpty() || requestId.IsEmpty() || FindByRequestId(requestId) != records_.end()) return;
  if (entry.direction == kDirectionUpload) has_uploads_ = 1;
  auto record = std::make_unique<FileTransferRecord>();
  record->kind = kTransferKindListFile;
  record->file_entry = entry;
  record->direction = entry.direction;
  record->Start(requestId, total);
  // The pointer is taken before the move below empties the local variable. The record itself does
  // not change its address when ownership moves into the list.
  request_map_[requestId] = record.get();
  records_.push_back(std::move(record));
}

void CKeluFileTransferManager::AddPlainTransfer(const Hux::CStringW& requestId) {
  if (requestId.IsEmpty() || FindByRequestId(requestId) != records_.end()) return;
  auto record = std::make_unique<FileTransferRecord>();
  record->kind = kTransferKindPlain;
  record->direction = kDirectionDownload;
  // The size is not known yet; the total arrives with the first progress applied by
  // UpdateTransfers.
  record->Start(requestId, 0);
  request_map_[requestId] = record.get();
  records_.push_back(std::move(record));
}

int CKeluFileTransferManager::CancelTransferByKey(const MessageFileKey& key, Hux::CStringW* requestId, uint32_t* done) {
  if (!key.IsComplete()) return 0;
  auto it = FindByKey(key);
  if (it == records_.end()) return 0;
  FileTransferRecord* record = it->get();
  if (requestId) *requestId = record->request_id;
  if (done) *done = record->done;
  // Only the map entry goes; the record stays in records_, so GetTransferInfo still finds the key
  // and a new start can rebind it. A result that arrives later for the cancelled request is
  // ignored.
  UnmapRecord(record);
  record->Cancel();
  RecomputeHasUploads();
  return 1;
}

int CKeluFileTransferManager::RemoveTransferByKey(const MessageFileKey& key, Hux::CStringW* requestId, uint32_t* done) {
  if (!key.IsComplete()) return 0;
  auto it = FindByKey(key);
  if (it == records_.end()) return 0;
  if (requestId) *requestId = (*it)->request_id;
  if (done) *done = (*it)->done;
  // Must come before the erase, which destroys the record; otherwise request_map_ would keep a
  // dangling pointer.
  UnmapRecord(it->get());
  records_.erase(it);
  RecomputeHasUploads();
  return 1;
}

int CKeluFileTransferManager::RemoveTransferByRequestId(const Hux::CStringW& requestId, uint32_t* done) {
  if (requestId.IsEmpty()) return 0;
  auto it = FindByRequestId(requestId);
  if (it == records_.end()) return 0;
  if (done) *done = (*it)->done;
  UnmapRecord(it->get());
  records_.erase(it);
  RecomputeHasUploads();
  return 1;
}

int CKeluFileTransferManager::OnTransferResultWithInfo(const Hux::CStringW& requestId, int32_t resultCode,
                                                       MessageFileKey* key, FileTransferEntry* entry) {
  // Each result is taken once: the entry is erased here, so a second result for the same id
  // returns 0, as does one for a cancelled or removed transfer.
  auto mapped = request_map_.find(requestId);
  if (mapped == request_map_.end()) return 0;
  FileTransferRecord* record = mapped->second;
  request_map_.erase(mapped);
  if (!record) return 0;
  record->SetResult(resultCode);
  // Copied out now because a successful result destroys the record below.
  if (key) *key = record->message_key;
  if (entry) *entry = record->file_entry;
  // Success removes the record. With another code it stays, so GetTransferInfo can still give the
  // error class of a message file.
  if (resultCode == 0) {
    auto it = FindByRequestId(requestId);
    if (it != records_.end()) records_.erase(it);
  }
  // Needed after the entry has left the map: if this was the last mapped upload, the flag drops to
  // 0.
  RecomputeHasUploads();
  return 1;
}

int CKeluFileTransferManager::OnTransferResult(const Hux::CStringW& requestId, int32_t resultCode) {
  return OnTransferResultWithInfo(requestId, resultCode, nullptr, nullptr);
}

void CKeluFileTransferManager::UpdateTransfers(IProgressEnumDelegate* sink) {
  if (!sink) return;
  std::map<Hux::CStringW, std::pair<uint32_t, uint32_t>> pending;
  {
    Hux::CCriticalLock hold(lock_);
    // Taking the whole map keeps the lock short and free during the sink calls; reports coming in
    // meanwhile land in the emptied progress_ and wait for the next call.
    pending.swap(progress_);
  }
  for (const auto& [requestId, pair] : pending) {
    auto mapped = request_map_.find(requestId);
    // The request ended or was rebound after the numbers were parked, so they are thrown away.
    if (mapped == request_map_.end() || !mapped->second) continue;
    FileTransferRecord& record = *mapped->second;
    record.UpdateProgress(pair.first, pair.second);
    Report(sink, requestId, record);
  }
}

void CKeluFileTransferManager::Report(IProgressEnumDelegate* sink, const Hux::CStringW& requestId,
                                      const FileTransferRecord& record) {
  uint32_t speed = 0;
  uint32_t done = 0;
  int32_t percent = 0;
  // When there is no progress to give, the sink hears nothing, not even that the transfer has
  // stalled.
  if (!record.GetProgress(&speed, &done, &percent)) return;
  const bool stalled = record.IsStalled();
  switch (record.kind) {
    case kTransferKindMessageFile: {
      // Message files are reported by their key, the other two kinds by request id. A stall is
      // sent in addition to the progress, not in its place.
      const MessageFileKey key = record.message_key;
      sink->OnTransferProgress59(key, percent, done, speed);
      if (stalled) {
        if (record.IsUpload()) {
          sink->OnTransferProgress65(key);
        } else {
          sink->OnTransferProgress64(key);
        }
      }
      break;
    }
    case kTransferKindListFile:
      if (record.IsUpload()) {
        sink->OnTransferProgress63(requestId, percent, done, speed);
        if (stalled) sink->OnTransferProgress67(requestId);
      } else {
        // Downloads also name the web file; uploads of list files are known to the sink by request
        // id alone.
        sink->OnTransferProgress61(requestId, record.file_entry.web_file_id, percent, done, speed);
        if (stalled) sink->OnTransferProgress66(requestId, record.file_entry.web_file_id);
      }
      break;
    case kTransferKindPlain:
      sink->OnTransferProgress62(requestId, percent, done, speed);
      if (stalled) sink->OnTransferProgress68(requestId);
      break;
    default:
      break;
  }
}

int CKeluFileTransferManager::GetTransferInfo(const MessageFileKey& messageKey, FileTransferProgress* info) {
  // Records of list files and plain transfers carry no key; an incomplete one must not find them.
  if (!info || !messageKey.IsComplete()) return 0;
  // Searches the records and not the request map, so cancelled and failed transfers still answer
  // here.
  auto it = FindByKey(messageKey);
  if (it == records_.end()) return 0;
  const FileTransferRecord& record = **it;
  info->state = record.state;
  info->error_class = TransferErrorClassOf(record.result_code);
  // The result is ignored on purpose of the contract: state and error class are valid even when
  // there are no numbers to give.
  record.GetProgress(&info->speed, &info->done, &info->percent);
  return 1;
}

void CKeluFileTransferManager::Clear(ICancelRequestDelegate* cancel) {
  has_uploads_ = 0;
  if (cancel) {
    // Runs before the containers are cleared, since the ids are read from the records. Requests
    // that already left the map are not cancelled again.
    for (const auto& [requestId, record] : request_map_) {
      if (record) cancel->CancelRequest(record->request_id, kCancelReasonClear);
    }
  }
  request_map_.clear();
  records_.clear();
  // Taken only now, so the delegate is never called with the lock held.
  Hux::CCriticalLock hold(lock_);
  progress_.clear();
}

std::vector<Hux::CStringW> CKeluFileTransferManager::ListTransfersOfWebFile(const Hux::CStringW& webFileId) const {
  std::vector<Hux::CStringW> ids;
  if (webFileId.IsEmpty()) return ids;
  // Walks the records and not the map, so the list can also name transfers that are no longer
  // running. One web file may give several ids.
  for (const auto& record : records_) {
    if (record && record->kind == kTransferKindListFile && !record->request_id.IsEmpty() &&
        record->file_entry.web_file_id == webFileId) {
      ids.push_back(record->request_id);
    }
  }
  return ids;
}

}  // namespace ns_kelu_messager
