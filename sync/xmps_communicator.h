#pragma once
// The server communicator of every private-store service: asks the service (its request factory) for
// the request that fits and hands it to the XMPP session's runner.

#include <cstdint>
#include <string>

#include "sync/sync_service.h"

namespace qvx_xmpp {
class PrivateStoreReqRunner;
class PSFetchRequest;
class PSStoreRequest;
class BatchPSFetchRequest;
class BatchPSStoreRequest;
}  // namespace qvx_xmpp

namespace ns_kelu_syncer {

// Store operation code and text of a change operation (0 and "" for any other operation).
int32_t PSStoreCodeOf(int32_t changeOperation);
std::string PSStoreTextOf(int32_t changeOperation);
// The change operation a store answer stands for; 0 (matching no pending list) for unknown codes.
int32_t ChangeOperationOfPSStoreCode(int32_t storeCode);

// What every builder writes: the triple's namespace, element and key in UTF-8; a store request also
// the code and text of the change operation and the entry values of each record in order.
void FillPSFetchRequest(qvx_xmpp::PSFetchRequest& request, const PSKeyTriple& triple);
void FillPSStoreRequest(qvx_xmpp::PSStoreRequest& request, const PSKeyTriple& triple, int32_t changeOperation,
                        const std::vector<SyncRecord>& records);

class XMPSCommunicator : public ServerComminicator {
 public:
  // Implemented by each private-store service. Every builder answers a new request that belongs to
  // whoever runs it, or null when it builds nothing.
  class ReqFactory {
   public:
    virtual ~ReqFactory() = default;                                                                // 0
    virtual bool IsHybrid() = 0;                                                                    // 1
    virtual qvx_xmpp::PSFetchRequest* CreateFetchRequest() = 0;                                     // 2
    virtual qvx_xmpp::BatchPSStoreRequest* CreateStoreRequestList(const SyncChangeList& changes) = 0;  // 3
    virtual qvx_xmpp::PSStoreRequest* CreateStoreRequest(const SyncChange& change) = 0;             // 4
    virtual qvx_xmpp::BatchPSFetchRequest* CreateHybridFetchRequest() = 0;                          // 5
    virtual qvx_xmpp::BatchPSStoreRequest* CreateHybridStoreRequestList(const SyncChangeList& changes) = 0;  // 6
    virtual qvx_xmpp::BatchPSStoreRequest* CreateHybridStoreRequest(const SyncChange& change) = 0;  // 7
  };

  explicit XMPSCommunicator(ReqFactory* factory) : factory_(factory) {}

  void SetRequestRunner(qvx_xmpp::PrivateStoreReqRunner* runner) { runner_ = runner; }
  qvx_xmpp::PrivateStoreReqRunner* runner() const { return runner_; }

  int32_t Fetch() override;
  int32_t CommitChanges(const SyncChangeList& changes) override;
  int32_t CommitChange(const SyncChange& change) override;

 private:
  qvx_xmpp::PrivateStoreReqRunner* runner_ = nullptr;  // the XMPP session; not owned
  ReqFactory* factory_;                                 // the owning service; not owned
};

}  // namespace ns_kelu_syncer
