#pragma once
// A sync service's state: when to fetch and when to commit (with growing waits), the snapshot of the
// server's items and the local changes the server has not confirmed, and how server answers fold into
// both. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hux/time.h"
#include "sync/sync_backoff_table.h"
#include "sync/sync_entity.h"
#include "sync/sync_types.h"

namespace ns_kelu_syncer {

class SyncableServiceDataBase {
 public:
  virtual ~SyncableServiceDataBase() = default;
  virtual void GetSnapshot(SyncEntityHolder& out) = 0;
  virtual void Reset() = 0;
  virtual bool ShouldFetch(Hux::Time now) = 0;
  virtual bool ShouldCommit(Hux::Time now) = 0;
  virtual bool CanFetch() { return state_ == kSyncStateNew || state_ == kSyncStateChangedBeforeFetch; }
  virtual bool HasUncommittedChanges() { return state_ == kSyncStatePending; }
  // `changed` is written only when the result was folded in and the state is settled.
  virtual void OnFetchResult(int failed, const SyncEntityHolder& entity, bool& changed) = 0;
  virtual void OnCommitResult(int failed, const SyncChangeList& changes, bool& changed) = 0;
  virtual void ClearState() { state_ = kSyncStateNew; }
  virtual void OnLocalChange() = 0;

  int32_t state() const { return state_; }

 protected:
  // Once every pending change is confirmed: in step, unless a local change came after the last commit.
  void SettleAfterCommit(Hux::Time lastLocalChange, Hux::Time lastCommit, bool& changed) {
    const int32_t old = state_;
    if (state_ == kSyncStateNew || state_ == kSyncStateInStep) {
      state_ = kSyncStateInStep;
    } else if (state_ == kSyncStatePending) {
      const bool changedSinceCommit =
          !lastLocalChange.is_null() && !lastCommit.is_null() && lastLocalChange > lastCommit;
      if (!changedSinceCommit) state_ = kSyncStateInStep;
    }
    changed = state_ != old;
  }

  int32_t state_ = kSyncStateNew;
};

// How items of each list-keeping type are told apart and which are acceptable.
template <int32_t Type>
struct SyncItemTraits;
template <>
struct SyncItemTraits<kSyncTypeCallHistory> {
  using Key = Hux::CStringW;
  static const Key& Identity(const CallHistoryRecord& r) { return r.callId; }
  static bool IsValid(const CallHistoryRecord& r) { return !r.callId.IsEmpty(); }
};
template <>
struct SyncItemTraits<kSyncTypeMarkUnread> {
  using Key = int64_t;
  static Key Identity(const MarkUnreadItem& i) { return i.serverTime; }
  static bool IsValid(const MarkUnreadItem& i) { return !i.sessionId.IsEmpty() && i.serverTime != 0; }
};
template <>
struct SyncItemTraits<kSyncTypeMucNotify> {
  using Key = std::string;
  static Key Identity(const SyncRecord& r) {
    auto it = r.entryValues.find("v");
    return it == r.entryValues.end() ? std::string() : it->second;
  }
  static bool IsValid(const SyncRecord& r) { return r.triple.IsValid(); }
};

template <int32_t Type>
class SyncableServiceData : public SyncableServiceDataBase {
 public:
  static constexpr int32_t kType = Type;
  using Item = SyncItem<Type>;
  using Traits = SyncItemTraits<Type>;
  using Key = typename Traits::Key;
  static constexpr bool kHasUpdates = Type != kSyncTypeMarkUnread;

  void GetSnapshot(SyncEntityHolder& out) override { out = MakeSyncEntity<Type>(snapshot_); }

  // Pending updates, times, loaded flag and waits stay.
  void Reset() override {
    snapshot_.clear();
    pendingAdds_.clear();
    pendingDeletes_.clear();
    state_ = kSyncStateNew;
  }

  bool ShouldFetch(Hux::Time now) override {
    if (!CanFetch()) return false;
    return Due(now, lastFetch_, SyncBackoffTable::kFetch);
  }

  bool ShouldCommit(Hux::Time now) override {
    if (state_ != kSyncStatePending) return false;
    return Due(now, lastCommit_, SyncBackoffTable::kCommit);
  }

  void OnLocalChange() override {
    lastLocalChange_ = Hux::Time::Now();
    if (state_ == kSyncStateNew) state_ = kSyncStateChangedBeforeFetch;
    if (state_ == kSyncStateInStep) state_ = kSyncStatePending;
  }

