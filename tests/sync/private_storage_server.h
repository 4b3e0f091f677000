#pragma once
// An in-process private storage for the notification tests: each host's runner keeps the requests it is
// handed until the test answers them, and answering applies them to one storage the hosts share, as
// the chat server would (a single store replaces the element; a batch adds, removes or updates entries
// by their "v").

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvx_xmpp/private_store_request.h"

namespace notify_test {

using qvx_xmpp::PSValueMap;

struct StoredElement {
  PSValueMap attributes;
  std::vector<PSValueMap> entries;
};

class PrivateStorage {
 public:
  StoredElement& At(const std::string& nameSpace, const std::string& element, const std::string& key) {
    return elements_[nameSpace + "|" + element + "|" + key];
  }
  std::map<std::string, StoredElement> elements_;
};

class StorageRunner : public qvx_xmpp::PrivateStoreReqRunner {
 public:
  explicit StorageRunner(PrivateStorage& storage) : storage_(storage) {}
  ~StorageRunner() override = default;

  void RunBatchStoreRequest(qvx_xmpp::BatchPSStoreRequest* r) override { Keep("batch-store", r); }
  void RunBatchFetchRequest(qvx_xmpp::BatchPSFetchRequest* r) override { Keep("batch-fetch", r); }
  void RunStoreRequest(qvx_xmpp::PSStoreRequest* r) override { Keep("store " + r->element, r); }
  void RunFetchRequest(qvx_xmpp::PSFetchRequest* r) override { Keep("fetch " + r->element, r); }

  // Answers the oldest waiting request (false when none waits); a non-zero code answers it as failed
  // without touching the storage.
  bool AnswerNext(int32_t resultCode = 0);
  // Answers every waiting request, also those their answers send.
  void AnswerAll() {
    while (AnswerNext()) {
    }
  }
  // Drops the oldest waiting request unanswered, as a lost connection does.
  void DropNext() {
    if (!waiting_.empty()) waiting_.pop_front();
  }
  size_t WaitingCount() const { return waiting_.size(); }
  const qvx_xmpp::PSRequest* Waiting(size_t i) const { return waiting_.at(i).get(); }

  std::vector<std::string> log;

 private:
  void Keep(const std::string& what, qvx_xmpp::PSRequest* r) {
    log.push_back(what);
    waiting_.emplace_back(r);
  }
  void ApplyStore(const qvx_xmpp::PSStoreRequest& store, const std::string& nameSpace, bool batch);

  PrivateStorage& storage_;
  std::deque<std::unique_ptr<qvx_xmpp::PSRequest>> waiting_;
};

}  // namespace notify_test
