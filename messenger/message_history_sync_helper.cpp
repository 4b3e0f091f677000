#include "messenger/message_history_sync_helper.h"

#include "hux/time.h"
#include "messenger_files/file_info_sync_sink.h"
#include "messenger_files/file_sync_ranges.h"

namespace ns_kelu_messager {

namespace {
HistoryRange Range(int64_t start, int64_t end) {
  HistoryRange r;
  r.start = start;
  r.end = end;
  return r;
}
}  // namespace

// The span merge is the one the file-information sync uses; its span rows here are the owner's history
// ranges, keyed by session id.
class CKeluMessageHistorySyncHelper::RangeSink : public FileInfoSyncDataSink {
 public:
  explicit RangeSink(IKeluMSGDataSyncSink* owner) : owner_(owner) {}
  int RequestFileInfoSync(const FileSyncRecord&, Hux::CStringW&) override { return 0; }
  void OnFileInfoSyncFailed(const FileSyncRecord&, int32_t) override {}
  int OnFileInfoSyncReply(const FileSyncRecord&, const std::vector<FileSyncItem>&) override { return 0; }
  int LoadFileSyncRanges(const FileSyncPendingEntry& entry, std::vector<HistoryRange>& out) override {
    return owner_->LoadSyncRanges(entry.key, &out);
  }
  int InsertFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range, HistoryRange& stored) override {
    return owner_->InsertSyncRange(entry.key, range, &stored);
  }
  int DeleteFileSyncRanges(const FileSyncPendingEntry& entry, const std::vector<HistoryRange>& ranges) override {
    owner_->DeleteSyncRanges(entry.key, ranges);
    return 1;
  }
  int UpdateFileSyncRange(const FileSyncPendingEntry& entry, const HistoryRange& range) override {
    return owner_->UpdateSyncRange(entry.key, range);
  }

 private:
  IKeluMSGDataSyncSink* owner_;
};

int CKeluMessageHistorySyncHelper::Request(int32_t kind, const HistoryRequestParam& request, Hux::CStringW* requestId) {
  if (!owner_ || request.sessionId.IsEmpty()) return 0;
  HistoryPendingEntry entry;
  entry.kind = kind;
  entry.requests.push_back(request);
  Hux::CStringW id;
  if (owner_->RequestDataSync(entry, &id) != 0 || id.IsEmpty()) return 0;
  auto& map = kind == HistoryPendingEntry::kTracked ? tracked_ : untracked_;
  map.try_emplace(id, std::move(entry));
  if (requestId) *requestId = id;
  return 1;
}

int CKeluMessageHistorySyncHelper::RequestHistory(const HistoryRequestParam& request, Hux::CStringW* requestId) {
  return Request(HistoryPendingEntry::kTracked, request, requestId);
}

int CKeluMessageHistorySyncHelper::RequestHistoryUntracked(const HistoryRequestParam& request,
                                                           Hux::CStringW* requestId) {
  return Request(HistoryPendingEntry::kUntracked, request, requestId);
}

int CKeluMessageHistorySyncHelper::OnHistoryResult(const Hux::CStringW& requestId, int32_t code,
                                                   const std::vector<HistoryRequestParam>& items) {
  if (requestId.IsEmpty() || !owner_) return 0;
  if (untracked_.count(requestId)) return 1;
  auto it = tracked_.find(requestId);
  if (it == tracked_.end()) return 0;
  HistoryPendingEntry& entry = it->second;
  entry.items = items;
  entry.code = code;
  entry.done = 1;
  entry.resultTime = static_cast<int64_t>(Hux::Time::Now().ToTimeT());
  if (code == 0) {
    if (!entry.items.empty() && !entry.requests.empty() && entry.items.front().groupFlag == 0) {
      // Nothing older on the server: the span down to the beginning is synced.
      const HistoryRequestParam first = entry.items.front();
      ApplyRange(first.sessionId, Range(first.serverTime1, entry.requests.front().serverTime2), 1);
      owner_->NotifyUI55(requestId, first, 0, 0);
      entry.reported = 1;
    }
  } else if (!entry.requests.empty()) {
    owner_->NotifyUI55(requestId, entry.requests.front(), code, 0);
    entry.reported = 1;
  }
  return 1;
}