  void OnFetchResult(int failed, const SyncEntityHolder& entity, bool& changed) override {
    if (failed) return;
    backoff_.ResetWait(SyncBackoffTable::kFetch);
    const int32_t old = state_;
    if (state_ == kSyncStateNew || state_ == kSyncStateInStep) {
      ExtractSyncItems<Type>(entity, snapshot_);
      state_ = kSyncStateInStep;
    } else if (state_ == kSyncStatePending || state_ == kSyncStateChangedBeforeFetch) {
      std::vector<Item> fetched;
      ExtractSyncItems<Type>(entity, fetched);
      MergeFetchedItems(fetched);
      state_ = kSyncStatePending;
    }
    loaded_ = 1;
    changed = state_ != old;
  }

  void OnCommitResult(int failed, const SyncChangeList& changes, bool& changed) override {
    if (failed) {
      state_ = kSyncStatePending;
      return;
    }
    backoff_.ResetWait(SyncBackoffTable::kCommit);
    if (changes.empty()) return;
    for (const SyncChange& change : changes) {
      std::vector<Item> items;
      ExtractSyncItems<Type>(change.entity, items);
      std::vector<Item>* pending = nullptr;
      if (change.operation == kSyncOpAdd) pending = &pendingAdds_;
      if (change.operation == kSyncOpDelete) pending = &pendingDeletes_;
      if constexpr (kHasUpdates) {
        if (change.operation == kSyncOpUpdate) pending = &pendingUpdates_;
      }
      if (!pending) continue;
      // A confirmed update settles only the content it carried; a newer pending one still waits.
      const bool exact = change.operation == kSyncOpUpdate;
      for (const Item& item : items) exact ? EraseEqual(*pending, item) : EraseFirst(*pending, Traits::Identity(item));
    }
    if (HasPendingChanges()) return;
    this->SettleAfterCommit(lastLocalChange_, lastCommit_, changed);
  }

  // Local changes.
  bool AddItem(const Item& item) {
    if (!Traits::IsValid(item) || Contains(snapshot_, Traits::Identity(item)) ||
        Contains(pendingAdds_, Traits::Identity(item)))
      return false;
    snapshot_.push_back(item);
    pendingAdds_.push_back(item);
    OnLocalChange();
    return true;
  }
  bool DeleteItem(const Item& item) {
    if (!Traits::IsValid(item) || !EraseFirst(snapshot_, Traits::Identity(item))) return false;
    if (!Contains(pendingDeletes_, Traits::Identity(item))) pendingDeletes_.push_back(item);
    OnLocalChange();
    return true;
  }
  // An update already pending for the item takes the newer content, so the last local value is the one
  // sent. Templates, so an explicit instantiation of a kind without updates leaves them out.
  template <bool kEnabled = kHasUpdates>
  requires kEnabled bool UpdateItem(const Item& item) {
    if (!ReplaceInSnapshot(item)) return false;
    if (Item* pending = FindFirst(pendingUpdates_, Traits::Identity(item))) {
      *pending = item;
    } else {
      pendingUpdates_.push_back(item);
    }
    OnLocalChange();
    return true;
  }

  // Server changes.
  bool AddToSnapshot(const Item& item) {
    if (!Traits::IsValid(item) || Contains(snapshot_, Traits::Identity(item))) return false;
    snapshot_.push_back(item);
    return true;
  }
  bool RemoveFromSnapshot(const Item& item) {
    return Traits::IsValid(item) && EraseFirst(snapshot_, Traits::Identity(item));
  }
  template <bool kEnabled = kHasUpdates>
  requires kEnabled bool ReplaceInSnapshot(const Item& item) {
    if (!Traits::IsValid(item)) return false;
    Item* found = FindFirst(snapshot_, Traits::Identity(item));
    if (!found) return false;
    *found = item;
    return true;
  }

