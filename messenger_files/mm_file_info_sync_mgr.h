#pragma once
// The front of the file-information sync: checks a request, holds back repeated single-file
// requests, turns the request into a record and hands it to its delegate. Main thread only.

#include <cstdint>
#include <memory>

#include "hux/cstring.h"
#include "messenger_files/file_sync_records.h"
#include "messenger_files/file_sync_throttle.h"

namespace ns_kelu_messager {

class FileContentWebSearcher;
class FileInfoSyncDataSink;
struct FileWebSearchRecord;

class MMFileInfoSyncMgr {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;  // 0
    // The messenger's sink and the signed-in user's jid.
    virtual void Init(FileInfoSyncDataSink* sink, const Hux::CStringW& ownJid) = 0;  // 1
    // busy is always reported as 0.
    virtual int SendSyncRequest(FileSyncRecord& record, Hux::CStringW& requestId, int& busy) = 0;                 // 2
    virtual int OnSyncResult(const Hux::CStringW& requestId, int32_t errorCode, const FileSyncReply& reply) = 0;  // 3
    virtual int SyncForward(const Hux::CStringW& key, int64_t& anchor) = 0;                                       // 4
    virtual int SyncBackward(const Hux::CStringW& key, int64_t& anchor) = 0;                                      // 5
  };

  MMFileInfoSyncMgr();
  ~MMFileInfoSyncMgr();
  MMFileInfoSyncMgr(const MMFileInfoSyncMgr&) = delete;
  MMFileInfoSyncMgr& operator=(const MMFileInfoSyncMgr&) = delete;

  // 0 (outputs untouched) for an invalid or throttled request; else syncStarted 1 and the
  // delegate's send result.
  int Request(const FileSyncRequest& request, int& syncStarted, Hux::CStringW& requestId);
  void ClearThrottle();
  void BindWebSearcher(FileContentWebSearcher* searcher) { webSearcher_ = searcher; }
  int SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW& requestId);
  int SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW& requestId);
  void InitDelegate(FileInfoSyncDataSink* sink, const Hux::CStringW& ownJid);
  int ForwardSyncResult(const Hux::CStringW& requestId, int32_t errorCode, const FileSyncReply& reply);

  Delegate* GetDelegate() const { return delegate_.get(); }

 private:
  std::unique_ptr<FileSyncThrottle> throttle_;
  std::unique_ptr<Delegate> delegate_;
  FileContentWebSearcher* webSearcher_ = nullptr;  // not owned
};

}  // namespace ns_kelu_messager
