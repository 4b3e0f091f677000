// Key-value times, account values, the user's presence, status and resource, and the data folder.

#include "hux/file.h"
#include "kelu_data/messenger_db.h"
#include "messenger_files/file_paths.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_data.h"

namespace ns_kelu_messager {

namespace {

// A null time is stored as 0, and LoadTime turns 0 back into a null time, so the pair round-trips.
// Parts of a second are lost on the way.
int64_t ToSeconds(Hux::Time time) { return time.is_null() ? 0 : static_cast<int64_t>(time.ToTimeT()); }

// With no database, or when the load fails, the member keeps what it held, so callers fall back on
// the last value known in memory. Only a row that loads can reset it, a stored 0 giving the null
// time.
void LoadTime(IMessengerDB* db, const char16_t* key, Hux::Time& member) {
  int64_t seconds = 0;
  if (db && db->LoadTimeValue(key, seconds))
    member = seconds ? Hux::Time::FromTimeT(static_cast<time_t>(seconds)) : Hux::Time();
}

}  // namespace

// Memory is updated before the save, so a result of 0 means that the new time is held in memory
// only.
int CKeluMessengerData::SetLastMetricsCheckTime(Hux::Time time) {
  metricsCheckTime_ = time;
  return db_ ? db_->SaveTimeValue(kKeyMetricsCheckTime, ToSeconds(time)) : 0;
}

// The returned reference is to the member, which each call reads afresh from the database; copy it
// to keep a value across a later get or set. Without a database the time is reset to null, while a
// failed load leaves the former one.
const Hux::Time& CKeluMessengerData::GetLastMetricsCheckTime() {
  if (db_) {
    LoadTime(db_, kKeyMetricsCheckTime, metricsCheckTime_);
  } else {
    metricsCheckTime_ = Hux::Time();
  }
  return metricsCheckTime_;
}

// One group with an empty room version is enough to return a null time, since the single stored
// time stands for all groups. Only the member is reset: the row stays, so the next call loads it
// again and repeats the check against the groups of that moment.
const Hux::Time& CKeluMessengerData::LoadMucVersionFetchTime() {
  LoadTime(db_, kKeyMucVersionFetchTime, groupVersionFetchTime_);
  for (const auto& [jid, group] : groups_) {
    // A group without its room version needs the versions fetched again.
    if (group->GetRoomVersion().IsEmpty()) {
      groupVersionFetchTime_ = Hux::Time();
      break;
    }
  }
  return groupVersionFetchTime_;
}

void CKeluMessengerData::SaveMucVersionFetchTime() {
  groupVersionFetchTime_ = Hux::Time::Now();
  if (db_) db_->SaveTimeValue(kKeyMucVersionFetchTime, ToSeconds(groupVersionFetchTime_));
}

// Starting from a null local makes a missing database, a failed load and a stored 0 look the same
// to the caller. Nothing is cached in the object, so each call reads the row.
Hux::Time CKeluMessengerData::LoadArchiveCatchUpTime() {
  Hux::Time time;
  LoadTime(db_, kKeyArchiveCatchUpTime, time);
  return time;
}

int CKeluMessengerData::SaveArchiveCatchUpTime(Hux::Time time) {
  return db_ ? db_->SaveTimeValue(kKeyArchiveCatchUpTime, ToSeconds(time)) : 0;
}

// The id is handed out only after a successful load; whatever a failed load may have left in it is
// dropped for an empty string.
Hux::CStringW CKeluMessengerData::LoadArchiveLastId() {
  Hux::CStringW id;
  if (!db_ || !db_->LoadStringValue(kKeyArchiveLastId, id)) return Hux::CStringW();
  return id;
}

int CKeluMessengerData::SaveArchiveLastId(const Hux::CStringW& archiveId) {
  return db_ ? db_->SaveStringValue(kKeyArchiveLastId, archiveId) : 0;
}

// Each room has a row of its own, keyed by the prefix followed by the room jid. An empty jid is
// refused, because its key would be the bare prefix, which belongs to no room.
Hux::CStringW CKeluMessengerData::LoadRoomArchiveLastId(const Hux::CStringW& roomJid) {
  Hux::CStringW id;
  if (roomJid.IsEmpty() || !db_ || !db_->LoadStringValue(Hux::CStringW(kKeyRoomArchiveLastIdPrefix) + roomJid, id)) {
    return Hux::CStringW();
  }
  return id;
}

// The key must be built just as in LoadRoomArchiveLastId, or the saved id is not found again. A
// result of 0 also covers an empty room jid.
int CKeluMessengerData::SaveRoomArchiveLastId(const Hux::CStringW& roomJid, const Hux::CStringW& archiveId) {
  if (roomJid.IsEmpty() || !db_) return 0;
  return db_->SaveStringValue(Hux::CStringW(kKeyRoomArchiveLastIdPrefix) + roomJid, archiveId);
}

// When nothing can be loaded, the member still holds the time of the last walk, so
// TickVCardRefresh keeps its interval even without a database.
const Hux::Time& CKeluMessengerData::LoadMucVCardUpdateTime() {
  LoadTime(db_, kKeyMucVCardUpdateTime, vcardWalkTime_);
  return vcardWalkTime_;
}

// A pass already running goes first and its result is returned at once. Otherwise a new pass
// starts when no walk time is known, when kVCardWalkHours have gone by, or when the clock stands
// before the last walk.
int CKeluMessengerData::TickVCardRefresh(Hux::Time now) {
  if (int running = vcards_.TickRefresh(now)) return running;
  Hux::Time walk = LoadMucVCardUpdateTime();
  int64_t hours = (now - walk).InHours();
  // The test on whole hours alone can miss a clock set back by less than an hour: with a walk at
  // 10:30 and now at 10:00, the difference may come out as 0 hours. Comparing the times themselves
  // catches that case.
  if (!walk.is_null() && hours >= 0 && hours < kVCardWalkHours && now >= walk) return 0;
  // The time is noted at the start of the pass, so the next interval counts from here and not from
  // the end of the pass.
  vcardWalkTime_ = now;
  if (db_) db_->SaveTimeValue(kKeyMucVCardUpdateTime, ToSeconds(now));
  return vcards_.RunRefreshPass(now);
}

// Setting the value already held returns 1 without a write. Without a database a change in memory
// counts as success too, unlike the savers above, which return 0.
int CKeluMessengerData::SetAccountValue(int value) {
  if (value == accountValue_) return 1;
  accountValue_ = value;
  return db_ ? db_->SaveAccountValue(account_.jid, value) : 1;
}

// The database comes first: when it refuses the pair, the cached values stay as they were. After a
// success the loaded flag is set, so GetValuePair answers from memory and does not read the rows.
int CKeluMessengerData::SetValuePair(int a, int b) {
  if (!db_ || !db_->SaveValuePair(a, b)) return 0;
  valuePairA_ = a;
  valuePairB_ = b;
  valuePairLoaded_ = 1;
  return 1;
}

// The pair is read from the database once and then served from memory. A failed load leaves the
// flag unset, so the next call tries again. Either output may be null when the caller wants just
// the other value.
int CKeluMessengerData::GetValuePair(int* a, int* b) {
  if (!valuePairLoaded_) {
    if (!db_) return 0;
    // Loading into locals keeps a failed load from leaving half a pair in the members.
    int la = 0, lb = 0;
    if (!db_->LoadValuePair(la, lb)) return 0;
    valuePairA_ = la;
    valuePairB_ = lb;
    valuePairLoaded_ = 1;
  }
  if (a) *a = valuePairA_;
  if (b) *b = valuePairB_;
  return 1;
}

int CKeluMessengerData::LoadMetricsRecordA(Hux::CStringW& out) {
  return db_ ? db_->LoadMetricsRecordA(account_.jid, out) : 0;
}
// The letters of these readers do not match those of the records: A reads record B, C reads record
// C, and B reads record D.
int CKeluMessengerData::ReadAccountValueA(Hux::CStringW& out) {
  return db_ ? db_->LoadMetricsRecordB(account_.jid, out) : 0;
}
int CKeluMessengerData::ReadAccountValueC(Hux::CStringW& out) {
  return db_ ? db_->LoadMetricsRecordC(account_.jid, out) : 0;
}
int CKeluMessengerData::ReadAccountValueB(Hux::CStringW& out) {
  return db_ ? db_->LoadMetricsRecordD(account_.jid, out) : 0;
}
int CKeluMessengerData::SaveMetricsRecordA(const Hux::CStringW& record) {
  return db_ ? db_->SaveMetricsRecordA(account_.jid, record) : 0;
}
int CKeluMessengerData::SaveMetricsPair(int32_t a, int32_t b) {
  // The second value takes the upper 32 bits and the first the lower. The cast to uint32_t stops
  // sign extension: a = -1 and b = 2 give 0x00000002FFFFFFFF, while a sign-extended a would set
  // all upper bits and wipe out b.
  int64_t value = (static_cast<int64_t>(b) << 32) | static_cast<uint32_t>(a);
  return db_ ? db_->SaveMetricsPair(account_.jid, value) : 0;
}

// The presence lives in memory only; unlike the status text, it is not written to the database.
int CKeluMessengerData::SetMyPresence(int state) {
  myPresence_ = state;
  return 1;
}

int CKeluMessengerData::GetMyPresence(int* state) const {
  if (state) *state = myPresence_;
  return 1;
}

// An unchanged text causes no write. The result is 1 even if the save fails, so it tells the
// caller only that the text in memory is set.
int CKeluMessengerData::SetMyStatusText(const Hux::CStringW& text) {
  if (text == statusText_) return 1;
  statusText_ = text;
  if (db_) db_->SaveMyStatusText(text);
  return 1;
}

int CKeluMessengerData::GetMyStatusText(Hux::CStringW& out) const {
  out = statusText_;
  return 1;
}

void CKeluMessengerData::OnXmppLoggedIn() { vcards_.RequestAgainAfterLogin(); }

void CKeluMessengerData::OnXmppLogout() { vcards_.StopRefresh(); }

void CKeluMessengerData::ResetBuddyStates() { vcards_.ClearResourcesOfAll(); }

// The flag is not passed on to the vCard code, which gets 0 in each case; it decides only about
// saving. With 0 the buddy is written to the database, with another value the change stays in
// memory. A null buddy is returned unsaved.
CKeluBuddy* CKeluMessengerData::ApplyBuddyProfile(int flag, const TenStringRecord& profile) {
  CKeluBuddy* buddy = vcards_.ApplyVCardAnswer(0, profile);
  if (buddy && flag == 0) SaveBuddy(buddy);
  return buddy;
}

// The whole record is kept, but the user's own buddy object takes only the texts at places 7 and
// 2. Nothing is written to the database here.
void CKeluMessengerData::ApplyMyProfile(const TenStringRecord& profile) {
  ownProfile_ = profile;
  vcards_.Myself().SetProfileText8(profile.texts[7]);
  vcards_.Myself().SetPhoneNumber(profile.texts[2]);
}

void CKeluMessengerData::SetVCardRequester(IKeluVCardHelper* requester) { vcards_.SetRequester(requester); }

// The path is returned whether or not the directories could be made, as the result of creating
// them is not checked.
Hux::CStringW CKeluMessengerData::GetUserDataFolder(int create) {
  if (!db_) return Hux::CStringW();
  Hux::CStringW folder = db_->GetDataFolder();
  if (create && !folder.IsEmpty()) Hux::CFileName::CreateDirectories(folder);
  return folder;
}

// With create set, the whole path, name included, is passed to CreateDirectories, so pass 0 when
// the name is that of a file. An empty path from MakeFilePathInFolder is returned as it is and
// nothing is created.
Hux::CStringW CKeluMessengerData::GetUserDataPath(const Hux::CStringW& name, int create) {
  if (!db_ || name.IsEmpty()) return Hux::CStringW();
  // One safe component below the account folder, joined with a separator.
  Hux::CStringW path = MakeFilePathInFolder(db_->GetDataFolder(), name);
  if (create && !path.IsEmpty()) Hux::CFileName::CreateDirectories(path);
  return path;
}

// The depth is remembered so that EndTransaction can tell the outermost level, depth 1, from
// nested ones. Two nested calls leave 1 and 2 on the stack; the first end takes off 2 and the
// second then finds 1. A failed begin, 0, is not pushed.
int CKeluMessengerData::BeginTransaction() {
  const int depth = db_ ? db_->BeginTransaction() : 0;
  if (depth) openTransactions_.push_back(depth);
  return depth;
}

int CKeluMessengerData::EndTransaction() {
  if (!db_) return 0;
  const bool outermost = !openTransactions_.empty() && openTransactions_.back() == 1;
  // The session rows have to be written before the database ends the transaction, so that they are
  // committed or lost together with the messages they sum up.
  if (outermost) WriteDueSessionRows();
  if (!openTransactions_.empty()) openTransactions_.pop_back();
  const int ended = db_->EndTransaction();
  if (outermost) {
    // When the outermost end fails, the stores are undone in memory as well, so that memory and
    // database agree. The list is emptied either way, but only after the undo has walked through
    // it.
    if (!ended) ForgetUncommittedMessages();
    uncommitted_.clear();
  }
  return ended;
}

void CKeluMessengerData::ForgetUncommittedMessages() {
  // Latest first: each session summary taken before a store is the state the next earlier one left.
  for (auto it = uncommitted_.rbegin(); it != uncommitted_.rend(); ++it) {
    // A message taken back is moved to unstoredMessages_ instead of being destroyed here. A null
    // result from the undo leaves nothing to keep.
    if (std::unique_ptr<CKeluMessage> message = UndoMessageStore(*it)) unstoredMessages_.push_back(std::move(message));
  }
}

int CKeluMessengerData::LoadContactSet(std::vector<Hux::CStringW>& jids, int32_t& version) {
  return db_ ? db_->LoadContactSet(jids, version) : 0;
}
int CKeluMessengerData::LoadContactWeights(std::map<Hux::CStringW, ContactWeightRecord>& out) {
  return db_ ? db_->LoadContactWeights(out) : 0;
}
int CKeluMessengerData::SaveContactSetChange(const ContactSetChange& change) {
  return db_ ? db_->SaveContactSetChange(change) : 0;
}
int CKeluMessengerData::SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int isNew) {
  return db_ ? db_->SaveContactRecord(jid, record, isNew) : 0;
}
// Without a database the result is the number of saves passed in, not 0 as in the methods above,
// so 0 does not stand for a missing database unless the list is empty.
size_t CKeluMessengerData::SaveContactRecords(const std::vector<ContactRecordSave>& saves) {
  return db_ ? db_->SaveContactRecords(saves) : saves.size();
}

