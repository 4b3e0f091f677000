#pragma once
// The interfaces every sync service shares: a change processor that applies server and local changes
// and lists the current items, a service that adds the periodic tick and the commit entry, and the
// communicator that carries fetches and commits to the server.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sync/ps_record.h"
#include "sync/sync_entity.h"

namespace ns_kelu_syncer {

class SyncChangeProcessor {
 public:
  virtual ~SyncChangeProcessor() = default;                                  // 0
  virtual int32_t ApplyServerChanges(const SyncChangeList& changes) = 0;     // 1
  virtual int32_t ApplyLocalChanges(const SyncChangeList& changes) = 0;      // 2
  virtual SyncEntityList& GetSyncItems(SyncEntityList& out, int32_t type) = 0;  // 3
};

class SyncableService : public SyncChangeProcessor {
 public:
  // 0 when the processor took the changes (answered 1), 1 when not, 2 for another type, 3 without
  // state or processor; an empty entity list answers 0 and changes nothing.
  virtual int32_t MergeAndForward(int32_t type, const SyncEntityList& entities,
                                  SyncChangeProcessor* processor) = 0;  // 4
  virtual int32_t OnTimer() = 0;                                        // 5
  virtual int32_t CommitNow() = 0;                                      // 6
  virtual void OnStop() {}                                              // 7
  virtual void ResetSyncState() = 0;                                    // 8
};

class PSSyncableService : public SyncableService {
 public:
  class EventListener {
   public:
    virtual ~EventListener() = default;
    // The service's items of that type changed because of the server.
    virtual void OnPSChanged(int32_t type) = 0;
  };

  virtual bool HasKey(const PSKeyTriple& key) = 0;                                            // 9
  virtual SyncEntityHolder& BuildEntity(SyncEntityHolder& out, const std::vector<SyncRecord>& items) = 0;  // 10
  // Null is ignored.
  virtual void AddEventListener(EventListener* listener) = 0;  // 11
};

class ServerComminicator {
 public:
  virtual ~ServerComminicator() = default;  // 0
  // 1 when a request left; the answer arrives later through the request's completion.
  virtual int32_t Fetch() = 0;                                   // 1
  // An empty list counts as handed on.
  virtual int32_t CommitChanges(const SyncChangeList& changes) = 0;  // 2
  virtual int32_t CommitChange(const SyncChange& change) = 0;        // 3
};

// The framework's merge step for list-keeping services: an add change with the given items equal to no
// snapshot item (in order) and a delete change with the snapshot items equal to no given item (in
// snapshot order), both always present. Items are compared whole; only items of the same identity
// can be equal, so each is matched within its identity.
template <typename Data>
SyncChangeList BuildMergeChanges(const std::vector<typename Data::Item>& snapshot,
                                 const std::vector<typename Data::Item>& given) {
  using Item = typename Data::Item;
  using Traits = typename Data::Traits;
  constexpr int32_t kType = Data::kType;
  auto unmatched = [](const std::vector<Item>& from, const std::vector<Item>& against) {
    std::unordered_multimap<typename Traits::Key, const Item*> byIdentity;
    byIdentity.reserve(against.size());
    for (const Item& item : against) byIdentity.emplace(Traits::Identity(item), &item);
    std::vector<Item> out;
    for (const Item& item : from) {
      auto [first, last] = byIdentity.equal_range(Traits::Identity(item));
      bool found = false;
      for (auto it = first; it != last && !found; ++it) found = *it->second == item;
      if (!found) out.push_back(item);
    }
    return out;
  };
  SyncChangeList changes;
  changes.emplace_back(kSyncOpAdd, MakeSyncEntity<kType>(unmatched(given, snapshot)));
  changes.emplace_back(kSyncOpDelete, MakeSyncEntity<kType>(unmatched(snapshot, given)));
  return changes;
}

}  // namespace ns_kelu_syncer
