#include "sync/mark_unread_sync_service.h"

#include "hux/log.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "kelu_data/messenger_rows.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_syncer {

namespace {

MarkUnreadRow ToRow(const MarkUnreadItem& item) {
  MarkUnreadRow row;
  row.row_id = item.rowId;
  row.session_id = item.sessionId;
  row.message_id = item.messageId;
  row.server_time = item.serverTime;
  return row;
}

MarkUnreadItem ToItem(const MarkUnreadRow& row) {
  MarkUnreadItem item;
  item.rowId = row.row_id;
  item.sessionId = row.session_id;
  item.messageId = row.message_id;
  item.serverTime = row.server_time;
  return item;
}

std::vector<MarkUnreadItem> ItemsOf(const SyncChange& change) {
  std::vector<MarkUnreadItem> items;
  ExtractMarkUnreadItems(change.entity, items);
  return items;
}

}  // namespace

XMS_FetchMarkUnreaded::XMS_FetchMarkUnreaded(MarkUnreadSyncService* service)
    : callback_(QV_webservice::HandleCallback::Bind(service, &MarkUnreadSyncService::OnQueryResponse)) {}

// Communicator.

MarkUnreadServerCommunicator::~MarkUnreadServerCommunicator() { CancelFetches(); }

int32_t MarkUnreadServerCommunicator::Fetch() {
  if (!requestSender_ || !factory_) return 0;
  QV_webservice::BaseRequest* request = factory_->CreateQueryRequest();
  if (!request) return 0;
  if (!requestSender_->SubmitRequest(request)) {
    delete request;
    return 0;
  }
  fetchIds_.insert(request->requestId);
  return 1;
}

int32_t MarkUnreadServerCommunicator::CommitChange(const SyncChange& change) {
  if (!commitSender_ || !factory_) return 0;
  MarkUnreadCommitRecord record;
  factory_->CreateCommitRequest(record, change);
  Hux::CStringW requestId;
  const int32_t code = commitSender_->SendMarkUnreadCommit(record, requestId);
  if (code == 0 && !commits_.count(requestId)) {
    CommitEntry entry;
    entry.requestId = requestId;
    entry.items = ItemsOf(change);
    entry.operation = change.operation == kSyncOpAdd ? 1 : 2;
    commits_.emplace(requestId, std::move(entry));
  }
  return code;
}

bool MarkUnreadServerCommunicator::TakeCommitEntry(const Hux::CStringW& requestId, CommitEntry& out) {
  auto it = commits_.find(requestId);
  if (it == commits_.end()) return false;
  out = std::move(it->second);
  commits_.erase(it);
  return true;
}

void MarkUnreadServerCommunicator::CancelFetches() {
  if (requestSender_) {
    for (const Hux::CStringW& id : fetchIds_) delete requestSender_->CancelRequest(id, 0);
  }
  fetchIds_.clear();
}

// Service.

MarkUnreadSyncService::MarkUnreadSyncService()
    : data_(std::make_unique<Data>()),
      store_(std::make_unique<LocalStore>()),
      communicator_(std::make_unique<MarkUnreadServerCommunicator>(this)) {}

MarkUnreadSyncService::~MarkUnreadSyncService() = default;

void MarkUnreadSyncService::AttachMessengerDatabase() {
  if (!store_) return;
  kelu_data::IKeluClientData* client = Hux::GetKeluClientData();
  store_->db = client ? client->GetMessengerDB() : nullptr;
}

bool MarkUnreadSyncService::EnsureLoaded() {
  if (!data_ || !store_) return false;
  if (data_->IsLoaded()) return true;
  if (!store_->db) return false;
  std::vector<MarkUnreadRow> rows;
  if (!store_->db->LoadMarkUnreadRecords(rows)) return false;
  std::vector<MarkUnreadItem> items;
  items.reserve(rows.size());
  for (const MarkUnreadRow& row : rows) items.push_back(ToItem(row));
  data_->SetSnapshot(items);
  return true;
}

