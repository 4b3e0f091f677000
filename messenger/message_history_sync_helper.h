#pragma once
// Records, per chat session, which spans of the session's server history are stored locally, sends history
// requests for the missing ones and tells a chat session where its next fetch must start. It reaches the rest
// of the messenger only through its owner. Main thread only.

#include <map>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "messenger/history_sync_record.h"
#include "messenger/msg_data_sync_sink.h"

namespace ns_kelu_messager {

class IKeluMessageHistorySyncHelper {
 public:
  virtual ~IKeluMessageHistorySyncHelper() = default;
  virtual int RequestHistory(const HistoryRequestParam& request, Hux::CStringW* requestId) = 0;
  // 1 when the id was the helper's.
  virtual int OnHistoryResult(const Hux::CStringW& requestId, int32_t code,
                              const std::vector<HistoryRequestParam>& items) = 0;
  virtual int OnHistoryDone(const Hux::CStringW& requestId) = 0;
  virtual int QueryRange(const Hux::CStringW& sessionId, int64_t* time) = 0;
  virtual int QueryRange2(const Hux::CStringW& sessionId, int64_t* time) = 0;
  virtual int RequestHistoryUntracked(const HistoryRequestParam& request, Hux::CStringW* requestId) = 0;
};

class CKeluMessageHistorySyncHelper : public IKeluMessageHistorySyncHelper, public IHistorySyncRequester {
 public:
  explicit CKeluMessageHistorySyncHelper(IKeluMSGDataSyncSink* owner) : owner_(owner) {}

  int RequestHistory(const HistoryRequestParam& request, Hux::CStringW* requestId) override;
  int OnHistoryResult(const Hux::CStringW& requestId, int32_t code,
                      const std::vector<HistoryRequestParam>& items) override;
  int OnHistoryDone(const Hux::CStringW& requestId) override;
  int QueryRange(const Hux::CStringW& sessionId, int64_t* time) override;
  int QueryRange2(const Hux::CStringW& sessionId, int64_t* time) override;
  int RequestHistoryUntracked(const HistoryRequestParam& request, Hux::CStringW* requestId) override;

  // Reports every tracked request that had no report yet as lost (code 10).
  void OnXmppDisconnected();
  // Forgets the previous account's requests and spans.
  void ResetForAccount();

  IKeluMSGDataSyncSink* Owner() const { return owner_; }
  int AccountResets() const { return accountResets_; }
  const FileSyncPendingEntry* FindBook(const Hux::CStringW& sessionId) const;
  const HistoryPendingEntry* FindTracked(const Hux::CStringW& requestId) const;

  static constexpr int32_t kCodeDisconnected = 10;

 private:
  class RangeSink;
  int Request(int32_t kind, const HistoryRequestParam& request, Hux::CStringW* requestId);
  FileSyncPendingEntry* FindOrLoadBook(const Hux::CStringW& sessionId);
  void ApplyRange(const Hux::CStringW& sessionId, const HistoryRange& range, int32_t beginningReached);

  IKeluMSGDataSyncSink* owner_ = nullptr;
  std::map<Hux::CStringW, HistoryPendingEntry> tracked_;
  std::map<Hux::CStringW, HistoryPendingEntry> untracked_;
  std::map<Hux::CStringW, std::unique_ptr<FileSyncPendingEntry>> books_;
  int accountResets_ = 0;
};

}  // namespace ns_kelu_messager
