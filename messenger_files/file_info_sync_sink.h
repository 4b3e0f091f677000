#pragma once
// What the messenger offers the file-information sync: sending a request, reporting its failure or
// answer, and storing the fetched spans of a sync key. Implemented by the messenger.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "messenger_files/file_sync_records.h"

namespace ns_kelu_messager {

class FileInfoSyncDataSink {
 public:
  virtual ~FileInfoSyncDataSink() = default;  // 0
  // Nonzero and the request id when sent.
  virtual int RequestFileInfoSync(const FileSyncRecord& record, Hux::CStringW& requestId) = 0;                // 1
  virtual void OnFileInfoSyncFailed(const FileSyncRecord& record, int32_t errorCode) = 0;                     // 2
  virtual int OnFileInfoSyncReply(const FileSyncRecord& record, const std::vector<FileSyncItem>& items) = 0;  // 3
  virtual int LoadFileSyncRanges(const FileSyncPendingEntry& entry, std::vector<HistoryRange>& out) = 0;      // 4
  // Stores a new range; `stored` receives it with its id.
  virtual int InsertFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range,
                                  HistoryRange& stored) = 0;  // 5
  virtual int DeleteFileSyncRanges(const FileSyncPendingEntry& entry,
                                   const std::vector<HistoryRange>& ranges) = 0;                      // 6
  virtual int UpdateFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range) = 0;  // 7
};

}  // namespace ns_kelu_messager
