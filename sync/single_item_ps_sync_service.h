#pragma once
// One user setting kept as one private-store item: its value is one record whose element values are the
// attributes of the stored element. The five settings share this code and differ only in type and key.
//
// As built, the value a user set stays the one that counts until the server confirmed it: a fetch reply
// that arrives while a local value waits leaves the value (and its local copy) alone and has it sent; a
// store reply clears the wait only for the value it carried, so a newer value is still sent; a failed
// fetch reply never rewrites the local copy. Main thread only.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "hux/time.h"
#include "sync/sync_service.h"
#include "sync/syncable_service_data.h"
#include "sync/xmps_communicator.h"

class IMessengerDB;

namespace qvx_xmpp {
class PSRequest;
}

namespace ns_kelu_syncer {

// The private-store key of a single-item type.
PSKeyTriple SingleItemKey(int32_t type);

template <int32_t Type>
class SingleItemSyncableData : public SyncableServiceDataBase {
 public:
  // Stores and fetches wait this long after the last one.
  static constexpr int64_t kGateSeconds = 10;

  void GetSnapshot(SyncEntityHolder& out) override { out = MakeSyncEntity<Type>({value_}); }
  void Reset() override {
    pending_ = 0;
    value_ = SyncRecord();
    state_ = kSyncStateNew;
  }
  bool ShouldFetch(Hux::Time now) override { return CanFetch() && Due(now, lastFetch_); }
  bool ShouldCommit(Hux::Time now) override { return state_ == kSyncStatePending && Due(now, lastCommit_); }
  void OnFetchResult(int failed, const SyncEntityHolder& entity, bool& changed) override;
  void OnCommitResult(int failed, const SyncChangeList& changes, bool& changed) override;
  void OnLocalChange() override;

  int32_t IsPending() const { return pending_; }
  int32_t IsLoaded() const { return loaded_; }
  void SetLoadedValue(const SyncRecord& record) {
    value_ = record;
    loaded_ = 1;
  }
  int32_t SetServerValue(const SyncRecord& record);
  int32_t SetLocalValue(const SyncRecord& record);
  void StampCommitTime(Hux::Time t) {
    if (state_ == kSyncStatePending) lastCommit_ = t;
  }
  int32_t GetPendingEntity(SyncEntityHolder& out) const {
    if (!pending_) return 0;
    out = MakeSyncEntity<Type>({value_});
    return 1;
  }
  const SyncRecord& value() const { return value_; }

 private:
  static bool Due(Hux::Time now, Hux::Time& last) {
    if (!last.is_null()) {
      const int64_t elapsed = (now - last).InSeconds();
      if (elapsed >= 0 && elapsed < kGateSeconds) return false;
    }
    last = now;
    return true;
  }

  SyncRecord value_;
  int32_t pending_ = 0;
  Hux::Time lastFetch_;
  Hux::Time lastCommit_;
  Hux::Time lastLocalChange_;
  int32_t loaded_ = 0;
};

template <int32_t Type>
class SingleItemPSSyncService : public PSSyncableService, public XMPSCommunicator::ReqFactory {
 public:
  using Data = SingleItemSyncableData<Type>;

  SingleItemPSSyncService();
  ~SingleItemPSSyncService() override;
  SingleItemPSSyncService(const SingleItemPSSyncService&) = delete;
  SingleItemPSSyncService& operator=(const SingleItemPSSyncService&) = delete;

  // The messenger database of the current client data.
  void AttachMessengerDatabase();
  void SetRequestRunner(qvx_xmpp::PrivateStoreReqRunner* runner);

  // 1 whatever each change gave.
  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  // The result of the last change; 0 for an empty list.
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  SyncEntityList& GetSyncItems(SyncEntityList& out, int32_t type) override;
  int32_t MergeAndForward(int32_t, const SyncEntityList&, SyncChangeProcessor*) override { return 1; }
  int32_t OnTimer() override;
  int32_t CommitNow() override;
  void OnStop() override {}
  void ResetSyncState() override {
    ++version_;
    if (data_) data_->ClearState();
  }
  bool HasKey(const PSKeyTriple& key) override { return keys_.count(key) != 0; }
  SyncEntityHolder& BuildEntity(SyncEntityHolder& out, const std::vector<SyncRecord>& items) override;
  void AddEventListener(EventListener* listener) override {
    if (listener) listeners_.push_back(listener);
  }

  bool IsHybrid() override { return false; }
  qvx_xmpp::PSFetchRequest* CreateFetchRequest() override;
  qvx_xmpp::BatchPSStoreRequest* CreateStoreRequestList(const SyncChangeList&) override { return nullptr; }
  qvx_xmpp::PSStoreRequest* CreateStoreRequest(const SyncChange& change) override;
  qvx_xmpp::BatchPSFetchRequest* CreateHybridFetchRequest() override { return nullptr; }
  qvx_xmpp::BatchPSStoreRequest* CreateHybridStoreRequestList(const SyncChangeList&) override { return nullptr; }
  qvx_xmpp::BatchPSStoreRequest* CreateHybridStoreRequest(const SyncChange&) override { return nullptr; }

  // Completions of the requests built above; each deletes its request.
  int OnFetchReply(qvx_xmpp::PSRequest* request);
  int OnStoreReply(qvx_xmpp::PSRequest* request);

  Data* data() const { return data_.get(); }
  // Grows with every change of items, state or wiring, so a reader can keep what it decoded until then.
  uint64_t version() const { return version_; }

 private:
  struct LocalStore {
    IMessengerDB* db = nullptr;  // not owned
  };

  int32_t EnsureLoaded();
  int32_t ApplyServerChange(const SyncChange& change);
  int32_t ApplyLocalChange(const SyncChange& change);
  int32_t ApplyUpdate(const SyncChange& change, bool local);
  int32_t Commit();
  void RewriteLocalCopy(SyncRecord record);
  void SaveState();
  void NotifyListeners();

  std::unique_ptr<Data> data_;
  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<XMPSCommunicator> communicator_;
  std::set<PSKeyTriple> keys_;
  std::vector<EventListener*> listeners_;  // not owned
  uint64_t version_ = 0;
};

extern template class SingleItemSyncableData<kSyncTypeOverallConfig>;
extern template class SingleItemSyncableData<kSyncTypeDnd>;
extern template class SingleItemSyncableData<kSyncTypeSnooze>;
extern template class SingleItemSyncableData<kSyncTypeInCall>;
extern template class SingleItemSyncableData<kSyncTypeDndNow>;
extern template class SingleItemPSSyncService<kSyncTypeOverallConfig>;
extern template class SingleItemPSSyncService<kSyncTypeDnd>;
extern template class SingleItemPSSyncService<kSyncTypeSnooze>;
extern template class SingleItemPSSyncService<kSyncTypeInCall>;
extern template class SingleItemPSSyncService<kSyncTypeDndNow>;

}  // namespace ns_kelu_syncer
