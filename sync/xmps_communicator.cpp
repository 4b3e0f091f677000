/*
 * Sends fetches and commits to the server by asking the factory for a request and handing it to
 * the runner. A hybrid factory supplies the batch form for a fetch and for a single change, while
 * a list of changes goes out as a batch either way. The free functions translate change operations
 * to store codes and back, and copy keys and records into requests.
 */
#include "sync/xmps_communicator.h"

#include "hux/string_convert.h"
#include "qvx_xmpp/private_store_request.h"

namespace ns_kelu_syncer {

int32_t PSStoreCodeOf(int32_t changeOperation) {
  switch (changeOperation) {
    case kSyncOpAdd:
      return qvx_xmpp::kPSStoreAdd;
    case kSyncOpUpdate:
      return qvx_xmpp::kPSStoreUpdate;
    case kSyncOpDelete:
      return qvx_xmpp::kPSStoreRemove;
    default:
      return 0;
  }
}

std::string PSStoreTextOf(int32_t changeOperation) {
  switch (changeOperation) {
    case kSyncOpAdd:
      return "add";
    case kSyncOpUpdate:
      return "update";
    case kSyncOpDelete:
      return "remove";
    default:
      return std::string();
  }
}

int32_t ChangeOperationOfPSStoreCode(int32_t storeCode) {
  switch (storeCode) {
    // A plain 1 in an answer also reads as an add. PSStoreCodeOf never produces it, so the two
    // mappings are not exact inverses.
    case 1:
    case qvx_xmpp::kPSStoreAdd:
      return kSyncOpAdd;
    case qvx_xmpp::kPSStoreRemove:
      return kSyncOpDelete;
    case qvx_xmpp::kPSStoreUpdate:
      return kSyncOpUpdate;
    default:
      return 0;
  }
}

void FillPSFetchRequest(qvx_xmpp::PSFetchRequest& request, const PSKeyTriple& triple) {
  request.nameSpace = Hux::Utf16ToUtf8(triple.nameSpace.view());
  request.element = Hux::Utf16ToUtf8(triple.element.view());
  request.key = Hux::Utf16ToUtf8(triple.key.view());
}

void FillPSStoreRequest(qvx_xmpp::PSStoreRequest& request, const PSKeyTriple& triple, int32_t changeOperation,
                        const std::vector<SyncRecord>& records) {
  request.nameSpace = Hux::Utf16ToUtf8(triple.nameSpace.view());
  request.element = Hux::Utf16ToUtf8(triple.element.view());
  request.key = Hux::Utf16ToUtf8(triple.key.view());
  request.operationCode = PSStoreCodeOf(changeOperation);
  request.operationText = PSStoreTextOf(changeOperation);
  // Entries are appended without clearing, so filling the same request twice would carry every
  // record twice.
  for (const SyncRecord& record : records) request.entries.push_back(record.entryValues);
}

int32_t XMPSCommunicator::Fetch() {
  // The runner is null until SetRequestRunner is called; until then the fetch and both commit
  // methods answer 0 without building a request.
  if (!runner_ || !factory_) return 0;
  if (factory_->IsHybrid()) {
    qvx_xmpp::BatchPSFetchRequest* request = factory_->CreateHybridFetchRequest();
    if (!request) return 0;
    runner_->RunBatchFetchRequest(request);
    return 1;
  }
  qvx_xmpp::PSFetchRequest* request = factory_->CreateFetchRequest();
  if (!request) return 0;
  runner_->RunFetchRequest(request);
  return 1;
}

int32_t XMPSCommunicator::CommitChanges(const SyncChangeList& changes) {
  if (!runner_ || !factory_) return 0;
  // Tested after the runner and factory, so an empty list still answers 0 while either is missing.
  if (changes.empty()) return 1;
  qvx_xmpp::BatchPSStoreRequest* request =
      factory_->IsHybrid() ? factory_->CreateHybridStoreRequestList(changes) : factory_->CreateStoreRequestList(changes);
  if (!request) return 0;
  runner_->RunBatchStoreRequest(request);
  return 1;
}

int32_t XMPSCommunicator::CommitChange(const SyncChange& change) {
  if (!runner_ || !factory_) return 0;
  if (factory_->IsHybrid()) {
    qvx_xmpp::BatchPSStoreRequest* request = factory_->CreateHybridStoreRequest(change);
    if (!request) return 0;
    runner_->RunBatchStoreRequest(request);
    return 1;
  }
  qvx_xmpp::PSStoreRequest* request = factory_->CreateStoreRequest(change);
  if (!request) return 0;
  runner_->RunStoreRequest(request);
  return 1;
}

}  // namespace ns_kelu_syncer
