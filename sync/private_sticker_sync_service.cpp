/*
 * Keeps the sticker ids in memory, sends local edits to the server and mirrors the answers into
 * the database. A local edit enters through ApplyLocalChanges and waits in
 * PrivateStickerStateData, whose state decides whether OnTimer fetches or commits. CommitPending
 * passes the waiting ids through AsyncServerCommunicator and its Syncer to the sticker operator.
 * The answers arrive later in OnFetchResult, OnAddResult and OnRemoveResult, which settle the
 * state before they touch the database. AttachMessengerDatabase and SetStickerOperator must have
 * run first, or loading and sending answer failure.
 */
#include "sync/private_sticker_sync_service.h"

#include <algorithm>
#include <unordered_set>

#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "sync/sticker_operator.h"

namespace ns_kelu_syncer {

namespace {

bool Has(const StickerIdList& list, const Hux::CStringW& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Removes the first match only, so a list that held an id twice would still hold it afterwards.
bool Erase(StickerIdList& list, const Hux::CStringW& id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

StickerIdList IdsOf(const SyncChange& change) {
  StickerIdList ids;
  ExtractStickerItems(change.entity, ids);
  return ids;
}

SyncChange StickerChange(int32_t op, const StickerIdList& ids) {
  return SyncChange(op, MakeSyncEntity<kSyncTypeSticker>(ids));
}

}  // namespace

// State.

void PrivateStickerStateData::GetSnapshot(SyncEntityHolder& out) { out = MakeSyncEntity<kSyncTypeSticker>(snapshot_); }

// loaded_ and the three times keep their values, so the fetch that the new state asks for still
// waits out the gate.
void PrivateStickerStateData::Reset() {
  snapshot_.clear();
  pendingAdds_.clear();
  pendingDeletes_.clear();
  state_ = kSyncStateNew;
}

// Passing the gate also stamps `last`, so a call that returns true uses up the turn. With the last
// pass at second 100, a call at 109 is refused and one at 110 passes; a null time passes at once.
bool PrivateStickerStateData::Gate(Hux::Time now, Hux::Time& last) {
  if (!last.is_null()) {
    const int64_t elapsed = (now - last).InSeconds();
    // A clock set back counts as due.
    if (elapsed >= 0 && elapsed < kGateSeconds) return false;
  }
  last = now;
  return true;
}

bool PrivateStickerStateData::ShouldFetch(Hux::Time now) {
  // The state is tested before Gate, because Gate would stamp the time even when no fetch is
  // wanted.
  if (state_ != kSyncStateNew && state_ != kSyncStateChangedBeforeFetch) return false;
  return Gate(now, lastFetch_);
}

bool PrivateStickerStateData::ShouldCommit(Hux::Time now) {
  if (state_ != kSyncStatePending) return false;
  return Gate(now, lastCommit_);
}

void PrivateStickerStateData::OnLocalChange() {
  lastLocalChange_ = Hux::Time::Now();
  // At most one of these two moves happens per call, as the first never leads to the in-step
  // state. An edit made before the first fetch is thus marked apart, and that fetch merges instead
  // of replacing.
  if (state_ == kSyncStateNew) state_ = kSyncStateChangedBeforeFetch;
  if (state_ == kSyncStateInStep) state_ = kSyncStatePending;
}

void PrivateStickerStateData::OnFetchResult(int failed, const SyncEntityHolder& entity, bool& changed) {
  // A failure leaves list and state alone, so ShouldFetch asks again once the gate has run out.
  if (failed) return;
  StickerIdList fetched;
  ExtractStickerItems(entity, fetched);
  const int32_t old = state_;
  if (state_ == kSyncStateNew || state_ == kSyncStateInStep) {
    snapshot_ = fetched;
    state_ = kSyncStateInStep;
  } else {
    // Merging keeps the local order for ids the server also has, drops those it lacks and appends
    // the rest. With snapshot [a, b] and fetched [b, c], a goes, b stays and c is appended, giving
    // [b, c]. Waiting additions are not lost by this, since they live in pendingAdds_ and not in
    // the snapshot.
    std::unordered_set<std::u16string> server, mine;
    for (const Hux::CStringW& id : fetched) server.insert(std::u16string(id.view()));
    StickerIdList merged;
    for (const Hux::CStringW& id : snapshot_) {
      if (server.count(std::u16string(id.view()))) merged.push_back(id);
      mine.insert(std::u16string(id.view()));
    }
    // insert().second is false for an id already seen, which also drops repeats within the fetched
    // list.
    for (const Hux::CStringW& id : fetched)
      if (mine.insert(std::u16string(id.view())).second) merged.push_back(id);
    snapshot_ = std::move(merged);
    // Edits made before the fetch may now be sent, since ShouldCommit accepts only this state.
    state_ = kSyncStatePending;
  }
  loaded_ = 1;
  // Reports a move of the state, not a different list; the service writes the database on this
  // flag.
  changed = state_ != old;
}

void PrivateStickerStateData::OnCommitResult(int failed, const SyncChangeList& changes, bool& changed) {
  // The pending lists stay whole after a failure, so the same ids go out with the next commit.
  if (failed) {
    state_ = kSyncStatePending;
    return;
  }
  if (changes.empty()) return;
  for (const SyncChange& change : changes) {
    for (const Hux::CStringW& id : IdsOf(change)) {
      if (change.operation == kSyncOpAdd) Erase(pendingAdds_, id);
      if (change.operation == kSyncOpDelete) Erase(pendingDeletes_, id);
    }
  }
  // Answers come one id at a time, so the state settles only with the one that empties both lists.
  if (!pendingAdds_.empty() || !pendingDeletes_.empty()) return;
  SettleAfterCommit(lastLocalChange_, lastCommit_, changed);
}

// The id goes to the pending list and stays out of the snapshot until OnAddResult brings the
// server's answer.
bool PrivateStickerStateData::AddLocal(const Hux::CStringW& id) {
  if (id.IsEmpty() || Has(snapshot_, id) || Has(pendingAdds_, id)) return false;
  pendingAdds_.push_back(id);
  OnLocalChange();
  return true;
}

// Unlike an addition, a deletion shows in the snapshot at once. An id that is still only a pending
// addition is refused here, because it is not in the snapshot yet.
bool PrivateStickerStateData::DeleteLocal(const Hux::CStringW& id) {
  if (id.IsEmpty() || !Has(snapshot_, id) || Has(pendingDeletes_, id)) return false;
  Erase(snapshot_, id);
  pendingDeletes_.push_back(id);
  OnLocalChange();
  return true;
}

bool PrivateStickerStateData::AddToSnapshot(const Hux::CStringW& id) {
  if (id.IsEmpty() || Has(snapshot_, id)) return false;
  snapshot_.push_back(id);
  return true;
}

bool PrivateStickerStateData::RemoveFromSnapshot(const Hux::CStringW& id) {
  return !id.IsEmpty() && Erase(snapshot_, id);
}

// Communicator and delegate.

int32_t AsyncServerCommunicator::CommitChange(const SyncChange& change) {
  if (!delegate_) return 0;
  StickerIdList ids;
  if (!ExtractStickerItems(change.entity, ids)) return 0;
  if (change.operation == kSyncOpAdd) return delegate_->AddStickers(ids);
  if (change.operation == kSyncOpDelete) return delegate_->RemoveStickers(ids);
  return 0;
}

namespace StickerCommunicator {

int Syncer::Fetch() { return operator_ ? operator_->FetchStickers() : 0; }

int Syncer::AddStickers(const StickerIdList& ids) {
  if (!operator_) return 0;
  Hux::CStringW requestId;
  bool all = true;
  // The call stands left of &&, so every id is sent even after one failed. If the second of three
  // answers 0, the third still goes out and the result is 0. An empty list sends nothing and gives
  // 1.
  for (const Hux::CStringW& id : ids) all = operator_->AddStickerOnServer(id, requestId) != 0 && all;
  return all ? 1 : 0;
}

int Syncer::RemoveStickers(const StickerIdList& ids) {
  if (!operator_) return 0;
  Hux::CStringW requestId;
  bool all = true;
  for (const Hux::CStringW& id : ids) {
    ns_kelu_messager::StickerItem item;
    item.id = id;
    all = operator_->RemoveStickerOnServer(item, requestId) != 0 && all;
  }
  return all ? 1 : 0;
}

}  // namespace StickerCommunicator

// Service.

PrivateStickerSyncService::PrivateStickerSyncService()
    : data_(std::make_unique<PrivateStickerStateData>()),
      communicator_(std::make_unique<AsyncServerCommunicator>()),
      store_(std::make_unique<LocalStore>()) {}

PrivateStickerSyncService::~PrivateStickerSyncService() {
  // Without these resets the members would go in reverse order of declaration, the store first.
  // The database and the operator are not owned and live on.
  data_.reset();
  communicator_.reset();
  store_.reset();
}

void PrivateStickerSyncService::AttachMessengerDatabase() {
  if (!store_) return;
  kelu_data::IKeluClientData* client = Hux::GetKeluClientData();
  store_->db = client ? client->GetMessengerDB() : nullptr;
}

void PrivateStickerSyncService::SetStickerOperator(ns_kelu_messager::StickerOperator* op) {
  // The new Syncer replaces the previous one and keeps the bare pointer, so the operator must
  // outlive it or be replaced first.
  if (communicator_) communicator_->SetDelegate(std::make_unique<StickerCommunicator::Syncer>(op));
}

bool PrivateStickerSyncService::EnsureLoaded() {
  if (!data_ || !store_) return false;
  // The database is read once. A fetch answer also marks the state as loaded, so a later call
  // cannot overwrite the server's list with older rows.
  if (data_->IsLoaded()) return true;
  if (!store_->db) return false;
  StickerIdList ids;
  if (!store_->db->LoadPrivateStickers(ids)) return false;
  data_->SetSnapshot(ids);
  return true;
}

SyncEntityList& PrivateStickerSyncService::GetSyncItems(SyncEntityList& out, int32_t type) {
  out.clear();
  // No entity means a foreign type or a list that could not be loaded; a loaded but empty list
  // still gives one entity.
  if (type != kSyncTypeSticker || !data_ || !EnsureLoaded()) return out;
  SyncEntityHolder snapshot;
  data_->GetSnapshot(snapshot);
  out.push_back(std::move(snapshot));
  return out;
}

template <typename ApplyFn>
int32_t PrivateStickerSyncService::ApplyEach(const SyncChangeList& changes, ApplyFn apply) {
  // The return value is 1 whatever happens, so lastResults_ is the only place that shows which
  // change failed. Nothing is loaded here: changes that come before a load are recorded as
  // kChangeNotLoaded and not kept.
  lastResults_.clear();
  for (const SyncChange& change : changes) {
    if (!data_) {
      lastResults_.push_back(kChangeNoState);
    } else if (!data_->IsLoaded()) {
      lastResults_.push_back(kChangeNotLoaded);
    } else if (change.operation != kSyncOpAdd && change.operation != kSyncOpDelete) {
      lastResults_.push_back(kChangeFailed);
    } else {
      bool ok = true;
      // All ids are tried even after a refusal. Adding [a, b] when a is already known still adds
      // b, yet the change counts as failed.
      for (const Hux::CStringW& id : IdsOf(change)) ok = apply(change.operation == kSyncOpAdd, id) && ok;
      lastResults_.push_back(ok ? kChangeApplied : kChangeFailed);
    }
  }
  return 1;
}

int32_t PrivateStickerSyncService::ApplyServerChanges(const SyncChangeList& changes) {
  IMessengerDB* db = store_ ? store_->db : nullptr;
  return ApplyEach(changes, [&](bool add, const Hux::CStringW& id) {
    const bool ok = add ? data_->AddToSnapshot(id) : data_->RemoveFromSnapshot(id);
    // The row is written even when the snapshot refuses the id, so one known in memory but absent
    // from the table gets stored.
    if (db) add ? db->AddPrivateSticker(id) : db->DeletePrivateSticker(id);
    return ok;
  });
}

// Local changes wait in the state; the database follows when the server confirms.
int32_t PrivateStickerSyncService::ApplyLocalChanges(const SyncChangeList& changes) {
  return ApplyEach(
      changes, [&](bool add, const Hux::CStringW& id) { return add ? data_->AddLocal(id) : data_->DeleteLocal(id); });
}

// Answers 0 when done or when there is nothing to merge, 1 when the processor did not answer 1, 2
// for a foreign type and 3 without state or processor.
int32_t PrivateStickerSyncService::MergeAndForward(int32_t type, const SyncEntityList& entities,
                                                   SyncChangeProcessor* processor) {
  if (type != kSyncTypeSticker) return 2;
  if (entities.empty()) return 0;
  if (!data_ || !processor) return 3;
  SyncChangeList changes;
  if (store_ && EnsureLoaded()) {
    StickerIdList given;
    for (const SyncEntityHolder& entity : entities) {
      StickerIdList ids;
      if (ExtractStickerItems(entity, ids)) given.insert(given.end(), ids.begin(), ids.end());
    }
    // The given entities together are the wanted list, and the changes lead from the snapshot to
    // it. Snapshot [a, b] and given [b, c] yield an addition of c and a deletion of a. The ids are
    // copied into the changes, so the processor may alter the snapshot.
    const StickerIdList& snapshot = data_->snapshot();
    StickerIdList adds, deletes;
    for (const Hux::CStringW& id : given)
      if (!Has(snapshot, id)) adds.push_back(id);
    for (const Hux::CStringW& id : snapshot)
      if (!Has(given, id)) deletes.push_back(id);
    changes.push_back(StickerChange(kSyncOpAdd, adds));
    changes.push_back(StickerChange(kSyncOpDelete, deletes));
  }
  return processor->ApplyLocalChanges(changes) == 1 ? 0 : 1;
}

int32_t PrivateStickerSyncService::CommitPending() {
  // The callers have checked both pointers. Both halves are sent even if the first fails, and the
  // ids stay pending until their results arrive.
  const int32_t added = communicator_->CommitChange(StickerChange(kSyncOpAdd, data_->pendingAdds()));
  const int32_t removed = communicator_->CommitChange(StickerChange(kSyncOpDelete, data_->pendingDeletes()));
  return added && removed ? 1 : 0;
}

int32_t PrivateStickerSyncService::OnTimer() {
  if (!data_ || !communicator_) return 0;
  const Hux::Time now = Hux::Time::Now();
  // Fetch and commit need different states, so a tick does one of them at most.
  if (data_->ShouldFetch(now)) return communicator_->Fetch();
  if (data_->ShouldCommit(now)) return CommitPending();
  return 0;
}

int32_t PrivateStickerSyncService::CommitNow() {
  if (!data_ || !communicator_) return 0;
  if (data_->pendingAdds().empty() && data_->pendingDeletes().empty()) return 1;
  // This path skips the gate but stamps the time, so the timer does not send the same ids again
  // right away.
  data_->StampCommitTime(Hux::Time::Now());
  return CommitPending();
}

int PrivateStickerSyncService::OnFetchResult(int32_t result, const StickerIdList& ids) {
  if (!data_ || !store_) return 0;
  bool changed = false;
  data_->OnFetchResult(result, MakeSyncEntity<kSyncTypeSticker>(ids), changed);
  IMessengerDB* db = store_->db;
  // A failed fetch ends here too, since it leaves `changed` false.
  if (!changed || !db) return 1;
  const bool begun = db->BeginTransaction() != 0;
  db->SetPrivateStickerSyncState(data_->state());
  // The stored list follows the snapshot: stickers removed elsewhere would otherwise come back at the next
  // start.
  StickerIdList stored;
  // With rows [a, b] and a first fetch of [b, c], a is deleted here and c is added below. If the
  // rows cannot be read, nothing is deleted.
  if (db->LoadPrivateStickers(stored)) {
    for (const Hux::CStringW& id : stored)
      if (!Has(data_->snapshot(), id)) db->DeletePrivateSticker(id);
  }
  for (const Hux::CStringW& id : ids)
    if (!Has(stored, id)) db->AddPrivateSticker(id);
  if (begun) db->EndTransaction();
  return 1;
}

int PrivateStickerSyncService::OnAddResult(int32_t result, const Hux::CStringW& completedId,
                                           const Hux::CStringW& newId) {
  if (!data_ || newId.IsEmpty() || !store_) return 0;
  bool changed = false;
  // The pending list knows the sticker by completedId, while snapshot and database take newId; the
  // two may differ.
  data_->OnCommitResult(result, {StickerChange(kSyncOpAdd, {completedId})}, changed);
  // A failed addition names no sticker of the user's: it stays pending and is sent again.
  const bool added = result == 0 && data_->AddToSnapshot(newId);
  if (!store_->db) return added ? 1 : 0;
  if (changed) store_->db->SetPrivateStickerSyncState(data_->state());
  if (result == 0) store_->db->AddPrivateSticker(newId);
  return added ? 1 : 0;
}

int PrivateStickerSyncService::OnRemoveResult(int32_t result, const Hux::CStringW& id) {
  if (!data_ || id.IsEmpty()) return 0;
  bool changed = false;
  data_->OnCommitResult(result, {StickerChange(kSyncOpDelete, {id})}, changed);
  // A local delete has already taken the id out, and then this returns 0. It finds the id if a
  // fetch merged it back in while the delete was waiting.
  const bool removed = data_->RemoveFromSnapshot(id);
  IMessengerDB* db = store_ ? store_->db : nullptr;
  if (db) {
    if (changed) db->SetPrivateStickerSyncState(data_->state());
    db->DeletePrivateSticker(id);
  }
  return removed ? 1 : 0;
}

}  // namespace ns_kelu_syncer
