#pragma once
// The user's private sticker ids (sync type 1), kept in step between the messenger database and the
// server. Fetches and commits are gated by a fixed 10 seconds; the server side is asynchronous: every
// fetch and commit goes to the sticker manager, whose results come back through OnFetchResult,
// OnAddResult and OnRemoveResult. Local changes wait in the state until the server confirms them; only
// then is the database written.

#include <cstdint>
#include <memory>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "sync/sync_service.h"
#include "sync/syncable_service_data.h"

class IMessengerDB;

namespace ns_kelu_messager {
class StickerOperator;
}

namespace ns_kelu_syncer {

using StickerIdList = std::vector<Hux::CStringW>;

class PrivateStickerStateData : public SyncableServiceDataBase {
 public:
  static constexpr int64_t kGateSeconds = 10;

  void GetSnapshot(SyncEntityHolder& out) override;
  void Reset() override;
  bool ShouldFetch(Hux::Time now) override;
  bool ShouldCommit(Hux::Time now) override;
  void OnFetchResult(int failed, const SyncEntityHolder& entity, bool& changed) override;
  void OnCommitResult(int failed, const SyncChangeList& changes, bool& changed) override;
  void OnLocalChange() override;

  // Local changes; false when refused.
  bool AddLocal(const Hux::CStringW& id);
  bool DeleteLocal(const Hux::CStringW& id);
  // Server changes; false when refused.
  bool AddToSnapshot(const Hux::CStringW& id);
  bool RemoveFromSnapshot(const Hux::CStringW& id);
  void SetSnapshot(const StickerIdList& ids) {
    snapshot_ = ids;
    loaded_ = 1;
  }

  int32_t IsLoaded() const { return loaded_; }
  const StickerIdList& snapshot() const { return snapshot_; }
  const StickerIdList& pendingAdds() const { return pendingAdds_; }
  const StickerIdList& pendingDeletes() const { return pendingDeletes_; }
  Hux::Time lastCommitTime() const { return lastCommit_; }
  void StampCommitTime(Hux::Time now) {
    if (state_ == kSyncStatePending) lastCommit_ = now;
  }

 private:
  static bool Gate(Hux::Time now, Hux::Time& last);

  StickerIdList snapshot_;
  StickerIdList pendingDeletes_;
  StickerIdList pendingAdds_;
  Hux::Time lastFetch_;
  Hux::Time lastCommit_;
  Hux::Time lastLocalChange_;
  int32_t loaded_ = 0;
};

class AsyncServerCommunicator : public ServerComminicator {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual int Fetch() = 0;
    virtual int AddStickers(const StickerIdList& ids) = 0;
    virtual int RemoveStickers(const StickerIdList& ids) = 0;
  };

  int32_t Fetch() override { return delegate_ ? delegate_->Fetch() : 0; }
  int32_t CommitChanges(const SyncChangeList&) override { return 0; }
  int32_t CommitChange(const SyncChange& change) override;
  void SetDelegate(std::unique_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

 private:
  std::unique_ptr<Delegate> delegate_;
};

namespace StickerCommunicator {
class Syncer : public AsyncServerCommunicator::Delegate {
 public:
  explicit Syncer(ns_kelu_messager::StickerOperator* op) : operator_(op) {}
  int Fetch() override;
  int AddStickers(const StickerIdList& ids) override;
  int RemoveStickers(const StickerIdList& ids) override;

 private:
  ns_kelu_messager::StickerOperator* operator_;  // not owned
};
}  // namespace StickerCommunicator

class PrivateStickerSyncService : public SyncableService {
 public:
  PrivateStickerSyncService();
  ~PrivateStickerSyncService() override;
  PrivateStickerSyncService(const PrivateStickerSyncService&) = delete;
  PrivateStickerSyncService& operator=(const PrivateStickerSyncService&) = delete;

  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  SyncEntityList& GetSyncItems(SyncEntityList& out, int32_t type) override;
  int32_t MergeAndForward(int32_t type, const SyncEntityList& entities, SyncChangeProcessor* processor) override;
  int32_t OnTimer() override;
  int32_t CommitNow() override;
  void ResetSyncState() override {}

  void AttachMessengerDatabase();
  void SetStickerOperator(ns_kelu_messager::StickerOperator* op);
  int OnFetchResult(int32_t result, const StickerIdList& ids);
  int OnAddResult(int32_t result, const Hux::CStringW& completedId, const Hux::CStringW& newId);
  int OnRemoveResult(int32_t result, const Hux::CStringW& id);

  PrivateStickerStateData* data() const { return data_.get(); }
  // The per-change results of the latest apply, in order (for the host and tests).
  const std::vector<int32_t>& lastResults() const { return lastResults_; }

 private:
  struct LocalStore {
    IMessengerDB* db = nullptr;  // not owned
  };

  bool EnsureLoaded();
  int32_t CommitPending();
  // Runs `apply` (add?, id) on every id of each add or delete change and records the per-change results.
  template <typename ApplyFn>
  int32_t ApplyEach(const SyncChangeList& changes, ApplyFn apply);

  std::unique_ptr<PrivateStickerStateData> data_;
  std::unique_ptr<AsyncServerCommunicator> communicator_;
  std::unique_ptr<LocalStore> store_;
  std::vector<int32_t> lastResults_;
};

}  // namespace ns_kelu_syncer
