// Private storage: requests the sync services hand over through the runner, completed when the server
// answers, and the messenger's own stores and fetches with their retry queue.

#include "chat_transport/mm_xmpp_wrapper.h"

namespace ns_kelu_messager {

// Two separate kinds of traffic meet here. Requests given to the Run methods belong to the wrapper
// from that call on; the client names each with an id, and pendingPS_ owns them under it until
// OnPrivateStoreFetched or OnPrivateStoreResult takes them out and completes them.
// StorePrivateValue and FetchPrivateValues use no request object: they leave an entry in
// retryQueue_, which OnPrivateStoreAnswered removes by id. Clearing the pending map frees what
// still waits without completing it.
void CKeluMMXmppWrapper::AddPendingPS(qvx_xmpp::PSRequest* request, const Hux::CStringW& id) {
  request->requestId = id;
  // A request that cannot be kept under its id is never answered: free it now.
  if (id.IsEmpty() || pendingPS_.count(id)) {
    delete request;
    return;
  }
  pendingPS_.emplace(id, std::unique_ptr<qvx_xmpp::PSRequest>(request));
}

// Null means the id is unknown or was already answered. The entry leaves the map here, so a second
// answer with the same id finds nothing.
std::unique_ptr<qvx_xmpp::PSRequest> CKeluMMXmppWrapper::TakePendingPS(const Hux::CStringW& id) {
  auto it = pendingPS_.find(id);
  if (it == pendingPS_.end()) return nullptr;
  std::unique_ptr<qvx_xmpp::PSRequest> request = std::move(it->second);
  pendingPS_.erase(it);
  return request;
}

void CKeluMMXmppWrapper::ClearPendingPrivateStore() { pendingPS_.clear(); }

void CKeluMMXmppWrapper::DropPendingPrivateStoreRequests() { ClearPendingPrivateStore(); }

void CKeluMMXmppWrapper::RunBatchStoreRequest(qvx_xmpp::BatchPSStoreRequest* request) {
  if (!request) return;
  if (!client_) {
    delete request;
    return;
  }
  Hux::CStringW id;
  client_->RunBatchPSStore(request, &id);
  // The id is still empty if the client did not set one, and AddPendingPS then deletes the
  // request, so it must not be touched after this call.
  AddPendingPS(request, id);
}

void CKeluMMXmppWrapper::RunBatchFetchRequest(qvx_xmpp::BatchPSFetchRequest* request) {
  if (!request) return;
  if (!client_) {
    delete request;
    return;
  }
  Hux::CStringW id;
  client_->RunBatchPSFetch(request, &id);
  AddPendingPS(request, id);
}

void CKeluMMXmppWrapper::RunStoreRequest(qvx_xmpp::PSStoreRequest* request) {
  if (!request) return;
  if (!client_) {
    delete request;
    return;
  }
  Hux::CStringW id;
  client_->RunPSStore(request, &id);
  AddPendingPS(request, id);
}

void CKeluMMXmppWrapper::RunFetchRequest(qvx_xmpp::PSFetchRequest* request) {
  if (!request) return;
  if (!client_) {
    delete request;
    return;
  }
  Hux::CStringW id;
  client_->RunPSFetch(request, &id);
  AddPendingPS(request, id);
}

int32_t CKeluMMXmppWrapper::OnPrivateStoreAnswered(const Hux::CStringW& requestId) {
  if (retryQueue_) retryQueue_->RemoveAnswered(requestId);
  return 0;
}

int32_t CKeluMMXmppWrapper::OnPrivateStoreFetched(const Hux::CStringW& requestId,
                                                  const qvx_xmpp::PrivateStoreFetchResult& fetched) {
  std::unique_ptr<qvx_xmpp::PSRequest> request = TakePendingPS(requestId);
  if (!request) return 0;
  if (request->kind == qvx_xmpp::kPSKindFetch) {
    auto* fetch = static_cast<qvx_xmpp::PSFetchRequest*>(request.get());
    fetch->results.clear();
    for (const qvx_xmpp::PrivateStoreFetchedGroup& group : fetched.groups) {
      fetch->results.insert(fetch->results.end(), group.items.begin(), group.items.end());
      fetch->elementValues = group.values;
    }
  } else if (request->kind != qvx_xmpp::kPSKindBatchFetch) {
    // A batch fetch completes without results being copied in here. A request of another kind has
    // already left the map and is freed on this return, without OnComplete.
    return 0;
  }
  // The completion owns the request from here on.
  request.release()->OnComplete();
  return 0;
}

int32_t CKeluMMXmppWrapper::OnPrivateStoreResult(const Hux::CStringW& requestId, int32_t resultCode) {
  std::unique_ptr<qvx_xmpp::PSRequest> request = TakePendingPS(requestId);
  if (!request) return 0;
  // Set before OnComplete, which takes the request over; nothing may be written to it afterwards.
  request->resultCode = resultCode;
  request.release()->OnComplete();
  return 0;
}

bool CKeluMMXmppWrapper::StorePrivateValue(const Hux::CStringW& key, const Hux::CStringW& value) {
  if (key.IsEmpty() || value.IsEmpty() || !client_) return false;
  PrivateStoreRetryEntry entry;
  entry.kind = PrivateStoreRetryEntry::kStore;
  entry.key = key;
  entry.values = {value};
  // The entry is queued only after the client accepts it, because this call fills in the requestId
  // by which OnPrivateStoreAnswered later finds it.
  if (client_->StorePrivate(key, entry.values, &entry.requestId) != 0) return false;
  retryQueue_->Add(entry);
  return true;
}

bool CKeluMMXmppWrapper::FetchPrivateValues(const Hux::CStringW& key, const std::vector<Hux::CStringW>& names,
                                            int32_t count) {
  if (key.IsEmpty() || names.empty() || !client_) return false;
  PrivateStoreRetryEntry entry;
  entry.kind = PrivateStoreRetryEntry::kFetch;
  entry.key = key;
  entry.values = names;
  entry.count = count;
  if (client_->FetchPrivate(key, names, count, &entry.requestId) != 0) return false;
  retryQueue_->Add(entry);
  return true;
}

}  // namespace ns_kelu_messager
