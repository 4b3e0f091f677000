#pragma once
// The user's call history as a sync snapshot over the local messenger database. Its communicator never
// reaches a server: the database is the only lasting copy, and pending changes are never confirmed.
//
// As built, a local change writes the database only when the snapshot takes it and changes the snapshot
// only when the database write succeeded, so a refused add leaves no row behind and a failed write is
// reported, not kept in memory alone. Updates and deletes address the stored row of the call id.

#include <cstdint>
#include <memory>

#include "sync/sync_service.h"
#include "sync/syncable_service_data.h"

class IMessengerDB;

namespace ns_kelu_syncer {

class CallHistoryCommunicator : public ServerComminicator {
 public:
  int32_t Fetch() override { return 0; }
  int32_t CommitChanges(const SyncChangeList&) override { return 0; }
  int32_t CommitChange(const SyncChange&) override { return 0; }
};

class CallSyncService : public SyncableService {
 public:
  using Data = SyncableServiceData<kSyncTypeCallHistory>;

  CallSyncService();
  ~CallSyncService() override;
  CallSyncService(const CallSyncService&) = delete;
  CallSyncService& operator=(const CallSyncService&) = delete;

  // Answers 1; each change is applied to the snapshot as far as it goes.
  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  // The result of the last change (0 for an empty list).
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  SyncEntityList& GetSyncItems(SyncEntityList& out, int32_t type) override;
  int32_t MergeAndForward(int32_t type, const SyncEntityList& entities, SyncChangeProcessor* processor) override;
  int32_t OnTimer() override;
  int32_t CommitNow() override;
  void ResetSyncState() override {}

  // Binds the messenger database of the current client data.
  void AttachMessengerDatabase();
  // The first snapshot record with the call id; 0 when the snapshot is not loaded (it is not loaded here).
  int FindById(const Hux::CStringW& callId, CallHistoryRecord& out);

  Data* data() const { return data_.get(); }

 private:
  struct LocalStore {
    IMessengerDB* db = nullptr;  // not owned
  };

  bool EnsureLoaded();
  int32_t ApplyLocalChange(const SyncChange& change);
  int32_t ApplyServerChange(const SyncChange& change);
  // A local update or delete of one stored call: the database first, then the snapshot.
  bool ChangeStoredCall(int32_t operation, CallHistoryRecord record);
  int32_t CommitStep();
  const CallHistoryRecord* FindInSnapshot(const Hux::CStringW& callId) const;

  std::unique_ptr<Data> data_;
  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<CallHistoryCommunicator> communicator_;
};

}  // namespace ns_kelu_syncer
