/*
 * Stands between the content manager and the delegate that sends sync requests. Request validates,
 * throttles and converts a request before sending it, and replies come back through
 * ForwardSyncResult to the same delegate. InitDelegate gives that delegate its sink and jid, while
 * web searches bypass it and go to the searcher bound from outside.
 */
#include "messenger_files/mm_file_info_sync_mgr.h"

#include "messenger_files/file_content_interfaces.h"
#include "messenger_files/file_info_sync_util.h"

namespace ns_kelu_messager {

MMFileInfoSyncMgr::MMFileInfoSyncMgr()
    : throttle_(std::make_unique<FileSyncThrottle>()), delegate_(std::make_unique<FileInfoSyncUtil>()) {}
MMFileInfoSyncMgr::~MMFileInfoSyncMgr() = default;

int MMFileInfoSyncMgr::Request(const FileSyncRequest& request, int& syncStarted, Hux::CStringW& requestId) {
  if (!request.IsValid() || !delegate_) return 0;
  // Only kind 22 is throttled, keyed by file id and throttle class, so the same file asked under
  // class 0 and class 3 uses two separate keys. Other kinds pass straight through.
  if (request.kind == kFileSyncOneFile22 && throttle_) {
    const FileSyncThrottleKey key{request.secondId, kFileSyncOneFile22, request.throttleClass};
    if (!throttle_->Allow(key)) return 0;
  }
  FileSyncRecord record;
  record.kind = request.kind;
  record.count = request.count;
  record.id = request.id;
  record.anchor = request.anchor;
  record.secondId = request.secondId;
  record.extensions = ExtensionsOfTypes(request.types);
  int busy = 0;
  const int result = delegate_->SendSyncRequest(record, requestId, busy);
  syncStarted = 1;
  return result;
}

void MMFileInfoSyncMgr::ClearThrottle() {
  if (throttle_) throttle_->Clear();
}

int MMFileInfoSyncMgr::SearchFilesOnWeb(const FileWebSearchRecord& record, Hux::CStringW& requestId) {
  // Until a searcher is bound, both searches return 0 and leave requestId as it was.
  return webSearcher_ ? webSearcher_->SearchFilesOnWeb(record, requestId) : 0;
}

int MMFileInfoSyncMgr::SearchFilesOnWebMore(const FileWebSearchRecord& record, Hux::CStringW& requestId) {
  return webSearcher_ ? webSearcher_->SearchFilesOnWebMore(record, requestId) : 0;
}

void MMFileInfoSyncMgr::InitDelegate(FileInfoSyncDataSink* sink, const Hux::CStringW& ownJid) {
  if (delegate_) delegate_->Init(sink, ownJid);
}

int MMFileInfoSyncMgr::ForwardSyncResult(const Hux::CStringW& requestId, int32_t errorCode,
                                         const FileSyncReply& reply) {
  return delegate_ ? delegate_->OnSyncResult(requestId, errorCode, reply) : 0;
}

}  // namespace ns_kelu_messager