SyncEntityList& MarkUnreadSyncService::GetSyncItems(SyncEntityList& out, int32_t type) {
  out.clear();
  if (type != kSyncTypeMarkUnread || !data_ || !EnsureLoaded()) return out;
  SyncEntityHolder snapshot;
  data_->GetSnapshot(snapshot);
  out.push_back(std::move(snapshot));
  return out;
}

int32_t MarkUnreadSyncService::ApplyServerChanges(const SyncChangeList& changes) {
  for (const SyncChange& change : changes) {
    if (!data_ || !EnsureLoaded()) continue;
    IMessengerDB* db = store_ ? store_->db : nullptr;
    if (change.operation == kSyncOpAdd) {
      for (const MarkUnreadItem& item : ItemsOf(change)) {
        data_->AddToSnapshot(item);
        MarkUnreadRow stored;
        if (db) db->AddMarkUnreadRecord(ToRow(item), stored);
      }
    } else if (change.operation == kSyncOpDelete) {
      for (const MarkUnreadItem& item : ItemsOf(change)) {
        data_->RemoveFromSnapshot(item);
        if (db) db->RemoveMarkUnreadRecord(ToRow(item));
      }
    }
    if (listener_) listener_->OnMarkUnreadChanged();
  }
  return 1;
}

int32_t MarkUnreadSyncService::ApplyLocalChanges(const SyncChangeList& changes) {
  int32_t result = 0;
  for (const SyncChange& change : changes) {
    if (!data_) {
      result = kChangeNoState;
      continue;
    }
    if (!EnsureLoaded()) {
      result = kChangeNotLoaded;
      continue;
    }
    IMessengerDB* db = store_->db;
    bool ok = true;
    if (change.operation == kSyncOpAdd) {
      for (const MarkUnreadItem& item : ItemsOf(change)) {
        MarkUnreadRow stored;
        if (db) db->AddMarkUnreadRecord(ToRow(item), stored);
        if (!data_->AddItem(item)) ok = false;
      }
    } else if (change.operation == kSyncOpDelete) {
      for (const MarkUnreadItem& item : ItemsOf(change)) {
        if (!data_->DeleteItem(item)) ok = false;
        if (db) db->RemoveMarkUnreadRecord(ToRow(item));
      }
    } else {
      ok = false;
    }
    result = ok ? kChangeApplied : kChangeFailed;
  }
  return result;
}

int32_t MarkUnreadSyncService::MergeAndForward(int32_t type, const SyncEntityList& entities,
                                               SyncChangeProcessor* processor) {
  if (type != kSyncTypeMarkUnread) return 2;
  if (entities.empty()) return 0;
  if (!data_ || !processor) return 3;
  SyncChangeList changes;
  if (store_ && EnsureLoaded()) {
    std::vector<MarkUnreadItem> given;
    for (const SyncEntityHolder& entity : entities) {
      std::vector<MarkUnreadItem> items;
      if (ExtractMarkUnreadItems(entity, items)) given.insert(given.end(), items.begin(), items.end());
    }
    changes = BuildMergeChanges<Data>(data_->snapshot(), given);
  }
  return processor->ApplyLocalChanges(changes) == 1 ? 0 : 1;
}

int32_t MarkUnreadSyncService::OnTimer() {
  if (!data_ || !communicator_ || !store_) return 0;
  const Hux::Time now = Hux::Time::Now();
  if (data_->ShouldFetch(now)) return communicator_->Fetch();
  if (data_->ShouldCommit(now)) return CommitStep();
  return 0;
}

int32_t MarkUnreadSyncService::CommitNow() {
  if (!data_ || !communicator_ || !data_->HasPendingChanges()) return 0;
  data_->StampCommitTime(Hux::Time::Now());
  return CommitStep();
}

// The communicator answers the sender's code (0: sent), so the step answers 1 only when every hand-over was
// sent, not when each was refused.
int32_t MarkUnreadSyncService::CommitStep() {
  if (!data_->HasPendingChanges()) return 1;
  bool handed = false;
  bool ok = true;
  SyncEntityHolder adds;
  if (data_->GetPendingAdds(adds)) {
    handed = true;
    ok = communicator_->CommitChange(SyncChange(kSyncOpAdd, adds)) == 0 && ok;
  }
  SyncEntityHolder deletes;
  if (data_->GetPendingDeletes(deletes)) {
    handed = true;
    ok = communicator_->CommitChange(SyncChange(kSyncOpDelete, deletes)) == 0 && ok;
  }
  return !handed || ok ? 1 : 0;
}