int CKeluMessageHistorySyncHelper::OnHistoryDone(const Hux::CStringW& requestId) {
  if (requestId.IsEmpty() || !owner_) return 0;
  auto it = tracked_.find(requestId);
  if (it == tracked_.end() || it->second.items.empty() || it->second.requests.empty()) return 0;
  HistoryPendingEntry& entry = it->second;
  const HistoryRequestParam first = entry.items.front();
  const HistoryRequestParam& request = entry.requests.front();
  const int32_t beginningReached =
      static_cast<uint32_t>(first.groupFlag) < static_cast<uint32_t>(request.count) ? 1 : 0;
  ApplyRange(first.sessionId, Range(first.serverTime1, request.serverTime2), beginningReached);
  owner_->NotifyUI55(requestId, first, 0, first.groupFlag);
  entry.reported = 1;
  return 1;
}

FileSyncPendingEntry* CKeluMessageHistorySyncHelper::FindOrLoadBook(const Hux::CStringW& sessionId) {
  auto it = books_.find(sessionId);
  if (it != books_.end()) return it->second.get();
  std::vector<HistoryRange> loaded;
  owner_->LoadSyncRanges(sessionId, &loaded);
  auto book = std::make_unique<FileSyncPendingEntry>();
  book->key = sessionId;
  PickNewestRange(*book, loaded);
  return books_.emplace(sessionId, std::move(book)).first->second.get();
}

void CKeluMessageHistorySyncHelper::ApplyRange(const Hux::CStringW& sessionId, const HistoryRange& range,
                                               int32_t beginningReached) {
  if (!owner_ || sessionId.IsEmpty()) return;
  FileSyncPendingEntry* book = FindOrLoadBook(sessionId);
  book->complete = beginningReached;
  RangeSink sink(owner_);
  MergeIntoEntry(&sink, *book, range);
}

int CKeluMessageHistorySyncHelper::QueryRange(const Hux::CStringW& sessionId, int64_t* time) {
  if (!owner_ || sessionId.IsEmpty() || !time) return 0;
  const FileSyncPendingEntry* book = FindOrLoadBook(sessionId);
  if (!book->current.IsValid()) {
    *time = NowPlusOneSecondMs();
    return 1;
  }
  if (book->complete) return 0;
  if (*time < book->current.start) {
    *time = book->current.start;
    return 1;
  }
  return 0;
}

int CKeluMessageHistorySyncHelper::QueryRange2(const Hux::CStringW& sessionId, int64_t* time) {
  if (!owner_ || sessionId.IsEmpty()) return 0;
  if (!time) return 0;
  return NextBackwardAnchor(*FindOrLoadBook(sessionId), *time);
}

void CKeluMessageHistorySyncHelper::OnXmppDisconnected() {
  if (!owner_) return;
  for (auto& [id, entry] : tracked_) {
    if (entry.reported || entry.requests.empty()) continue;
    // A request lost before any result reports its request record.
    if (entry.done && !entry.items.empty()) {
      owner_->NotifyUI55(id, entry.items.front(), kCodeDisconnected, entry.items.front().groupFlag);
    } else {
      owner_->NotifyUI55(id, entry.requests.front(), kCodeDisconnected, 0);
    }
    entry.reported = 1;
  }
}

void CKeluMessageHistorySyncHelper::ResetForAccount() {
  ++accountResets_;
  tracked_.clear();
  untracked_.clear();
  books_.clear();
}

const FileSyncPendingEntry* CKeluMessageHistorySyncHelper::FindBook(const Hux::CStringW& sessionId) const {
  auto it = books_.find(sessionId);
  return it == books_.end() ? nullptr : it->second.get();
}

const HistoryPendingEntry* CKeluMessageHistorySyncHelper::FindTracked(const Hux::CStringW& requestId) const {
  auto it = tracked_.find(requestId);
  return it == tracked_.end() ? nullptr : &it->second;
}

}  // namespace ns_kelu_messager
