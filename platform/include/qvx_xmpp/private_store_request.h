#pragma once
// Private-storage request records as the XMPP client takes them, the holder through which a completed
// request reaches the object that made it, and the runner that carries requests to the XMPP session.
// Field order and kinds are the client's interface; all 8-bit texts and maps are UTF-8.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

namespace qvx_xmpp {

using PSValueMap = std::map<std::string, std::string>;

// Request kinds.
constexpr int32_t kPSKindFetch = 1;
constexpr int32_t kPSKindStore = 2;
constexpr int32_t kPSKindBatchFetch = 3;
constexpr int32_t kPSKindBatchStore = 4;

// Store operation codes.
constexpr int32_t kPSStoreAdd = 2;
constexpr int32_t kPSStoreRemove = 3;
constexpr int32_t kPSStoreUpdate = 4;

class HUX_API PSRequest {
 public:
  explicit PSRequest(int32_t kind) : kind(kind) {}
  virtual ~PSRequest() = default;  // 0
  // Runs once when the answer is in (fetched values or a result code are already stored).
  virtual int OnComplete() = 0;  // 1

  Hux::CStringW requestId;  // written by the runner: the id the client sent the request under
  int32_t kind;
  int32_t resultCode = 0;  // 0 success
  std::string nameSpace;   // namespace of the private-storage query

 protected:
  PSRequest(const PSRequest&) = default;
  PSRequest& operator=(const PSRequest&) = default;
};

class HUX_API PSFetchRequest : public PSRequest {
 public:
  PSFetchRequest() : PSRequest(kPSKindFetch) {}
  int OnComplete() override { return 0; }

  std::vector<PSValueMap> results;  // entry values of every fetched entry, in order
  PSValueMap elementValues;         // values of the (last) fetched element itself
  std::string element;
  std::string key;  // the stored element's namespace
};

class HUX_API PSStoreRequest : public PSRequest {
 public:
  PSStoreRequest() : PSRequest(kPSKindStore) {}
  int OnComplete() override { return 0; }

  int32_t operationCode = 0;
  std::string operationText;
  int32_t flag = 1;
  std::string element;
  std::string key;
  PSValueMap elementValues;
  std::vector<PSValueMap> entries;
};

// A batch owns its inner requests; it completes once for all of them.
class HUX_API BatchPSFetchRequest : public PSRequest {
 public:
  BatchPSFetchRequest() : PSRequest(kPSKindBatchFetch) {}
  ~BatchPSFetchRequest() override {
    for (PSFetchRequest* r : requests) delete r;
    requests.clear();
  }
  BatchPSFetchRequest(const BatchPSFetchRequest&) = delete;
  BatchPSFetchRequest& operator=(const BatchPSFetchRequest&) = delete;

  std::vector<PSFetchRequest*> requests;
};

class HUX_API BatchPSStoreRequest : public PSRequest {
 public:
  BatchPSStoreRequest() : PSRequest(kPSKindBatchStore) {}
  ~BatchPSStoreRequest() override {
    for (PSStoreRequest* r : requests) delete r;
    requests.clear();
  }
  BatchPSStoreRequest(const BatchPSStoreRequest&) = delete;
  BatchPSStoreRequest& operator=(const BatchPSStoreRequest&) = delete;

  std::vector<PSStoreRequest*> requests;
};

// Turns a request's completion into a call of a member operation of its owner. It never owns either;
// the owner must outlive every request it bound.
template <typename Owner, typename Request>
class HandleCallBack {
 public:
  using Handler = int (Owner::*)(Request*);

  void Bind(Owner* owner, Handler handler) {
    owner_ = owner;
    handler_ = handler;
  }
  void Reset() {
    owner_ = nullptr;
    handler_ = nullptr;
  }
  // An unbound holder calls nothing; its nonzero answer means nothing.
  int Invoke(Request* request) {
    if (!owner_ || !handler_) return 1;
    return (owner_->*handler_)(request);
  }

 private:
  Owner* owner_ = nullptr;
  Handler handler_ = nullptr;
};

// A request of kind Base whose completion goes to a member operation of Owner; that operation owns
// the request from then on and deletes it.
template <typename Base, typename Owner>
class MyPSRequest : public Base, public HandleCallBack<Owner, PSRequest> {
 public:
  MyPSRequest(Owner* owner, typename HandleCallBack<Owner, PSRequest>::Handler handler) {
    this->Reset();
    this->Bind(owner, handler);
  }
  int OnComplete() override { return this->Invoke(this); }
};

// The XMPP session's entry for private-storage requests. Running a request hands it over: the runner
// keeps it under the client's request id until the answer and then runs its completion; a request it
// cannot keep (no client, an empty or already pending id) it deletes at once without completion.
// Never delete a runner through this interface: it is the whole session.
class HUX_API PrivateStoreReqRunner {
 protected:
  virtual ~PrivateStoreReqRunner() = default;  // 0

 public:
  virtual void RunBatchStoreRequest(BatchPSStoreRequest* request) = 0;  // 1
  virtual void RunBatchFetchRequest(BatchPSFetchRequest* request) = 0;  // 2
  virtual void RunStoreRequest(PSStoreRequest* request) = 0;            // 3
  virtual void RunFetchRequest(PSFetchRequest* request) = 0;            // 4
};

}  // namespace qvx_xmpp