// These setters go straight to the database and keep no copy in memory; 0 is returned when there
// is no database.
int CKeluMessengerData::SetPairValueA(int64_t a, int64_t b) { return db_ ? db_->SetPairValueA(a, b) : 0; }
int CKeluMessengerData::SetPairValueB(int64_t a, int64_t b) { return db_ ? db_->SetPairValueB(a, b) : 0; }
int CKeluMessengerData::SetPairValueC(int64_t a, int64_t b) { return db_ ? db_->SetPairValueC(a, b) : 0; }
int CKeluMessengerData::SetPairValueD(int64_t a, int64_t b) { return db_ ? db_->SetPairValueD(a, b) : 0; }
int CKeluMessengerData::SetPairValueE(int64_t a, int64_t b) { return db_ ? db_->SetPairValueE(a, b) : 0; }
int CKeluMessengerData::SetTripleValueA(int64_t a, int64_t b, int64_t c) {
  return db_ ? db_->SetTripleValueA(a, b, c) : 0;
}
int CKeluMessengerData::SetTripleValueB(int64_t a, int64_t b, int64_t c) {
  return db_ ? db_->SetTripleValueB(a, b, c) : 0;
}
int CKeluMessengerData::SetTripleValueC(int64_t a, int64_t b, int64_t c) {
  return db_ ? db_->SetTripleValueC(a, b, c) : 0;
}

}  // namespace ns_kelu_messager
