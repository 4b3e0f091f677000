/*
 * Keeps the records of one private-store key in a snapshot, mirrors them in local rows and
 * exchanges them with the server. Local changes reach snapshot and rows at once and wait in data_
 * until CommitPending hands them to the communicator. The communicator holds this object as its
 * request factory, and each request made here is bound to one of the reply methods, which takes
 * ownership of it. A fetch reply rebuilds snapshot and rows; a store reply only settles the
 * waiting changes. version_ rises along the way so that readers know when to decode again.
 */
#include "sync/private_store_sync_service.h"

#include <map>

#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "qvx_xmpp/private_store_request.h"

namespace ns_kelu_syncer {

namespace {

using Service = PrivateStoreSyncService<kSyncTypeMucNotify>;
constexpr int32_t kType = kSyncTypeMucNotify;

// All records get the same triple, since a request names element, key and namespace once for its
// entries. Fields other than the triple and the values keep their defaults, so these records carry
// no row id.
std::vector<SyncRecord> RecordsOfEntries(const std::vector<PSValueMap>& entries, const std::string& element,
                                         const std::string& key, const std::string& nameSpace) {
  std::vector<SyncRecord> records;
  records.reserve(entries.size());
  for (const PSValueMap& entry : entries) {
    SyncRecord record;
    record.triple = PSKeyTriple{Hux::FromUtf8(element), Hux::FromUtf8(key), Hux::FromUtf8(nameSpace)};
    record.entryValues = entry;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

// The communicator receives `this` before keys_ is built, because keys_ is declared after it. Its
// constructor may therefore keep the pointer but not call HasKey.
Service::PrivateStoreSyncService()
    : data_(std::make_unique<Data>()),
      store_(std::make_unique<LocalStore>()),
      communicator_(std::make_unique<XMPSCommunicator>(this)),
      keys_{GetPSKeyMucNotify()} {}

Service::~PrivateStoreSyncService() = default;

void Service::AttachMessengerDatabase() {
  // Swapping the database counts as a change for readers, even if the records turn out the same.
  ++version_;
  if (!store_) return;
  kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData();
  store_->db = clientData ? clientData->GetMessengerDB() : nullptr;
}

void Service::SetRequestRunner(qvx_xmpp::PrivateStoreReqRunner* runner) {
  if (communicator_) communicator_->SetRequestRunner(runner);
}

bool Service::EnsureLoaded() {
  if (!data_) return false;
  // The rows are read once; after a failed read the next call tries again.
  if (data_->IsLoaded()) return true;
  std::vector<SyncRecord> records;
  if (!store_ || !LoadPSLocalCopy(store_->db, GetPSKeyMucNotify(), records)) return false;
  data_->SetSnapshot(records);
  ++version_;
  return true;
}

void Service::NotifyListeners() {
  // The loop walks the live vector, so a listener must not call AddEventListener from its
  // callback: growth would invalidate the iteration. Listeners are not owned and there is no
  // removal, so they must outlive the service.
  for (EventListener* listener : listeners_)
    if (listener) listener->OnPSChanged(kType);
}

void Service::SaveState() {
  if (store_ && data_) SavePSLocalState(store_->db, GetPSKeyMucNotify(), data_->state());
}

int32_t Service::ApplyServerChanges(const SyncChangeList& changes) {
  // Raised once per call, before the changes run, whether or not they are accepted.
  ++version_;
  for (const SyncChange& change : changes) ApplyServerChange(change);
  return 1;
}

int32_t Service::ApplyServerChange(const SyncChange& change) {
  if (!data_) return kChangeNoState;
  if (!EnsureLoaded()) return kChangeNotLoaded;
  std::vector<SyncRecord> records;
  if (!ExtractSyncItems<kType>(change.entity, records)) return kChangeFailed;
  IMessengerDB* db = store_->db;
  bool ok = true;
  // A refused record does not stop the others, but one refusal makes the whole change answer
  // kChangeFailed, and the listeners are then not called.
  for (SyncRecord& record : records) {
    switch (change.operation) {
      case kSyncOpAdd: {
        ok = data_->AddToSnapshot(record) && ok;
        // The row is written from a copy, so what AddPSLocalItem puts into it does not reach
        // `record`.
        SyncRecord row = record;
        AddPSLocalItem(db, row);
        break;
      }
      case kSyncOpDelete:
        ok = data_->RemoveFromSnapshot(record) && ok;
        DeletePSLocalItem(db, record);
        break;
      case kSyncOpUpdate:
        ok = data_->ReplaceInSnapshot(record) && ok;
        UpdatePSLocalItem(db, record);
        break;
      default:
        return kChangeFailed;
    }
  }
  if (!ok) return kChangeFailed;
  NotifyListeners();
  return kChangeApplied;
}

int32_t Service::ApplyLocalChanges(const SyncChangeList& changes) {
  ++version_;
  for (const SyncChange& change : changes) ApplyLocalChange(change);
  return 1;
}

int32_t Service::ApplyLocalChange(const SyncChange& change) {
  if (!data_) return kChangeNoState;
  if (!EnsureLoaded()) return kChangeNotLoaded;
  std::vector<SyncRecord> records;
  if (!ExtractSyncItems<kType>(change.entity, records)) return kChangeFailed;
  IMessengerDB* db = store_->db;
  bool ok = true;
  // Works like the server side, but through AddItem, DeleteItem and UpdateItem, which belong to
  // local edits, and without calling the listeners.
  for (SyncRecord& record : records) {
    switch (change.operation) {
      case kSyncOpAdd: {
        // A channel the snapshot refuses (invalid, or already there) leaves no second row behind.
        const Data::Key id = Data::Traits::Identity(record);
        // The check comes first because the row is written before the snapshot is asked. An
        // invalid record counts as known from the start, and so is turned away by the same test.
        bool known = !Data::Traits::IsValid(record);
        for (const SyncRecord& s : data_->snapshot()) known = known || Data::Traits::Identity(s) == id;
        if (known) {
          ok = false;
          // This leaves the switch, not the loop, so the next record is still handled.
          break;
        }
        // The row comes first so that the record already carries its new row id when it enters the
        // snapshot.
        AddPSLocalItem(db, record);
        ok = data_->AddItem(record) && ok;
        break;
      }
      case kSyncOpDelete:
        ok = data_->DeleteItem(record) && ok;
        DeletePSLocalItem(db, record);
        break;
      case kSyncOpUpdate:
        ok = data_->UpdateItem(record) && ok;
        UpdatePSLocalItem(db, record);
        break;
      default:
        return kChangeFailed;
    }
  }
  return ok ? kChangeApplied : kChangeFailed;
}

SyncEntityList& Service::GetSyncItems(SyncEntityList& out, int32_t type) {
  out.clear();
  // An empty result means a foreign type or records that could not be loaded, not an empty
  // snapshot, which still gives one entity.
  if (type != kType || !data_ || !EnsureLoaded()) return out;
  SyncEntityHolder snapshot;
  data_->GetSnapshot(snapshot);
  out.push_back(std::move(snapshot));
  return out;
}

// Answers 0 when done or when there is nothing to merge, 1 when the processor did not answer 1, 2
// for a foreign type and 3 without data or processor.
int32_t Service::MergeAndForward(int32_t type, const SyncEntityList& entities, SyncChangeProcessor* processor) {
  if (type != kType) return 2;
  if (entities.empty()) return 0;
  if (!data_ || !processor) return 3;
  SyncChangeList changes;
  // Without a loaded snapshot there is nothing to compare with, so the processor gets an empty
  // list and its answer alone decides the result.
  if (store_ && store_->db && EnsureLoaded()) {
    std::vector<SyncRecord> given;
    for (const SyncEntityHolder& entity : entities) {
      std::vector<SyncRecord> items;
      if (ExtractSyncItems<kType>(entity, items)) given.insert(given.end(), items.begin(), items.end());
    }
    changes = BuildMergeChanges<Data>(data_->snapshot(), given);
  }
  return processor->ApplyLocalChanges(changes) == 1 ? 0 : 1;
}

SyncEntityHolder& Service::BuildEntity(SyncEntityHolder& out, const std::vector<SyncRecord>& items) {
  out = MakeSyncEntity<kType>(items);
  return out;
}

int32_t Service::OnTimer() {
  if (!data_ || !communicator_) return 0;
  const Hux::Time now = Hux::Time::Now();
  // A due fetch goes before a commit, and a tick does one of them at most.
  if (data_->ShouldFetch(now)) return communicator_->Fetch();
  if (data_->ShouldCommit(now)) return CommitPending();
  return 0;
}

int32_t Service::CommitNow() {
  if (!data_ || !communicator_ || !data_->HasPendingChanges()) return 0;
  // The time is stamped before sending, as this path does not pass through ShouldCommit.
  data_->StampCommitTime(Hux::Time::Now());
  return CommitPending();
}

int32_t Service::CommitPending() {
  // The timer comes here without having looked for pending changes, so the test from CommitNow is
  // needed again.
  if (!data_ || !communicator_ || !data_->HasPendingChanges()) return 0;
  SyncChangeList changes;
  SyncEntityHolder entity;
  // One holder serves all three calls and is refilled by each. A getter that answers false adds no
  // change, so with only additions and updates waiting, two changes are sent.
  if (data_->GetPendingAdds(entity)) changes.emplace_back(kSyncOpAdd, entity);
  if (data_->GetPendingDeletes(entity)) changes.emplace_back(kSyncOpDelete, entity);
  if (data_->GetPendingUpdates(entity)) changes.emplace_back(kSyncOpUpdate, entity);
  return communicator_->CommitChanges(changes);
}

// ---- Requests ----

qvx_xmpp::PSFetchRequest* Service::CreateFetchRequest() {
  // The handler bound here must fit the request type: OnFetchReply casts the base pointer back to
  // PSFetchRequest without a check and then deletes it. The same pairing holds for the other
  // requests below.
  auto* request = new qvx_xmpp::MyPSRequest<qvx_xmpp::PSFetchRequest, Service>(this, &Service::OnFetchReply);
  FillPSFetchRequest(*request, GetPSKeyMucNotify());
  return request;
}

qvx_xmpp::PSStoreRequest* Service::CreateStoreRequest(const SyncChange& change) {
  auto* request = new qvx_xmpp::MyPSRequest<qvx_xmpp::PSStoreRequest, Service>(this, &Service::OnStoreReply);
  std::vector<SyncRecord> records;
  ExtractSyncItems<kType>(change.entity, records);
  FillPSStoreRequest(*request, GetPSKeyMucNotify(), change.operation, records);
  return request;
}

qvx_xmpp::BatchPSStoreRequest* Service::CreateStoreRequestList(const SyncChangeList& changes) {
  auto* batch = new qvx_xmpp::MyPSRequest<qvx_xmpp::BatchPSStoreRequest, Service>(this, &Service::OnBatchStoreReply);
  const PSKeyTriple triple = GetPSKeyMucNotify();
  // The namespace is set once on the batch, and OnBatchStoreReply reads it from there when it
  // rebuilds the records.
  batch->nameSpace = Hux::Utf16ToUtf8(triple.nameSpace.view());
  for (const SyncChange& change : changes) {
    std::vector<SyncRecord> records;
    // A change whose records cannot be read is left out, and the rest of the batch still goes.
    if (!ExtractSyncItems<kType>(change.entity, records)) continue;
    auto* inner = new qvx_xmpp::PSStoreRequest;
    FillPSStoreRequest(*inner, triple, change.operation, records);
    // The batch carries the namespace for all of them.
    inner->nameSpace.clear();
    batch->requests.push_back(inner);
  }
  return batch;
}

qvx_xmpp::BatchPSFetchRequest* Service::CreateHybridFetchRequest() {
  auto* batch = new qvx_xmpp::MyPSRequest<qvx_xmpp::BatchPSFetchRequest, Service>(this, &Service::OnHybridFetchReply);
  // Each inner request keeps its own namespace, since the keys of a hybrid batch need not share
  // one.
  for (const PSKeyTriple& triple : keys_) {
    auto* inner = new qvx_xmpp::PSFetchRequest;
    FillPSFetchRequest(*inner, triple);
    batch->requests.push_back(inner);
  }
  return batch;
}

qvx_xmpp::BatchPSStoreRequest* Service::CreateHybridStoreRequest(const SyncChange& change) {
  auto* batch = new qvx_xmpp::MyPSRequest<qvx_xmpp::BatchPSStoreRequest, Service>(this, &Service::OnBatchStoreReply);
  std::vector<SyncRecord> records;
  ExtractSyncItems<kType>(change.entity, records);
  // A store request holds a single triple, so the records are grouped first. Records with triples
  // A, B, A become two requests, A with two records and B with one, each group in its original
  // order.
  std::map<PSKeyTriple, std::vector<SyncRecord>> groups;
  for (const SyncRecord& record : records) groups[record.triple].push_back(record);
  for (const auto& [triple, group] : groups) {
    auto* inner = new qvx_xmpp::PSStoreRequest;
    FillPSStoreRequest(*inner, triple, change.operation, group);
    batch->requests.push_back(inner);
  }
  return batch;
}

// ---- Completions ----

void Service::KeepPendingInSnapshot() {
  // A waiting record replaces the server's version of it, or is added if the server has none.
  // Updates run after additions, so a record in both lists ends with its updated content, and
  // deletions come last so that nothing puts a removed record back. The caller has checked data_.
  for (const SyncRecord& r : data_->pendingAdds())
    if (!data_->ReplaceInSnapshot(r)) data_->AddToSnapshot(r);
  for (const SyncRecord& r : data_->pendingUpdates())
    if (!data_->ReplaceInSnapshot(r)) data_->AddToSnapshot(r);
  for (const SyncRecord& r : data_->pendingDeletes()) data_->RemoveFromSnapshot(r);
}

int Service::OnFetchReply(qvx_xmpp::PSRequest* base) {
  if (!base) return 0;
  ++version_;
  // Ownership is taken before anything else can return, so the request is freed on every path from
  // here.
  std::unique_ptr<qvx_xmpp::PSFetchRequest> request(static_cast<qvx_xmpp::PSFetchRequest*>(base));
  const std::vector<SyncRecord> records =
      RecordsOfEntries(request->results, request->element, request->key, request->nameSpace);
  const int failed = request->resultCode != 0;
  if (data_) {
    bool changed = false;
    data_->OnFetchResult(failed, MakeSyncEntity<kType>(records), changed);
    if (!failed) {
      // The server's list counts, except for what the user changed and the server has not confirmed.
      data_->SetSnapshot({});
      // Records enter one by one instead of through SetSnapshot, because AddToSnapshot refuses
      // invalid and repeated ones. If the server sends a channel twice, the first record stays.
      for (const SyncRecord& record : records) data_->AddToSnapshot(record);
      KeepPendingInSnapshot();
      // The local copy becomes what the snapshot now holds; each record takes its new row id.
      IMessengerDB* db = store_ ? store_->db : nullptr;
      // A copy is needed because AddPSLocalItem changes the records. Putting it back afterwards
      // gives the snapshot the new row ids, which later updates and deletes of rows start from.
      std::vector<SyncRecord> snapshot = data_->snapshot();
      if (db) {
        DeletePSLocalCopy(db, GetPSKeyMucNotify());
        SaveState();
        for (SyncRecord& record : snapshot) AddPSLocalItem(db, record);
        data_->SetSnapshot(snapshot);
      }
    }
  }
  // The listeners are called after a failed fetch as well.
  NotifyListeners();
  return 0;
}

int Service::OnStoreReply(qvx_xmpp::PSRequest* base) {
  if (!base) return 0;
  ++version_;
  std::unique_ptr<qvx_xmpp::PSStoreRequest> request(static_cast<qvx_xmpp::PSStoreRequest*>(base));
  if (!data_) return 0;
  SyncChangeList changes;
  // The confirmed change is rebuilt from the request's own entries, which tell data_ which of its
  // waiting records this answer concerns.
  changes.emplace_back(
      ChangeOperationOfPSStoreCode(request->operationCode),
      MakeSyncEntity<kType>(RecordsOfEntries(request->entries, request->element, request->key, request->nameSpace)));
  bool changed = false;
  data_->OnCommitResult(request->resultCode, changes, changed);
  // Only the state is saved: the rows were written when the edit was made.
  if (changed) SaveState();
  return 0;
}

int Service::OnBatchStoreReply(qvx_xmpp::PSRequest* base) {
  if (!base) return 0;
  ++version_;
  std::unique_ptr<qvx_xmpp::BatchPSStoreRequest> batch(static_cast<qvx_xmpp::BatchPSStoreRequest*>(base));
  if (!data_) return 0;
  SyncChangeList changes;
  for (const qvx_xmpp::PSStoreRequest* inner : batch->requests) {
    if (!inner) continue;
    changes.emplace_back(
        ChangeOperationOfPSStoreCode(inner->operationCode),
        MakeSyncEntity<kType>(RecordsOfEntries(inner->entries, inner->element, inner->key, batch->nameSpace)));
  }
  bool changed = false;
  // One result code covers the whole batch, so an addition and a deletion sent together are
  // confirmed or fail together.
  data_->OnCommitResult(batch->resultCode, changes, changed);
  if (changed) SaveState();
  return 0;
}

int Service::OnHybridFetchReply(qvx_xmpp::PSRequest* base) {
  // The reply is dropped unread. Deleting a null pointer does nothing, so no check is needed.
  delete base;
  return 0;
}

}  // namespace ns_kelu_syncer
