/*
 * Keeps a snapshot of the call history in step with the messenger database.
 * AttachMessengerDatabase binds the database, and the first local change, read or merge loads the
 * snapshot through EnsureLoaded. Changes find their record by call id in the snapshot, which also
 * supplies the row id that the database needs. Server changes and FindById work only on a snapshot
 * that is already loaded. OnTimer and CommitNow hand pending changes to the communicator.
 */
#include "sync/call_sync_service.h"

#include <vector>

#include "hux/log.h"
#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "kelu_data/messenger_rows.h"

namespace ns_kelu_syncer {

CallSyncService::CallSyncService()
    : data_(std::make_unique<Data>()),
      store_(std::make_unique<LocalStore>()),
      communicator_(std::make_unique<CallHistoryCommunicator>()) {}

CallSyncService::~CallSyncService() = default;

// Only the borrowed pointer is set here; the rows are read on first use. Without client data the
// pointer becomes null, and a snapshot that is not yet loaded cannot be loaded.
void CallSyncService::AttachMessengerDatabase() {
  if (!store_) return;
  kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData();
  store_->db = clientData ? clientData->GetMessengerDB() : nullptr;
}

// While the data reports itself loaded, the database is not read again. A failed read returns
// before SetSnapshot, so the next call tries again.
bool CallSyncService::EnsureLoaded() {
  if (!data_ || !store_) return false;
  if (data_->IsLoaded()) return true;
  if (!store_->db) return false;
  std::vector<CallHistoryRow> rows;
  if (!store_->db->LoadCallHistory(rows)) {
    Hux::LogError("sync", "the call history could not be read from the messenger database");
    return false;
  }
  std::vector<CallHistoryRecord> records;
  records.reserve(rows.size());
  for (const CallHistoryRow& row : rows) records.push_back(CallRowToRecord(row));
  data_->SetSnapshot(records);
  return true;
}

// The result points into the snapshot, so callers copy the row id or the record before they change
// the snapshot.
const CallHistoryRecord* CallSyncService::FindInSnapshot(const Hux::CStringW& callId) const {
  for (const CallHistoryRecord& r : data_->snapshot())
    if (r.callId == callId) return &r;
  return nullptr;
}

int32_t CallSyncService::ApplyServerChanges(const SyncChangeList& changes) {
  for (const SyncChange& change : changes) ApplyServerChange(change);
  return 1;
}

// Unlike a local change, this does not load the snapshot and can run without a database. It
// handles adds and deletes; an update gives kChangeFailed.
int32_t CallSyncService::ApplyServerChange(const SyncChange& change) {
  if (!data_) return kChangeNoState;
  if (!data_->IsLoaded()) return kChangeNotLoaded;
  std::vector<CallHistoryRecord> records;
  ExtractSyncItems<kSyncTypeCallHistory>(change.entity, records);
  IMessengerDB* db = store_ ? store_->db : nullptr;
  bool ok = true;
  if (change.operation == kSyncOpAdd) {
    for (CallHistoryRecord& record : records) {
      // A record the snapshot refuses must not leave a second row behind.
      if (record.callId.IsEmpty() || FindInSnapshot(record.callId)) {
        ok = false;
        continue;
      }
      if (db) {
        CallHistoryRow stored;
        // The snapshot must carry the row id the database assigned, because later updates and
        // deletes take it from there.
        if (db->AddCallHistory(CallRecordToRow(record), stored)) record.rowId = stored.row_id;
      }
      // The call stands left of && so that it still runs after an earlier record has failed.
      ok = data_->AddToSnapshot(record) && ok;
    }
  } else if (change.operation == kSyncOpDelete) {
    for (CallHistoryRecord record : records) {
      const CallHistoryRecord* found = record.callId.IsEmpty() ? nullptr : FindInSnapshot(record.callId);
      // The incoming record may carry another row id or the default -1; the snapshot's id names
      // the stored row.
      if (found) record.rowId = found->rowId;
      const bool removed = data_->RemoveFromSnapshot(record);
      if (removed && db) db->DeleteCallHistory(CallRecordToRow(record));
      ok = removed && ok;
    }
  } else {
    return kChangeFailed;
  }
  return ok ? kChangeApplied : kChangeFailed;
}

int32_t CallSyncService::ApplyLocalChanges(const SyncChangeList& changes) {
  int32_t result = 0;
  for (const SyncChange& change : changes) result = ApplyLocalChange(change);
  return result;
}

int32_t CallSyncService::ApplyLocalChange(const SyncChange& change) {
  if (!data_) return kChangeNoState;
  if (!EnsureLoaded()) return kChangeNotLoaded;
  std::vector<CallHistoryRecord> records;
  ExtractSyncItems<kSyncTypeCallHistory>(change.entity, records);
  IMessengerDB* db = store_->db;
  bool ok = true;
  switch (change.operation) {
    case kSyncOpAdd:
      for (CallHistoryRecord& record : records) {
        // Checked before the database write, so a refused call leaves no row. An id repeated
        // within one list is also refused once its first record is in the snapshot.
        if (record.callId.IsEmpty() || FindInSnapshot(record.callId)) {
          ok = false;
          continue;
        }
        CallHistoryRow stored;
        if (!db || !db->AddCallHistory(CallRecordToRow(record), stored)) {
          Hux::LogError("sync", "a call could not be added to the messenger database");
          ok = false;
          continue;
        }
        record.rowId = stored.row_id;
        ok = data_->AddItem(record) && ok;
      }
      break;
    case kSyncOpUpdate:
    case kSyncOpDelete:
      // One failed record does not stop the rest, but it makes the whole change kChangeFailed.
      for (const CallHistoryRecord& record : records) ok = ChangeStoredCall(change.operation, record) && ok;
      break;
    default:
      return kChangeFailed;
  }
  return ok ? kChangeApplied : kChangeFailed;
}

// The record is taken by value because its row id is replaced before it becomes a row. An empty or
// unknown call id fails without touching the database.
bool CallSyncService::ChangeStoredCall(int32_t operation, CallHistoryRecord record) {
  const CallHistoryRecord* found = record.callId.IsEmpty() ? nullptr : FindInSnapshot(record.callId);
  if (!found) return false;
  // The stored row is the one the snapshot knows for this call id.
  record.rowId = found->rowId;
  IMessengerDB* db = store_->db;
  const bool update = operation == kSyncOpUpdate;
  const CallHistoryRow row = CallRecordToRow(record);
  if (!db || !(update ? db->UpdateCallHistory(row) : db->DeleteCallHistory(row))) {
    Hux::LogError("sync", "a call could not be %s in the messenger database", update ? "updated" : "deleted");
    return false;
  }
  return update ? data_->UpdateItem(record) : data_->DeleteItem(record);
}

// A loaded history gives exactly one entity, even with no calls in it. The list stays empty for
// another type or when loading fails.
SyncEntityList& CallSyncService::GetSyncItems(SyncEntityList& out, int32_t type) {
  out.clear();
  if (type != kSyncTypeCallHistory || !data_ || !EnsureLoaded()) return out;
  SyncEntityHolder snapshot;
  data_->GetSnapshot(snapshot);
  out.push_back(std::move(snapshot));
  return out;
}

// Answers 0 when the processor accepts the changes or there is nothing to merge, 1 when the
// processor answers anything but 1, 2 for another type and 3 without data or processor. With no
// loaded snapshot the processor is still called, with an empty list.
int32_t CallSyncService::MergeAndForward(int32_t type, const SyncEntityList& entities,
                                         SyncChangeProcessor* processor) {
  if (type != kSyncTypeCallHistory) return 2;
  if (entities.empty()) return 0;
  if (!data_ || !processor) return 3;
  SyncChangeList changes;
  if (store_ && store_->db && EnsureLoaded()) {
    std::vector<CallHistoryRecord> given;
    for (const SyncEntityHolder& entity : entities) {
      std::vector<CallHistoryRecord> items;
      // Entities that do not hold call history are skipped and do not fail the merge.
      if (ExtractSyncItems<kSyncTypeCallHistory>(entity, items)) given.insert(given.end(), items.begin(), items.end());
    }
    changes = BuildMergeChanges<Data>(data_->snapshot(), given);
  }
  return processor->ApplyLocalChanges(changes) == 1 ? 0 : 1;
}

int32_t CallSyncService::OnTimer() {
  if (!data_ || !communicator_) return 0;
  const Hux::Time now = Hux::Time::Now();
  // One tick does one thing: a due fetch goes first, and a due commit waits for a later tick.
  if (data_->ShouldFetch(now)) return communicator_->Fetch();
  if (data_->ShouldCommit(now)) return CommitStep();
  return 0;
}

// Does not ask ShouldCommit, so pending changes go out at once, with the commit time stamped
// before they are sent.
int32_t CallSyncService::CommitNow() {
  if (!data_ || !communicator_ || !data_->HasPendingChanges()) return 0;
  data_->StampCommitTime(Hux::Time::Now());
  return CommitStep();
}

int32_t CallSyncService::CommitStep() {
  if (!data_->HasPendingChanges()) return 0;
  SyncEntityHolder adds, deletes, updates;
  data_->GetPendingAdds(adds);
  data_->GetPendingDeletes(deletes);
  data_->GetPendingUpdates(updates);
  // All three groups are sent even if one is refused. The result is 1 only when each answer is
  // nonzero; this communicator answers 0, so the step gives 0.
  bool all = true;
  all = communicator_->CommitChange(SyncChange(kSyncOpAdd, adds)) != 0 && all;
  all = communicator_->CommitChange(SyncChange(kSyncOpDelete, deletes)) != 0 && all;
  all = communicator_->CommitChange(SyncChange(kSyncOpUpdate, updates)) != 0 && all;
  return all ? 1 : 0;
}

int CallSyncService::FindById(const Hux::CStringW& callId, CallHistoryRecord& out) {
  if (callId.IsEmpty() || !data_ || !data_->IsLoaded()) return 0;
  const CallHistoryRecord* found = FindInSnapshot(callId);
  if (!found) return 0;
  // The caller gets a copy, row id included, that outlasts later snapshot changes; on 0 `out` is
  // left as it was.
  out = *found;
  return 1;
}

}  // namespace ns_kelu_syncer
