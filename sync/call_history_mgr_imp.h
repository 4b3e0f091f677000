#pragma once
// The user's call history as the user interface and the messenger read and change it. It stores
// nothing itself: reads take the call sync service's snapshot, and each change becomes one local change
// of that service, which writes the messenger database.

#include <memory>

#include "sync/call_history_mgr.h"

namespace ns_kelu_syncer {
class CallSyncService;
}

namespace ns_kelu_messager {

class CallHistoryMgrImp : public CallHistoryMgr {
 public:
  CallHistoryMgrImp();
  ~CallHistoryMgrImp() override;
  CallHistoryMgrImp(const CallHistoryMgrImp&) = delete;
  CallHistoryMgrImp& operator=(const CallHistoryMgrImp&) = delete;

  void SetSink(Sink* sink) override { sink_ = sink; }
  int GetAllCalls(std::vector<CallHistoryRecord>& out) override;
  int FindCall(const Hux::CStringW& callId, CallHistoryRecord& out) override;
  int DeleteAllCalls() override;
  int DeleteCall(const Hux::CStringW& callId) override;
  int AddCall(CallHistoryRecord& record) override;
  int AddCalls(std::vector<CallHistoryRecord>& records) override;
  int UpdateCall(const CallHistoryRecord& record) override;
  int UpdateCalls(const std::vector<CallHistoryRecord>& records) override;
  int GetMissedCalls(std::vector<CallHistoryRecord>& out) override;
  int64_t CountMissedCalls() override;
  int MarkMissedCallsSeen() override;

  // Binds the call store of the signed-in user's messenger database (after sign-in).
  void LoadLocal();

  Sink* sink() const { return sink_; }
  ns_kelu_syncer::CallSyncService* service() const { return service_.get(); }

 private:
  static constexpr int kNoItems = -1;

  int Submit(int32_t operation, const std::vector<CallHistoryRecord>& records);
  // Appends the records of every item the service lists: 1, 0 when an item is not call history,
  // kNoItems when it lists none.
  int CollectCalls(std::vector<CallHistoryRecord>& out);

  Sink* sink_ = nullptr;  // not owned
  std::unique_ptr<ns_kelu_syncer::CallSyncService> service_;
};

}  // namespace ns_kelu_messager
