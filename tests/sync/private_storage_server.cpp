/*
 * Answers the requests a runner has queued, oldest first, against the storage it shares with the
 * other hosts. AnswerNext takes the front request off the queue, stamps the result code and, on
 * success, copies stored data into a fetch or hands stores to ApplyStore. Completion comes last,
 * once queue and storage are settled, so whatever it queues sees the new state.
 */
#include "private_storage_server.h"

#include <algorithm>

namespace notify_test {

namespace {

std::string V(const PSValueMap& entry) {
  auto it = entry.find("v");
  return it == entry.end() ? std::string() : it->second;
}

}  // namespace

void StorageRunner::ApplyStore(const qvx_xmpp::PSStoreRequest& store, const std::string& nameSpace, bool batch) {
  StoredElement& element = storage_.At(nameSpace, store.element, store.key);
  if (!batch) {
    element.attributes = store.elementValues;
    element.entries = store.entries;
    return;
  }
  for (const PSValueMap& entry : store.entries) {
    // Entries without a "v" compare as the empty string, so two such entries match each other.
    auto same = [&entry](const PSValueMap& e) { return V(e) == V(entry); };
    auto it = std::find_if(element.entries.begin(), element.entries.end(), same);
    if (store.operationText == "remove") {
      if (it != element.entries.end()) element.entries.erase(it);
    } else if (it != element.entries.end()) {
      *it = entry;
    } else {
      element.entries.push_back(entry);
    }
  }
}

bool StorageRunner::AnswerNext(int32_t resultCode) {
  if (waiting_.empty()) return false;
  // Released before the pop, which would otherwise delete the request along with its queue slot.
  qvx_xmpp::PSRequest* request = waiting_.front().release();
  waiting_.pop_front();
  request->resultCode = resultCode;
  if (resultCode == 0) {
    switch (request->kind) {
      case qvx_xmpp::kPSKindFetch: {
        auto* fetch = static_cast<qvx_xmpp::PSFetchRequest*>(request);
        // At creates a missing element, so fetching a key without data succeeds with empty
        // results.
        const StoredElement& element = storage_.At(fetch->nameSpace, fetch->element, fetch->key);
        fetch->elementValues = element.attributes;
        fetch->results = element.entries;
        break;
      }
      case qvx_xmpp::kPSKindStore: {
        auto* store = static_cast<qvx_xmpp::PSStoreRequest*>(request);
        ApplyStore(*store, store->nameSpace, false);
        break;
      }
      case qvx_xmpp::kPSKindBatchStore: {
        auto* batch = static_cast<qvx_xmpp::BatchPSStoreRequest*>(request);
        for (const qvx_xmpp::PSStoreRequest* inner : batch->requests) ApplyStore(*inner, batch->nameSpace, true);
        break;
      }
      default:
        break;
    }
  }
  // The completion owns the request from here on.
  request->OnComplete();
  return true;
}

}  // namespace notify_test
