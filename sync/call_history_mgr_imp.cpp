/*
 * Reads and changes the call history through the call sync service and keeps no records here.
 * Lists are gathered by CollectCalls, which makes the service load its snapshot, and the
 * missed-call methods filter that result. Changes leave through Submit. LoadLocal has to bind a
 * database first, or reads find nothing.
 */
#include "sync/call_history_mgr_imp.h"

#include "hux/guid.h"
#include "sync/call_sync_service.h"

namespace ns_kelu_messager {

using namespace ns_kelu_syncer;

namespace {

// An id already present is kept: kind 2 with an empty id gives true, kind 2 with an id or kind 3
// gives false.
bool NeedsGeneratedId(const CallHistoryRecord& r) {
  return r.kind >= CallHistoryRecord::kKindGeneratedIdFirst && r.kind <= CallHistoryRecord::kKindGeneratedIdLast &&
         r.callId.IsEmpty();
}

}  // namespace

CallHistoryMgrImp::CallHistoryMgrImp() : service_(std::make_unique<CallSyncService>()) {}

CallHistoryMgrImp::~CallHistoryMgrImp() { sink_ = nullptr; }

void CallHistoryMgrImp::LoadLocal() { service_->AttachMessengerDatabase(); }

// All records travel in one change, so the service's answer covers them together. A 0 can follow
// partial work: of three adds whose second id is already known, the first and third can still be
// stored.
int CallHistoryMgrImp::Submit(int32_t operation, const std::vector<CallHistoryRecord>& records) {
  SyncChangeList changes;
  changes.emplace_back(operation, MakeSyncEntity<kSyncTypeCallHistory>(records));
  return service_->ApplyLocalChanges(changes) == kChangeApplied ? 1 : 0;
}

int CallHistoryMgrImp::CollectCalls(std::vector<CallHistoryRecord>& out) {
  SyncEntityList items;
  service_->GetSyncItems(items, kSyncTypeCallHistory);
  // A loaded history without calls still gives one item, so an empty list means there is no
  // source.
  if (items.empty()) return kNoItems;
  for (const SyncEntityHolder& item : items) {
    std::vector<CallHistoryRecord> records;
    if (!ExtractSyncItems<kSyncTypeCallHistory>(item, records)) return 0;
    out.insert(out.end(), records.begin(), records.end());
  }
  return 1;
}

int CallHistoryMgrImp::GetAllCalls(std::vector<CallHistoryRecord>& out) {
  std::vector<CallHistoryRecord> all;
  const int collected = CollectCalls(all);
  // kNoItems is -1 and would pass the next test as success, replacing `out` with an empty list.
  if (collected == kNoItems) return 1;
  if (!collected) return 0;
  out = std::move(all);
  return 1;
}

int CallHistoryMgrImp::FindCall(const Hux::CStringW& callId, CallHistoryRecord& out) {
  if (callId.IsEmpty()) return 0;
  std::vector<CallHistoryRecord> all;
  if (!GetAllCalls(all) || all.empty()) return 0;
  for (const CallHistoryRecord& r : all) {
    if (r.callId == callId) {
      out = r;
      return 1;
    }
  }
  return 0;
}

int CallHistoryMgrImp::DeleteAllCalls() {
  std::vector<CallHistoryRecord> all;
  const int collected = CollectCalls(all);
  if (collected == kNoItems) return 1;
  if (!collected) return 0;
  return Submit(kSyncOpDelete, all);
}

int CallHistoryMgrImp::DeleteCall(const Hux::CStringW& callId) {
  CallHistoryRecord record;
  // FindById does not load the snapshot, so this gives 0 until a read or another change has loaded
  // it.
  if (!service_->FindById(callId, record)) return 0;
  return Submit(kSyncOpDelete, {record});
}

int CallHistoryMgrImp::AddCall(CallHistoryRecord& record) {
  // The new id stays in the caller's record even when the add fails. Other kinds without an id are
  // refused by the service.
  if (NeedsGeneratedId(record)) record.callId = Hux::HuxGUID().ToString();
  return Submit(kSyncOpAdd, {record});
}

int CallHistoryMgrImp::AddCalls(std::vector<CallHistoryRecord>& records) {
  for (CallHistoryRecord& r : records)
    if (NeedsGeneratedId(r)) r.callId = Hux::HuxGUID().ToString();
  if (records.empty()) return 0;
  return Submit(kSyncOpAdd, records);
}

int CallHistoryMgrImp::UpdateCall(const CallHistoryRecord& record) { return Submit(kSyncOpUpdate, {record}); }

int CallHistoryMgrImp::UpdateCalls(const std::vector<CallHistoryRecord>& records) {
  return Submit(kSyncOpUpdate, records);
}

int CallHistoryMgrImp::GetMissedCalls(std::vector<CallHistoryRecord>& out) {
  std::vector<CallHistoryRecord> all;
  if (!GetAllCalls(all)) return 0;
  for (const CallHistoryRecord& r : all)
    if (r.IsMissed()) out.push_back(r);
  return 1;
}

int64_t CallHistoryMgrImp::CountMissedCalls() {
  std::vector<CallHistoryRecord> missed;
  // A failed read and a history without missed calls both count as 0.
  if (!GetMissedCalls(missed)) return 0;
  return static_cast<int64_t>(missed.size());
}

int CallHistoryMgrImp::MarkMissedCallsSeen() {
  std::vector<CallHistoryRecord> missed;
  if (!GetMissedCalls(missed)) return 0;
  // Only the status changes, from 1 to 4, which is enough for IsMissed to turn false.
  for (CallHistoryRecord& r : missed) r.status = CallHistoryRecord::kStatusMissedSeen;
  return UpdateCalls(missed);
}

}  // namespace ns_kelu_messager
