/*
 * Keeps a bounded, duplicate-free list of addresses, loaded from the property store by Init and
 * written back by Save. When GetPingPair finds fewer than two addresses and no fetch is pending,
 * it raises a refresh flag; a later OnIdle consumes the flag and asks the sink for a list, and
 * OnListFetched merges the answer through ParseList and AddAddress. OnIdle fetches nothing before
 * Init has set a sink, and Save drops the sink again.
 */
#include "meetings/ping_list_manager.h"

#include <algorithm>

#include "kelu_data/app_prop_data.h"
#include "meetings/ping_list_sink.h"

using Lock = Hux::CCriticalLock;

CKeluPingListManager::CKeluPingListManager(size_t capacity) : capacity_(capacity) {}
CKeluPingListManager::~CKeluPingListManager() = default;

int CKeluPingListManager::GetPingPair(Hux::CStringW& outFirst, Hux::CStringW& outSecond) {
  Lock lock(lock_);
  if (addresses_.size() < 2) {
    if (pendingRequestId_.IsEmpty()) refreshWanted_ = true;
    return 0;
  }
  outFirst = addresses_[0];
  outSecond = addresses_[1];
  return 1;
}

void CKeluPingListManager::RemoveAddress(const Hux::CStringW& address) {
  if (address.IsEmpty()) return;
  Lock lock(lock_);
  auto it = std::find(addresses_.begin(), addresses_.end(), address);
  if (it != addresses_.end()) addresses_.erase(it);
}

void CKeluPingListManager::Init(IKeluPingListSink* sink) {
  sink_ = sink;
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  Hux::CStringW text;
  if (store && store->ReadText(kSettingKey, text, kSettingSection, 0)) ParseList(text);
}

void CKeluPingListManager::Save() {
  sink_ = nullptr;
  Hux::CStringW text;
  {
    Lock lock(lock_);
    // JoinForStore takes the lock again on this thread, so the lock has to be re-entrant.
    text = JoinForStore();
    addresses_.clear();
  }
  if (kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData())
    store->WriteText(kSettingKey, text.GetString(), kSettingSection, 0);
}

bool CKeluPingListManager::IsFetchPending() const {
  Lock lock(lock_);
  return !pendingRequestId_.IsEmpty();
}

void CKeluPingListManager::OnIdle() {
  // TakeRefreshRequest stands last because it clears the flag; when an earlier condition ends the
  // call, the request stays raised for a later idle.
  if (fetchAttempts_ >= kMaxFetchAttempts || IsFetchPending() || !sink_ || !TakeRefreshRequest()) return;
  Hux::CStringW requestId;
  if (sink_->FetchPingList(requestId)) {
    Lock lock(lock_);
    pendingRequestId_ = requestId;
  } else {
    RequestRefresh();
  }
  // Counts sent and unsent tries alike, and a failed or empty answer adds one more, so two sent
  // requests that both fail reach the limit of 4.
  ++fetchAttempts_;
}

void CKeluPingListManager::OnListFetched(const Hux::CStringW& requestId, int failed, const Hux::CStringW& text) {
  {
    Lock lock(lock_);
    // A failure under another id is dropped, while a successful list is merged whatever its id.
    if (requestId == pendingRequestId_)
      pendingRequestId_.Empty();
    else if (failed)
      return;
  }
  if (failed)
    ++fetchAttempts_;
  else
    ParseList(text);
}

void CKeluPingListManager::AddAddress(const Hux::CStringW& address) {
  if (address.IsEmpty()) return;
  Lock lock(lock_);
  if (std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end()) return;
  // The oldest address makes room: with capacity 3, parsing "a;b;c;d" into an empty list leaves b,
  // c and d.
  if (addresses_.size() >= capacity_ && !addresses_.empty()) addresses_.erase(addresses_.begin());
  addresses_.push_back(address);
}

void CKeluPingListManager::ParseList(const Hux::CStringW& text) {
  if (text.IsEmpty()) {
    ++fetchAttempts_;
    return;
  }
  int start = 0;
  while (true) {
    int sep = text.Find(u';', start);
    int end = sep < 0 ? text.GetLength() : sep;
    // The stored form "a;b;" ends in an empty piece, which AddAddress ignores.
    AddAddress(text.Mid(start, end - start));
    if (sep < 0) break;
    start = sep + 1;
  }
}

void CKeluPingListManager::RequestRefresh() {
  Lock lock(lock_);
  refreshWanted_ = true;
}

bool CKeluPingListManager::TakeRefreshRequest() {
  Lock lock(lock_);
  bool wanted = refreshWanted_;
  refreshWanted_ = false;
  return wanted;
}

Hux::CStringW CKeluPingListManager::JoinForStore() const {
  Lock lock(lock_);
  Hux::CStringW text;
  for (const auto& a : addresses_) {
    text += a;
    text += u';';
  }
  return text;
}
