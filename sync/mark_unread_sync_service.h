#pragma once
// The messages the user marked as unread (sync type 3), kept in step between the messenger database and
// the messaging web service: one query fetches the whole marked list, each change is committed with one
// commit record of "session, server time" pairs.
//
// As built: a fetch that changes the state rewrites the stored list in one transaction that is discarded
// when any write in it fails, so the old rows stay; a commit entry leaves the commit map once its answer
// came.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/base_request.h"
#include "qv_webservice/xms_requests.h"
#include "sync/sync_service.h"
#include "sync/syncable_service_data.h"

class IMessengerDB;

namespace QV_webservice {
class IWebServiceIface9;
}  // namespace QV_webservice

namespace ns_kelu_syncer {

class MarkUnreadSyncService;

// One change as the messaging service takes it.
struct MarkUnreadCommitRecord {
  int32_t operation = 0;                                   // 1 mark, 2 remove the mark, 0 other
  std::vector<std::pair<std::string, std::string>> pairs;  // (session id UTF-8, server time as decimal)
};

// The messenger's sender of commit records.
class MarkUnreadCommitSender {
 public:
  virtual ~MarkUnreadCommitSender() = default;
  // 0 when sent; the request id is then filled.
  virtual int32_t SendMarkUnreadCommit(const MarkUnreadCommitRecord& record, Hux::CStringW& requestId) = 0;
};

class XMS_FetchMarkUnreaded : public QV_webservice::XMS_QueryMarkUnreaded {
 public:
  explicit XMS_FetchMarkUnreaded(MarkUnreadSyncService* service);
  int OnRequestDone() override { return ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

class MarkUnreadServerCommunicator : public ServerComminicator {
 public:
  class ReqFactory {
   public:
    virtual ~ReqFactory() = default;
    virtual QV_webservice::BaseRequest* CreateQueryRequest() = 0;
    virtual void CreateCommitRequest(MarkUnreadCommitRecord& out, const SyncChange& change) = 0;
  };
  struct CommitEntry {
    Hux::CStringW requestId;
    std::vector<MarkUnreadItem> items;
    int32_t operation = 0;  // 1 mark, 2 remove the mark
  };

  explicit MarkUnreadServerCommunicator(ReqFactory* factory) : factory_(factory) {}
  ~MarkUnreadServerCommunicator() override;

  int32_t Fetch() override;
  int32_t CommitChanges(const SyncChangeList&) override { return 0; }
  int32_t CommitChange(const SyncChange& change) override;

  void SetRequestSender(QV_webservice::IWebServiceIface9* sender) { requestSender_ = sender; }
  void SetCommitSender(MarkUnreadCommitSender* sender) { commitSender_ = sender; }
  QV_webservice::IWebServiceIface9* requestSender() const { return requestSender_; }
  // Takes the answered commit's entry out of the map; false when the id is unknown.
  bool TakeCommitEntry(const Hux::CStringW& requestId, CommitEntry& out);
  void ForgetFetch(const Hux::CStringW& requestId) { fetchIds_.erase(requestId); }
  // Withdraws every query on its way.
  void CancelFetches();
  size_t commit_count() const { return commits_.size(); }
  size_t fetch_count() const { return fetchIds_.size(); }

 private:
  ReqFactory* factory_;                                        // not owned
  QV_webservice::IWebServiceIface9* requestSender_ = nullptr;  // not owned
  MarkUnreadCommitSender* commitSender_ = nullptr;             // not owned
  std::map<Hux::CStringW, CommitEntry> commits_;
  std::set<Hux::CStringW> fetchIds_;
};

class MarkUnreadSyncService : public SyncableService, public MarkUnreadServerCommunicator::ReqFactory {
 public:
  using Data = SyncableServiceData<kSyncTypeMarkUnread>;

  class EventListener {
   public:
    virtual ~EventListener() = default;
    virtual void OnMarkUnreadChanged() = 0;
  };

  MarkUnreadSyncService();
  ~MarkUnreadSyncService() override;
  MarkUnreadSyncService(const MarkUnreadSyncService&) = delete;
  MarkUnreadSyncService& operator=(const MarkUnreadSyncService&) = delete;

  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  SyncEntityList& GetSyncItems(SyncEntityList& out, int32_t type) override;
  int32_t MergeAndForward(int32_t type, const SyncEntityList& entities, SyncChangeProcessor* processor) override;
  int32_t OnTimer() override;
  int32_t CommitNow() override;
  void ResetSyncState() override {
    if (data_) data_->ClearState();
  }

  // ReqFactory
  QV_webservice::BaseRequest* CreateQueryRequest() override;
  void CreateCommitRequest(MarkUnreadCommitRecord& out, const SyncChange& change) override;

  void AttachMessengerDatabase();
  void SetRequestSender(QV_webservice::IWebServiceIface9* sender) { communicator_->SetRequestSender(sender); }
  void SetCommitSender(MarkUnreadCommitSender* sender) { communicator_->SetCommitSender(sender); }
  void SetListener(EventListener* listener) { listener_ = listener; }
  // The database is no longer reached until AttachMessengerDatabase; queries on their way are withdrawn.
  void Stop();
  int IsReady() const;
  int OnCommitResponse(const Hux::CStringW& requestId, int32_t result);
  int OnQueryResponse(QV_webservice::XMS_QueryMarkUnreaded* request);

  Data* data() const { return data_.get(); }
  MarkUnreadServerCommunicator* communicator() const { return communicator_.get(); }

 private:
  struct LocalStore {
    IMessengerDB* db = nullptr;  // not owned
  };

  bool EnsureLoaded();
  int32_t CommitStep();
  // Clears the stored list and writes the state and the items, all or nothing.
  void RewriteStore(const std::vector<MarkUnreadItem>& items);

  std::unique_ptr<Data> data_;
  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<MarkUnreadServerCommunicator> communicator_;
  EventListener* listener_ = nullptr;  // not owned
};

}  // namespace ns_kelu_syncer