QV_webservice::BaseRequest* MarkUnreadSyncService::CreateQueryRequest() { return new XMS_FetchMarkUnreaded(this); }

void MarkUnreadSyncService::CreateCommitRequest(MarkUnreadCommitRecord& out, const SyncChange& change) {
  out.operation = change.operation == kSyncOpAdd ? 1 : change.operation == kSyncOpDelete ? 2 : 0;
  out.pairs.clear();
  for (const MarkUnreadItem& item : ItemsOf(change))
    out.pairs.emplace_back(Hux::Utf16ToUtf8(item.sessionId.view()), std::to_string(item.serverTime));
}

void MarkUnreadSyncService::RewriteStore(const std::vector<MarkUnreadItem>& items) {
  IMessengerDB* db = store_->db;
  const bool begun = db->BeginTransaction() != 0;
  bool ok = db->ClearMarkUnreadRecords() != 0;
  ok = ok && db->SetMarkUnreadSyncState(data_->state()) != 0;
  for (const MarkUnreadItem& item : items) {
    MarkUnreadRow stored;
    if (!ok) break;
    ok = db->AddMarkUnreadRecord(ToRow(item), stored) != 0;
  }
  if (!begun) return;
  if (ok) {
    db->EndTransaction();
    return;
  }
  // Half a list would show marks that are gone and hide marks that exist: keep the old one whole.
  db->RollbackTransaction();
  Hux::LogError("sync", "the marked-unread list could not be rewritten; the stored list stays");
}

int MarkUnreadSyncService::OnQueryResponse(QV_webservice::XMS_QueryMarkUnreaded* request) {
  std::unique_ptr<QV_webservice::XMS_QueryMarkUnreaded> owned(request);
  if (!request || !data_ || !store_ || !communicator_) return 0;
  communicator_->ForgetFetch(request->requestId);
  std::vector<MarkUnreadItem> items;
  for (const auto& [key, records] : request->reply) {
    for (const auto& record : records) {
      MarkUnreadItem item;
      item.sessionId = Hux::CStringW(Hux::Utf8ToUtf16(record.sessionId.view()));
      item.messageId = Hux::CStringW(Hux::Utf8ToUtf16(record.messageId.view()));
      item.serverTime = record.serverTime;
      items.push_back(std::move(item));
    }
  }
  bool changed = false;
  data_->OnFetchResult(request->resultCode, MakeSyncEntity<kSyncTypeMarkUnread>(items), changed);
  if (changed && store_->db) RewriteStore(items);
  if (listener_ && request->resultCode == 0) listener_->OnMarkUnreadChanged();
  return 1;
}

int MarkUnreadSyncService::OnCommitResponse(const Hux::CStringW& requestId, int32_t result) {
  if (!communicator_ || !data_ || !store_) return 0;
  MarkUnreadServerCommunicator::CommitEntry entry;
  if (!communicator_->TakeCommitEntry(requestId, entry)) return 0;
  SyncChangeList changes;
  changes.emplace_back(entry.operation == 1 ? kSyncOpAdd : kSyncOpDelete,
                       MakeSyncEntity<kSyncTypeMarkUnread>(entry.items));
  bool changed = false;
  data_->OnCommitResult(result, changes, changed);
  if (changed && store_->db) store_->db->SetMarkUnreadSyncState(data_->state());
  return 1;
}

void MarkUnreadSyncService::Stop() {
  if (store_) store_->db = nullptr;
  if (communicator_) communicator_->CancelFetches();
}

int MarkUnreadSyncService::IsReady() const {
  return data_ && data_->state() != kSyncStateNew && data_->state() != kSyncStateChangedBeforeFetch ? 1 : 0;
}

}  // namespace ns_kelu_syncer
