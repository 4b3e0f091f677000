#pragma once
// The user's per-channel notification settings: one private-store element holding one entry per channel,
// kept in step between the server, the local copy and the channel-settings store.
//
// As built, a fetch answer sets the snapshot to the server's list except for local changes that wait: the channels
// added or changed locally stay in the snapshot with their local content (and the removed ones stay out) until the
// server confirmed them, and the local copy is written from that merged view; a failed fetch answer leaves the local
// copy alone. Main thread only.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "sync/sync_service.h"
#include "sync/syncable_service_data.h"
#include "sync/xmps_communicator.h"

class IMessengerDB;

namespace qvx_xmpp {
class PSRequest;
}

namespace ns_kelu_syncer {

template <int32_t Type>
class PrivateStoreSyncService;

template <>
class PrivateStoreSyncService<kSyncTypeMucNotify> : public PSSyncableService, public XMPSCommunicator::ReqFactory {
 public:
  using Data = SyncableServiceData<kSyncTypeMucNotify>;

  PrivateStoreSyncService();
  ~PrivateStoreSyncService() override;
  PrivateStoreSyncService(const PrivateStoreSyncService&) = delete;
  PrivateStoreSyncService& operator=(const PrivateStoreSyncService&) = delete;

  void AttachMessengerDatabase();
  void SetRequestRunner(qvx_xmpp::PrivateStoreReqRunner* runner);

  // Both answer 1 whatever each change gave.
  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  SyncEntityList& GetSyncItems(SyncEntityList& out, int32_t type) override;
  int32_t MergeAndForward(int32_t type, const SyncEntityList& entities, SyncChangeProcessor* processor) override;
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
  qvx_xmpp::BatchPSStoreRequest* CreateStoreRequestList(const SyncChangeList& changes) override;
  qvx_xmpp::PSStoreRequest* CreateStoreRequest(const SyncChange& change) override;
  qvx_xmpp::BatchPSFetchRequest* CreateHybridFetchRequest() override;
  qvx_xmpp::BatchPSStoreRequest* CreateHybridStoreRequestList(const SyncChangeList&) override { return nullptr; }
  qvx_xmpp::BatchPSStoreRequest* CreateHybridStoreRequest(const SyncChange& change) override;

  // Completions; each deletes its request.
  int OnFetchReply(qvx_xmpp::PSRequest* request);
  int OnStoreReply(qvx_xmpp::PSRequest* request);
  int OnBatchStoreReply(qvx_xmpp::PSRequest* request);
  int OnHybridFetchReply(qvx_xmpp::PSRequest* request);

  Data* data() const { return data_.get(); }
  // Grows with every change of items, state or wiring, so a reader can keep what it decoded until then.
  uint64_t version() const { return version_; }

 private:
  struct LocalStore {
    IMessengerDB* db = nullptr;  // not owned
  };

  bool EnsureLoaded();
  void NotifyListeners();
  int32_t ApplyServerChange(const SyncChange& change);
  int32_t ApplyLocalChange(const SyncChange& change);
  int32_t CommitPending();
  void SaveState();
  // Lays the waiting local changes over the snapshot a fetch produced.
  void KeepPendingInSnapshot();

  std::unique_ptr<Data> data_;
  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<XMPSCommunicator> communicator_;
  std::set<PSKeyTriple> keys_;
  std::vector<EventListener*> listeners_;  // not owned
  uint64_t version_ = 0;
};

}  // namespace ns_kelu_syncer
