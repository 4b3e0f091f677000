#pragma once
// The file-information sync's worker: derives a record's sync key, sends it through the messenger,
// keeps it until its answer, records the span of time each answer covers and passes the answer on.

#include <cstdint>
#include <map>
#include <memory>

#include "hux/cstring.h"
#include "messenger_files/file_sync_records.h"
#include "messenger_files/mm_file_info_sync_mgr.h"

namespace ns_kelu_messager {

// The key under which a record's spans are kept: per kind, then ";" and each extension in order;
// empty when the kind has none.
Hux::CStringW GetSyncKey(const FileSyncRecord& record);

class FileInfoSyncUtil : public MMFileInfoSyncMgr::Delegate {
 public:
  FileInfoSyncUtil();
  ~FileInfoSyncUtil() override;

  void Init(FileInfoSyncDataSink* sink, const Hux::CStringW& ownJid) override;
  int SendSyncRequest(FileSyncRecord& record, Hux::CStringW& requestId, int& busy) override;
  int OnSyncResult(const Hux::CStringW& requestId, int32_t errorCode, const FileSyncReply& reply) override;
  int SyncForward(const Hux::CStringW& key, int64_t& anchor) override;
  int SyncBackward(const Hux::CStringW& key, int64_t& anchor) override;

  FileSyncPendingEntry& GetOrCreateEntry(const Hux::CStringW& key);
  int MergeRange(const Hux::CStringW& key, const HistoryRange& range, int32_t complete);
  void MarkComplete(const Hux::CStringW& key);

  const std::map<Hux::CStringW, FileSyncRecord>& GetPending() const { return pending_; }
  const Hux::CStringW& GetOwnJid() const { return ownJid_; }

 private:
  Hux::CStringW ownJid_;
  std::map<Hux::CStringW, FileSyncRecord> pending_;
  std::map<Hux::CStringW, std::unique_ptr<FileSyncPendingEntry>> entries_;
  FileInfoSyncDataSink* sink_ = nullptr;  // not owned
};

}  // namespace ns_kelu_messager