  void SetSnapshot(const std::vector<Item>& items) {
    snapshot_ = items;
    loaded_ = 1;
  }
  int32_t IsLoaded() const { return loaded_; }
  bool HasPendingChanges() const {
    return !pendingAdds_.empty() || !pendingDeletes_.empty() || !pendingUpdates_.empty();
  }
  bool GetPendingAdds(SyncEntityHolder& out) const { return PendingEntity(pendingAdds_, out); }
  bool GetPendingDeletes(SyncEntityHolder& out) const { return PendingEntity(pendingDeletes_, out); }
  bool GetPendingUpdates(SyncEntityHolder& out) const requires kHasUpdates {
    return PendingEntity(pendingUpdates_, out);
  }
  void StampCommitTime(Hux::Time now) {
    if (state_ == kSyncStatePending) lastCommit_ = now;
  }

  // Brings the snapshot's membership in line with fetched items while local changes wait: new
  // identities are appended, identities the server no longer has are removed, items on both sides
  // keep their local content. Linear in the two lists.
  void MergeFetchedItems(const std::vector<Item>& fetched) {
    std::unordered_set<Key> inFetched;
    inFetched.reserve(fetched.size());
    for (const Item& item : fetched) inFetched.insert(Traits::Identity(item));
    std::unordered_set<Key> inSnapshot;
    inSnapshot.reserve(snapshot_.size() + fetched.size());
    for (const Item& item : snapshot_) inSnapshot.insert(Traits::Identity(item));

    std::vector<Item> merged;
    merged.reserve(snapshot_.size() + fetched.size());
    // Invalid items cannot be removed, so they stay.
    for (Item& item : snapshot_)
      if (!Traits::IsValid(item) || inFetched.contains(Traits::Identity(item))) merged.push_back(std::move(item));
    for (const Item& item : fetched)
      if (Traits::IsValid(item) && inSnapshot.insert(Traits::Identity(item)).second) merged.push_back(item);
    snapshot_ = std::move(merged);
  }

  const std::vector<Item>& snapshot() const { return snapshot_; }
  const std::vector<Item>& pendingAdds() const { return pendingAdds_; }
  const std::vector<Item>& pendingDeletes() const { return pendingDeletes_; }
  const std::vector<Item>& pendingUpdates() const { return pendingUpdates_; }
  Hux::Time lastFetchTime() const { return lastFetch_; }
  Hux::Time lastCommitTime() const { return lastCommit_; }
  Hux::Time lastLocalChangeTime() const { return lastLocalChange_; }
  const SyncBackoffTable& backoff() const { return backoff_; }

 private:
  // Gate shared by fetch and commit: the first attempt and a clock set back go through at once; after
  // that each evaluation climbs the wait, and the attempt goes when the elapsed time reaches it.
  bool Due(Hux::Time now, Hux::Time& last, int32_t key) {
    if (last.is_null()) {
      last = now;
      return true;
    }
    const int64_t elapsed = (now - last).InSeconds();
    if (elapsed < 0) {
      last = now;
      return true;
    }
    if (elapsed < backoff_.NextWait(key)) return false;
    last = now;
    return true;
  }

  static Item* FindFirst(std::vector<Item>& list, const Key& key) {
    for (Item& item : list)
      if (Traits::Identity(item) == key) return &item;
    return nullptr;
  }
  static bool Contains(const std::vector<Item>& list, const Key& key) {
    for (const Item& item : list)
      if (Traits::Identity(item) == key) return true;
    return false;
  }
  static bool EraseFirst(std::vector<Item>& list, const Key& key) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (Traits::Identity(*it) == key) {
        list.erase(it);
        return true;
      }
    }
    return false;
  }
  static bool EraseEqual(std::vector<Item>& list, const Item& item) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (Traits::Identity(*it) == Traits::Identity(item) && *it == item) {
        list.erase(it);
        return true;
      }
    }
    return false;
  }
  static bool PendingEntity(const std::vector<Item>& list, SyncEntityHolder& out) {
    if (list.empty()) return false;
    out = MakeSyncEntity<Type>(list);
    return true;
  }

  std::vector<Item> snapshot_;
  std::vector<Item> pendingAdds_;
  std::vector<Item> pendingDeletes_;
  std::vector<Item> pendingUpdates_;
  Hux::Time lastFetch_;
  Hux::Time lastCommit_;
  Hux::Time lastLocalChange_;
  int32_t loaded_ = 0;
  SyncBackoffTable backoff_;
};

extern template class SyncableServiceData<kSyncTypeCallHistory>;
extern template class SyncableServiceData<kSyncTypeMarkUnread>;
extern template class SyncableServiceData<kSyncTypeMucNotify>;

}  // namespace ns_kelu_syncer
