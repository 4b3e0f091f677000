#pragma once
// Records which spans of a session's history are stored and asks the server for the missing ones. As built
// it is a shell: its owner cannot send a history request yet, so every request answers 0 until the history
// sync is built. Main thread only.

#include "messenger/history_sync_record.h"

namespace ns_kelu_messager {

class IKeluMSGDataSyncSink;

class CKeluMessageHistorySyncHelper : public IHistorySyncRequester {
 public:
  explicit CKeluMessageHistorySyncHelper(IKeluMSGDataSyncSink* owner) : owner_(owner) {}
  virtual ~CKeluMessageHistorySyncHelper() = default;

  // Forgets the previous account's requests and spans.
  void ResetForAccount() { ++accountResets_; }
  // Non-zero when the request was sent (kind 1, not tracked).
  int RequestHistoryUntracked(const HistorySyncRecord& record, Hux::CStringW* requestId) override;

  IKeluMSGDataSyncSink* Owner() const { return owner_; }
  int AccountResets() const { return accountResets_; }

 private:
  IKeluMSGDataSyncSink* owner_ = nullptr;
  int accountResets_ = 0;
};

}  // namespace ns_kelu_messager
