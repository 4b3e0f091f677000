#include "sync/xmps_communicator.h"

#include <gtest/gtest.h>

#include <memory>

#include "qvx_xmpp/private_store_request.h"

namespace {

using namespace ns_kelu_syncer;
using namespace qvx_xmpp;

// Keeps what it is handed, in order, as the XMPP session would until the answers come.
class RecordingRunner : public PrivateStoreReqRunner {
 public:
  ~RecordingRunner() override = default;
  void RunBatchStoreRequest(BatchPSStoreRequest* r) override { Keep("batch-store", r); }
  void RunBatchFetchRequest(BatchPSFetchRequest* r) override { Keep("batch-fetch", r); }
  void RunStoreRequest(PSStoreRequest* r) override { Keep("store", r); }
  void RunFetchRequest(PSFetchRequest* r) override { Keep("fetch", r); }

  std::vector<std::string> log;
  // Takes ownership of the requests, so those the communicator sends are freed together with the
  // runner.
  std::vector<std::unique_ptr<PSRequest>> kept;

 private:
  void Keep(const char* what, PSRequest* r) {
    log.push_back(what);
    kept.emplace_back(r);
  }
};

// The batch kinds leave their completion to the service's subclasses.
struct StoreBatch : BatchPSStoreRequest {
  int OnComplete() override { return 0; }
};
struct FetchBatch : BatchPSFetchRequest {
  int OnComplete() override { return 0; }
};

// Builds empty requests under two switches: hybrid selects which builders the communicator asks,
// and clearing build makes them return null. The hybrid list builder returns null either way,
// which gives the test a path where one builder of a family is absent.
class Factory : public XMPSCommunicator::ReqFactory {
 public:
  bool IsHybrid() override { return hybrid; }
  PSFetchRequest* CreateFetchRequest() override { return build ? new PSFetchRequest : nullptr; }
  BatchPSStoreRequest* CreateStoreRequestList(const SyncChangeList&) override {
    return build ? new StoreBatch : nullptr;
  }
  PSStoreRequest* CreateStoreRequest(const SyncChange&) override { return build ? new PSStoreRequest : nullptr; }
  BatchPSFetchRequest* CreateHybridFetchRequest() override { return build ? new FetchBatch : nullptr; }
  BatchPSStoreRequest* CreateHybridStoreRequestList(const SyncChangeList&) override { return nullptr; }
  BatchPSStoreRequest* CreateHybridStoreRequest(const SyncChange&) override {
    return build ? new StoreBatch : nullptr;
  }
  bool hybrid = false;
  bool build = true;
};

TEST(XMPSCommunicatorTest, EachBuilderGoesToItsRunnerOperation) {
  Factory factory;
  RecordingRunner runner;
  XMPSCommunicator c(&factory);
  // An empty holder is enough here, because the factory ignores the changes it is given.
  const SyncChange change(kSyncOpAdd, SyncEntityHolder());
  EXPECT_EQ(c.Fetch(), 0);  // no runner yet
  EXPECT_EQ(c.CommitChanges({change}), 0);
  EXPECT_EQ(c.CommitChange(change), 0);
  c.SetRequestRunner(&runner);

  // An empty list counts as success and sends nothing, so the log stays empty.
  EXPECT_EQ(c.CommitChanges({}), 1);
  EXPECT_TRUE(runner.log.empty());
  EXPECT_EQ(c.Fetch(), 1);
  EXPECT_EQ(c.CommitChange(change), 1);
  EXPECT_EQ(c.CommitChanges({change}), 1);
  factory.hybrid = true;
  EXPECT_EQ(c.Fetch(), 1);
  EXPECT_EQ(c.CommitChange(change), 1);
  EXPECT_EQ(c.CommitChanges({change}), 0);  // no hybrid list builder
  // In hybrid mode a single change travels as a batch, hence the last entry. The empty list and
  // the refused hybrid list left no trace.
  EXPECT_EQ(runner.log,
            (std::vector<std::string>{"fetch", "store", "batch-store", "batch-fetch", "batch-store"}));

  // With null from the builders the calls report 0 and hand nothing to the runner, so the log
  // stays at five entries.
  factory.build = false;
  factory.hybrid = false;
  EXPECT_EQ(c.Fetch(), 0);
  EXPECT_EQ(c.CommitChange(change), 0);
  EXPECT_EQ(c.CommitChanges({change}), 0);
  EXPECT_EQ(runner.log.size(), 5u);

  XMPSCommunicator orphan(nullptr);
  orphan.SetRequestRunner(&runner);
  EXPECT_EQ(orphan.Fetch(), 0);
  // Without a factory even an empty list gives 0, although the same call gave 1 above: the missing
  // factory takes precedence.
  EXPECT_EQ(orphan.CommitChanges({}), 0);
}

TEST(XMPSCommunicatorTest, StoreCodesBothWays) {
  struct Case {
    int32_t operation;
    int32_t code;
    const char* text;
  };
  // An operation outside the three known ones, such as 9, maps to code 0 and empty text.
  for (const Case& c : {Case{kSyncOpAdd, 2, "add"}, Case{kSyncOpUpdate, 4, "update"},
                        Case{kSyncOpDelete, 3, "remove"}, Case{9, 0, ""}}) {
    EXPECT_EQ(PSStoreCodeOf(c.operation), c.code);
    EXPECT_EQ(PSStoreTextOf(c.operation), c.text);
  }
  // Reading back is not a plain inverse: an add is written as 2, but both 1 and 2 are read as an
  // add. Codes outside 1 to 4 give 0.
  const int32_t back[][2] = {{1, kSyncOpAdd}, {2, kSyncOpAdd}, {3, kSyncOpDelete}, {4, kSyncOpUpdate}, {0, 0}, {5, 0}};
  for (const auto& b : back) EXPECT_EQ(ChangeOperationOfPSStoreCode(b[0]), b[1]) << b[0];
}

TEST(PSRequestTest, BuildersFillExactFields) {
  PSStoreRequest fresh;
  EXPECT_EQ(fresh.kind, kPSKindStore);
  EXPECT_EQ(fresh.operationCode, 0);
  EXPECT_TRUE(fresh.operationText.empty());
  EXPECT_EQ(fresh.flag, 1);
  EXPECT_EQ(fresh.resultCode, 0);
  EXPECT_TRUE(fresh.elementValues.empty() && fresh.entries.empty() && fresh.requestId.IsEmpty());

  PSFetchRequest fetch;
  FillPSFetchRequest(fetch, GetPSKeyInCall());
  EXPECT_EQ(fetch.kind, kPSKindFetch);
  EXPECT_EQ(fetch.nameSpace, "jabber:iq:private");
  EXPECT_EQ(fetch.element, "in_call");
  EXPECT_EQ(fetch.key, "kelu:notify:incall");

  SyncRecord a, b;
  a.entryValues = {{"v", "r1@x"}};
  b.entryValues = {{"v", "r\xC3\xA9@x"}, {"type", "none"}};
  PSStoreRequest store;
  FillPSStoreRequest(store, GetPSKeyMucNotify(), kSyncOpDelete, {a, b});
  EXPECT_EQ(store.nameSpace, "kelu:iq:notify");
  EXPECT_EQ(store.element, "mucnotify");
  EXPECT_EQ(store.key, "kelu:notify:mucnotify");
  EXPECT_EQ(store.operationCode, 3);
  EXPECT_EQ(store.operationText, "remove");
  EXPECT_EQ(store.entries, (std::vector<PSValueMap>{a.entryValues, b.entryValues}));
  // Filling leaves the default flag of a fresh request in place.
  EXPECT_EQ(store.flag, 1);
}

// Plays the service that receives replies. OnReply takes over the request and deletes it, so the
// result code has to be read first. The return value 7 lets the test tell a forwarded completion
// from one that found no owner.
class Owner {
 public:
  int OnReply(PSRequest* r) {
    ++replies;
    lastCode = r->resultCode;
    delete r;
    return 7;
  }
  int replies = 0;
  int lastCode = -1;
};

TEST(PSRequestTest, CompletionReachesTheBoundOwnerOnly) {
  Owner owner;
  // Allocated with new because OnReply deletes it; r must not be used after OnComplete.
  auto* r = new MyPSRequest<PSFetchRequest, Owner>(&owner, &Owner::OnReply);
  r->resultCode = 503;
  EXPECT_EQ(r->OnComplete(), 7);  // the owner deleted it
  EXPECT_EQ(owner.replies, 1);
  EXPECT_EQ(owner.lastCode, 503);

  // These three can live on the stack because their completions stop before OnReply, whose delete
  // would be invalid for them. A missing owner, a missing handler and a reset binding all give a
  // non-zero result, and the reply count stays at 1.
  MyPSRequest<PSStoreRequest, Owner> unowned(nullptr, &Owner::OnReply);
  EXPECT_NE(unowned.OnComplete(), 0);
  MyPSRequest<PSStoreRequest, Owner> noHandler(&owner, nullptr);
  EXPECT_NE(noHandler.OnComplete(), 0);
  MyPSRequest<PSStoreRequest, Owner> reset(&owner, &Owner::OnReply);
  reset.Reset();
  EXPECT_NE(reset.OnComplete(), 0);
  EXPECT_EQ(owner.replies, 1);

  // A batch owns its inner requests (ASan reports a leak otherwise).
  StoreBatch batch;
  // The null in the middle shows that cleaning up a batch tolerates empty slots.
  batch.requests = {new PSStoreRequest, nullptr, new PSStoreRequest};
}

}  // namespace
