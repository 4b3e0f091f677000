/*
 * Keeps one setting in step between memory, the local database copy and the server's private
 * store. A local change rewrites the copy, becomes the held value and is marked as waiting;
 * OnTimer or CommitNow then sends it, and OnStoreReply clears the mark when the reply matches the
 * held value. Two members work side by side: pending_ says that the held value is unconfirmed,
 * state_ decides when the timer may commit. AttachMessengerDatabase has to run before the first
 * load, which fails without a database.
 */
#include "sync/single_item_ps_sync_service.h"

#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "qvx_xmpp/private_store_request.h"

namespace ns_kelu_syncer {

PSKeyTriple SingleItemKey(int32_t type) {
  switch (type) {
    case kSyncTypeOverallConfig:
      return GetPSKeyOverallConfig();
    case kSyncTypeDnd:
      return GetPSKeyDnd();
    case kSyncTypeSnooze:
      return GetPSKeySnooze();
    case kSyncTypeInCall:
      return GetPSKeyInCall();
    case kSyncTypeDndNow:
      return GetPSKeyDndNow();
    default:
      return PSKeyTriple();
  }
}

namespace {

SyncRecord RecordOfReply(const std::string& element, const std::string& key, const std::string& nameSpace,
                         const PSValueMap& attributes) {
  // rowId stays -1 and entryValues empty. Record equality compares entryValues too, so a held
  // value matches a reply only while its own are empty.
  SyncRecord record;
  record.triple = PSKeyTriple{Hux::FromUtf8(element), Hux::FromUtf8(key), Hux::FromUtf8(nameSpace)};
  record.elementValues = attributes;
  return record;
}

}  // namespace

// ---- State data ----

template <int32_t Type>
void SingleItemSyncableData<Type>::OnFetchResult(int failed, const SyncEntityHolder& entity, bool& changed) {
  if (failed) return;
  const int32_t old = state_;
  if (pending_) {
    // The user's value was set before this answer and has not reached the server: it stays and is sent.
    state_ = kSyncStatePending;
  } else {
    std::vector<SyncRecord> records;
    // Equality ignores the row id, so an equal answer leaves value_ as it is, row id included.
    if (ExtractSyncItems<Type>(entity, records) && records.size() == 1 && !(records.front() == value_))
      value_ = records.front();
    // The two tests never both act: a new or settled item ends in step, a changed one ends
    // pending, and any other state is kept.
    if (state_ == kSyncStateNew || state_ == kSyncStateInStep) state_ = kSyncStateInStep;
    if (state_ == kSyncStatePending || state_ == kSyncStateChangedBeforeFetch) state_ = kSyncStatePending;
  }
  // From here EnsureLoaded answers at once, so an older row cannot replace the fetched value.
  loaded_ = 1;
  changed = state_ != old;
}

template <int32_t Type>
void SingleItemSyncableData<Type>::OnCommitResult(int failed, const SyncChangeList& changes, bool& changed) {
  if (failed) {
    // Pending again, so ShouldCommit can answer true once the ten-second gate has passed.
    state_ = kSyncStatePending;
    return;
  }
  if (changes.empty()) return;
  for (const SyncChange& change : changes) {
    if (change.operation != kSyncOpUpdate) continue;
    // Only the value the store carried is confirmed; a newer one still waits.
    std::vector<SyncRecord> records;
    // Say A was sent and the user set B before the reply: A differs from B, pending_ stays 1 and B
    // goes out later.
    if (ExtractSyncItems<Type>(change.entity, records) && records.size() == 1 && records.front() == value_)
      pending_ = 0;
  }
  if (pending_) return;
  this->SettleAfterCommit(lastLocalChange_, lastCommit_, changed);
}

template <int32_t Type>
void SingleItemSyncableData<Type>::OnLocalChange() {
  lastLocalChange_ = Hux::Time::Now();
  // A new item does not go straight to pending. ShouldCommit wants pending, so the timer holds the
  // value back until a fetch answer moves the state on. Commit itself tests pending_ alone, so
  // CommitNow does not wait for that.
  if (state_ == kSyncStateNew) state_ = kSyncStateChangedBeforeFetch;
  if (state_ == kSyncStateInStep) state_ = kSyncStatePending;
}

template <int32_t Type>
int32_t SingleItemSyncableData<Type>::SetServerValue(const SyncRecord& record) {
  if (!record.triple.IsValid()) return 0;
  value_ = record;
  return 1;
}

template <int32_t Type>
int32_t SingleItemSyncableData<Type>::SetLocalValue(const SyncRecord& record) {
  if (!record.triple.IsValid()) return 0;
  value_ = record;
  pending_ = 1;
  OnLocalChange();
  return 1;
}

// ---- Service ----

template <int32_t Type>
SingleItemPSSyncService<Type>::SingleItemPSSyncService()
    : data_(std::make_unique<Data>()),
      store_(std::make_unique<LocalStore>()),
      communicator_(std::make_unique<XMPSCommunicator>(this)),
      keys_{SingleItemKey(Type)} {}

template <int32_t Type>
SingleItemPSSyncService<Type>::~SingleItemPSSyncService() = default;

template <int32_t Type>
void SingleItemPSSyncService<Type>::AttachMessengerDatabase() {
  ++version_;
  if (!store_) return;
  kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData();
  store_->db = clientData ? clientData->GetMessengerDB() : nullptr;
}

template <int32_t Type>
void SingleItemPSSyncService<Type>::SetRequestRunner(qvx_xmpp::PrivateStoreReqRunner* runner) {
  if (communicator_) communicator_->SetRequestRunner(runner);
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::EnsureLoaded() {
  if (!store_ || !data_) return 0;
  if (data_->IsLoaded()) return 1;
  std::vector<SyncRecord> records;
  if (!LoadPSLocalCopy(store_->db, SingleItemKey(Type), records)) return 0;
  // No row or several rows give an empty record with an invalid triple, and that still counts as
  // loaded. A failed load returned above, so the next call tries again.
  data_->SetLoadedValue(records.size() == 1 ? records.front() : SyncRecord());
  ++version_;
  return 1;
}

template <int32_t Type>
void SingleItemPSSyncService<Type>::RewriteLocalCopy(SyncRecord record) {
  IMessengerDB* db = store_ ? store_->db : nullptr;
  // Deleting by key first keeps a single row, as EnsureLoaded needs: two rows would load as an
  // empty value. The record is a by-value copy because AddPSLocalItem writes the new row id into
  // it.
  DeletePSLocalCopy(db, SingleItemKey(Type));
  AddPSLocalItem(db, record);
}

template <int32_t Type>
void SingleItemPSSyncService<Type>::SaveState() {
  if (store_ && data_) SavePSLocalState(store_->db, SingleItemKey(Type), data_->state());
}

template <int32_t Type>
void SingleItemPSSyncService<Type>::NotifyListeners() {
  // Listeners must not register others from OnPSChanged, as a push_back may invalidate this loop's
  // iterators. One added twice is called twice.
  for (EventListener* listener : listeners_) listener->OnPSChanged(Type);
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::ApplyServerChanges(const SyncChangeList& changes) {
  ++version_;
  for (const SyncChange& change : changes) ApplyServerChange(change);
  return 1;
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::ApplyServerChange(const SyncChange& change) {
  if (!data_) return kChangeNoState;
  // Server changes do not trigger a load and are refused until one has happened; local changes
  // load first.
  if (!data_->IsLoaded()) return kChangeNotLoaded;
  if (change.operation != kSyncOpUpdate || !ApplyUpdate(change, false)) return kChangeFailed;
  NotifyListeners();
  return kChangeApplied;
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::ApplyLocalChanges(const SyncChangeList& changes) {
  ++version_;
  int32_t result = 0;
  for (const SyncChange& change : changes) result = ApplyLocalChange(change);
  return result;
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::ApplyLocalChange(const SyncChange& change) {
  if (!data_) return kChangeNoState;
  // SetLocalValue does not set loaded_, so without this a later load would put the row's value
  // over the new one.
  if (!EnsureLoaded()) return kChangeNotLoaded;
  if (change.operation != kSyncOpUpdate) return kChangeFailed;
  return ApplyUpdate(change, true) ? kChangeApplied : kChangeFailed;
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::ApplyUpdate(const SyncChange& change, bool local) {
  if (!data_ || change.operation != kSyncOpUpdate) return 0;
  std::vector<SyncRecord> records;
  if (!ExtractSyncItems<Type>(change.entity, records)) return 0;
  bool ok = true;
  for (const SyncRecord& record : records) {
    RewriteLocalCopy(record);
    // The setter stands before ok so that it runs even after an earlier refusal. With several
    // valid records the last one stays, in memory and in the copy.
    ok = (local ? data_->SetLocalValue(record) : data_->SetServerValue(record)) && ok;
  }
  return ok ? 1 : 0;
}

template <int32_t Type>
SyncEntityList& SingleItemPSSyncService<Type>::GetSyncItems(SyncEntityList& out, int32_t type) {
  out.clear();
  if (type != Type || !data_ || !EnsureLoaded()) return out;
  SyncEntityHolder snapshot;
  data_->GetSnapshot(snapshot);
  out.push_back(std::move(snapshot));
  return out;
}

template <int32_t Type>
SyncEntityHolder& SingleItemPSSyncService<Type>::BuildEntity(SyncEntityHolder& out,
                                                             const std::vector<SyncRecord>& items) {
  out = MakeSyncEntity<Type>(items);
  return out;
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::Commit() {
  if (!data_ || !communicator_ || !data_->IsPending()) return 0;
  SyncEntityHolder entity;
  data_->GetPendingEntity(entity);
  return communicator_->CommitChange(SyncChange(kSyncOpUpdate, entity));
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::OnTimer() {
  if (!data_ || !communicator_) return 0;
  const Hux::Time now = Hux::Time::Now();
  // Asking has a side effect: a true answer stamps the time. After a fetch at second 100, second
  // 109 is refused and 110 passes the gate. Returning here leaves the commit time untouched, so a
  // due commit can go out on a later call.
  if (data_->ShouldFetch(now)) return communicator_->Fetch();
  if (data_->ShouldCommit(now)) return Commit();
  return 0;
}

template <int32_t Type>
int32_t SingleItemPSSyncService<Type>::CommitNow() {
  if (!data_ || !communicator_) return 0;
  // The gate is not asked but is stamped while the state is pending, so the timer does not send
  // the same value again within ten seconds.
  if (data_->IsPending()) data_->StampCommitTime(Hux::Time::Now());
  return Commit();
}

template <int32_t Type>
qvx_xmpp::PSFetchRequest* SingleItemPSSyncService<Type>::CreateFetchRequest() {
  using Request = qvx_xmpp::MyPSRequest<qvx_xmpp::PSFetchRequest, SingleItemPSSyncService<Type>>;
  auto* request = new Request(this, &SingleItemPSSyncService<Type>::OnFetchReply);
  FillPSFetchRequest(*request, SingleItemKey(Type));
  return request;
}

template <int32_t Type>
qvx_xmpp::PSStoreRequest* SingleItemPSSyncService<Type>::CreateStoreRequest(const SyncChange& change) {
  using Request = qvx_xmpp::MyPSRequest<qvx_xmpp::PSStoreRequest, SingleItemPSSyncService<Type>>;
  auto* request = new Request(this, &SingleItemPSSyncService<Type>::OnStoreReply);
  std::vector<SyncRecord> records;
  if (!ExtractSyncItems<Type>(change.entity, records) || records.size() != 1) return request;
  // The key comes from the type, not from the record, and only the element values are sent. A
  // wrong entity or a record count other than one returned above, with these fields not filled.
  const PSKeyTriple triple = SingleItemKey(Type);
  request->nameSpace = Hux::Utf16ToUtf8(triple.nameSpace.view());
  request->element = Hux::Utf16ToUtf8(triple.element.view());
  request->key = Hux::Utf16ToUtf8(triple.key.view());
  request->elementValues = records.front().elementValues;
  return request;
}

template <int32_t Type>
int SingleItemPSSyncService<Type>::OnFetchReply(qvx_xmpp::PSRequest* base) {
  if (!base) return 0;
  ++version_;
  // Owns the request until return. The cast holds because CreateFetchRequest binds this handler to
  // a fetch request.
  std::unique_ptr<qvx_xmpp::PSFetchRequest> request(static_cast<qvx_xmpp::PSFetchRequest*>(base));
  const SyncRecord record = RecordOfReply(request->element, request->key, request->nameSpace, request->elementValues);
  const int failed = request->resultCode != 0;
  // Only a good answer replaces the local copy, and never over a value that still waits to be sent.
  if (!failed && data_ && !data_->IsPending()) RewriteLocalCopy(record);
  if (data_) {
    bool changed = false;
    data_->OnFetchResult(failed, MakeSyncEntity<Type>({record}), changed);
  }
  // Both run for every reply, failed or unchanged; changed is not read.
  SaveState();
  NotifyListeners();
  return 0;
}

template <int32_t Type>
int SingleItemPSSyncService<Type>::OnStoreReply(qvx_xmpp::PSRequest* base) {
  if (!base) return 0;
  ++version_;
  std::unique_ptr<qvx_xmpp::PSStoreRequest> request(static_cast<qvx_xmpp::PSStoreRequest*>(base));
  const SyncRecord record = RecordOfReply(request->element, request->key, request->nameSpace, request->elementValues);
  if (!data_) return 0;
  bool changed = false;
  data_->OnCommitResult(request->resultCode, {SyncChange(kSyncOpUpdate, MakeSyncEntity<Type>({record}))}, changed);
  // The held value does not change here, so neither the local copy nor the listeners are involved.
  if (changed) SaveState();
  return 0;
}

// The templates' bodies are in this .cpp, so another type needs its lines here, the extern ones in
// the header and a case in SingleItemKey.
template class SingleItemSyncableData<kSyncTypeOverallConfig>;
template class SingleItemSyncableData<kSyncTypeDnd>;
template class SingleItemSyncableData<kSyncTypeSnooze>;
template class SingleItemSyncableData<kSyncTypeInCall>;
template class SingleItemSyncableData<kSyncTypeDndNow>;
template class SingleItemPSSyncService<kSyncTypeOverallConfig>;
template class SingleItemPSSyncService<kSyncTypeDnd>;
template class SingleItemPSSyncService<kSyncTypeSnooze>;
template class SingleItemPSSyncService<kSyncTypeInCall>;
template class SingleItemPSSyncService<kSyncTypeDndNow>;

}  // namespace ns_kelu_syncer
