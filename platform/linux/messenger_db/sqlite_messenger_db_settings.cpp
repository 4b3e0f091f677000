// Key-value settings, account-keyed records, single values and the contact weights.

#include <sqlite3.h>

#include "messenger_db_internal.h"
#include "sqlite_messenger_db.h"

using namespace messenger_db_internal;

namespace {

// Names of the single values kept with the internal setting kind.
constexpr char16_t kValuePairA[] = u"value_pair.a";
constexpr char16_t kValuePairB[] = u"value_pair.b";
// These texts are the keys stored in the setting table. Changing one would leave the rows already
// saved under the old text unfound.
constexpr char16_t kStatusText[] = u"my_status_text";
constexpr char16_t kOwnResource[] = u"own_resource_name";
constexpr char16_t kNotifyFromHour[] = u"notify_window.from_hour";
constexpr char16_t kNotifyFromMinute[] = u"notify_window.from_minute";
constexpr char16_t kNotifyToHour[] = u"notify_window.to_hour";
constexpr char16_t kNotifyToMinute[] = u"notify_window.to_minute";
constexpr char16_t kContactSetVersion[] = u"contact_set.version";
constexpr char16_t kGroupVersionChecked[] = u"group_version_checked";

}  // namespace

// On a uniqueness conflict the old row is replaced whole, so number and text are both overwritten.
// Callers that need only one of them pass 0 or an empty string for the other, and whatever that
// field held before is lost.
bool SqliteMessengerDB::SaveSetting(int kind, const Hux::CStringW& key, int64_t number, const Hux::CStringW& text) {
  return Prepare("INSERT OR REPLACE INTO setting(kind, key, number, text) VALUES(?,?,?,?)")
      .Bind(kind)
      .Bind(key)
      .Bind(number)
      .Bind(text)
      .Run();
}

// Either pointer may be null when the caller does not need that field. False means that no row was
// read, whether the key is absent or the query failed, and the outputs are then left alone;
// callers build their own defaults on that.
bool SqliteMessengerDB::LoadSetting(int kind, const Hux::CStringW& key, int64_t* number, Hux::CStringW* text) {
  auto st = Prepare("SELECT number, text FROM setting WHERE kind=? AND key=?");
  st.Bind(kind).Bind(key);
  if (!st.Step()) return false;
  // Columns are read in turn, so the number is taken even when only the text is wanted; without
  // this read, Wide() would get the wrong column.
  int64_t n = st.Int64();
  Hux::CStringW t = st.Wide();
  if (number) *number = n;
  if (text) *text = std::move(t);
  return true;
}

bool SqliteMessengerDB::DeleteSetting(int kind, const Hux::CStringW& key) {
  return Prepare("DELETE FROM setting WHERE kind=? AND key=?").Bind(kind).Bind(key).Run();
}

// Spreads one named value over three rows by adding a suffix to the name. SetPairValueA(5, 9)
// writes pair_a.1 = 5, pair_a.2 = 9 and pair_a.3 = 0, as pairs pass 0 for the third number. It has
// no KDB_ENTER of its own; the SetPairValue and SetTripleValue methods run it before calling.
int SqliteMessengerDB::SaveNumbers(const char16_t* name, int64_t a, int64_t b, int64_t c) {
  TransactionScope transaction(this);
  Hux::CStringW base(name);
  bool ok = SaveSetting(kInternalSetting, base + u".1", a, Hux::CStringW());
  // The save comes before && ok so that the remaining rows are still tried after a failure, while
  // the failure is kept in the result.
  ok = SaveSetting(kInternalSetting, base + u".2", b, Hux::CStringW()) && ok;
  ok = SaveSetting(kInternalSetting, base + u".3", c, Hux::CStringW()) && ok;
  return ok ? 1 : 0;
}

int SqliteMessengerDB::SaveTimeValue(const Hux::CStringW& key, int64_t seconds) {
  KDB_ENTER(0);
  return SaveSetting(kTimeSetting, key, seconds, Hux::CStringW()) ? 1 : 0;
}

int SqliteMessengerDB::LoadTimeValue(const Hux::CStringW& key, int64_t& seconds) {
  KDB_ENTER(0);
  return LoadSetting(kTimeSetting, key, &seconds, nullptr) ? 1 : 0;
}

int SqliteMessengerDB::SaveStringValue(const Hux::CStringW& key, const Hux::CStringW& value) {
  KDB_ENTER(0);
  return SaveSetting(kStringSetting, key, 0, value) ? 1 : 0;
}

int SqliteMessengerDB::LoadStringValue(const Hux::CStringW& key, Hux::CStringW& value) {
  KDB_ENTER(0);
  return LoadSetting(kStringSetting, key, nullptr, &value) ? 1 : 0;
}

// Uses the same setting kind as SaveStringValue, so an equal key names the same row in both. Keys
// must therefore differ between the two uses: saving here would overwrite a string value of that
// name, and ClearSyncSessionId would delete it.
int SqliteMessengerDB::SaveSyncSessionId(const Hux::CStringW& key, const Hux::CStringW& value) {
  KDB_ENTER(0);
  return SaveSetting(kStringSetting, key, 0, value) ? 1 : 0;
}

int SqliteMessengerDB::ReadSyncSessionId(const Hux::CStringW& key, Hux::CStringW& value) {
  KDB_ENTER(0);
  return LoadSetting(kStringSetting, key, nullptr, &value) ? 1 : 0;
}

int SqliteMessengerDB::ClearSyncSessionId(const Hux::CStringW& key) {
  KDB_ENTER(0);
  return DeleteSetting(kStringSetting, key) ? 1 : 0;
}

// Returns the stored value itself, not a success flag. The result of LoadSetting is ignored
// because value then stays 0, so a missing row and a stored 0 look the same to the caller.
int SqliteMessengerDB::LoadAccountValue(const Hux::CStringW& account_key) {
  KDB_ENTER(0);
  int64_t value = 0;
  LoadSetting(kAccountValue, account_key, &value, nullptr);
  return static_cast<int>(value);
}

int SqliteMessengerDB::SaveAccountValue(const Hux::CStringW& account_key, int value) {
  KDB_ENTER(0);
  return SaveSetting(kAccountValue, account_key, value, Hux::CStringW()) ? 1 : 0;
}

int SqliteMessengerDB::SaveValuePair(int a, int b) {
  KDB_ENTER(0);
  TransactionScope transaction(this);
  bool ok = SaveSetting(kInternalSetting, kValuePairA, a, Hux::CStringW());
  ok = SaveSetting(kInternalSetting, kValuePairB, b, Hux::CStringW()) && ok;
  return ok ? 1 : 0;
}

int SqliteMessengerDB::LoadValuePair(int& a, int& b) {
  KDB_ENTER(0);
  int64_t va = 0, vb = 0;
  // Both rows must be present before a or b is assigned, so the caller never gets one new half
  // beside one old half.
  if (!LoadSetting(kInternalSetting, kValuePairA, &va, nullptr) ||
      !LoadSetting(kInternalSetting, kValuePairB, &vb, nullptr))
    return 0;
  a = static_cast<int>(va);
  b = static_cast<int>(vb);
  return 1;
}

int SqliteMessengerDB::SaveMyStatusText(const Hux::CStringW& text) {
  KDB_ENTER(0);
  return SaveSetting(kInternalSetting, kStatusText, 0, text) ? 1 : 0;
}

int SqliteMessengerDB::LoadMyStatusText(Hux::CStringW& text) {
  KDB_ENTER(0);
  return LoadSetting(kInternalSetting, kStatusText, nullptr, &text) ? 1 : 0;
}

int SqliteMessengerDB::LoadOwnResourceName(Hux::CStringW& name) {
  KDB_ENTER(0);
  return LoadSetting(kInternalSetting, kOwnResource, nullptr, &name) ? 1 : 0;
}

// Each of the four record types has its own setting kind, with the account key as the key. One
// account can thus hold all four at once, and saving one leaves the others unchanged.
int SqliteMessengerDB::LoadMetricsRecordA(const Hux::CStringW& account_key, Hux::CStringW& out) {
  KDB_ENTER(0);
  return LoadSetting(kMetricsRecordA, account_key, nullptr, &out) ? 1 : 0;
}

int SqliteMessengerDB::LoadMetricsRecordB(const Hux::CStringW& account_key, Hux::CStringW& out) {
  KDB_ENTER(0);
  return LoadSetting(kMetricsRecordB, account_key, nullptr, &out) ? 1 : 0;
}

int SqliteMessengerDB::LoadMetricsRecordC(const Hux::CStringW& account_key, Hux::CStringW& out) {
  KDB_ENTER(0);
  return LoadSetting(kMetricsRecordC, account_key, nullptr, &out) ? 1 : 0;
}

int SqliteMessengerDB::LoadMetricsRecordD(const Hux::CStringW& account_key, Hux::CStringW& out) {
  KDB_ENTER(0);
  return LoadSetting(kMetricsRecordD, account_key, nullptr, &out) ? 1 : 0;
}

int SqliteMessengerDB::SaveMetricsRecordA(const Hux::CStringW& account_key, const Hux::CStringW& record) {
  KDB_ENTER(0);
  return SaveSetting(kMetricsRecordA, account_key, 0, record) ? 1 : 0;
}

int SqliteMessengerDB::SaveMetricsRecordB(const Hux::CStringW& account_key, const Hux::CStringW& record) {
  KDB_ENTER(0);
  return SaveSetting(kMetricsRecordB, account_key, 0, record) ? 1 : 0;
}

int SqliteMessengerDB::SaveMetricsRecordC(const Hux::CStringW& account_key, const Hux::CStringW& record) {
  KDB_ENTER(0);
  return SaveSetting(kMetricsRecordC, account_key, 0, record) ? 1 : 0;
}

int SqliteMessengerDB::SaveMetricsRecordD(const Hux::CStringW& account_key, const Hux::CStringW& record) {
  KDB_ENTER(0);
  return SaveSetting(kMetricsRecordD, account_key, 0, record) ? 1 : 0;
}

// Unlike records A to D, this one lives in the number field and the text stays empty.
int SqliteMessengerDB::SaveMetricsPair(const Hux::CStringW& account_key, int64_t value) {
  KDB_ENTER(0);
  return SaveSetting(kMetricsPair, account_key, value, Hux::CStringW()) ? 1 : 0;
}

int SqliteMessengerDB::SetPairValueA(int64_t a, int64_t b) {
  KDB_ENTER(0);
  return SaveNumbers(u"pair_a", a, b, 0);
}

int SqliteMessengerDB::SetPairValueB(int64_t a, int64_t b) {
  KDB_ENTER(0);
  return SaveNumbers(u"pair_b", a, b, 0);
}

int SqliteMessengerDB::SetPairValueC(int64_t a, int64_t b) {
  KDB_ENTER(0);
  return SaveNumbers(u"pair_c", a, b, 0);
}

int SqliteMessengerDB::SetPairValueD(int64_t a, int64_t b) {
  KDB_ENTER(0);
  return SaveNumbers(u"pair_d", a, b, 0);
}

int SqliteMessengerDB::SetPairValueE(int64_t a, int64_t b) {
  KDB_ENTER(0);
  return SaveNumbers(u"pair_e", a, b, 0);
}

int SqliteMessengerDB::SetTripleValueA(int64_t a, int64_t b, int64_t c) {
  KDB_ENTER(0);
  return SaveNumbers(u"triple_a", a, b, c);
}

int SqliteMessengerDB::SetTripleValueB(int64_t a, int64_t b, int64_t c) {
  KDB_ENTER(0);
  return SaveNumbers(u"triple_b", a, b, c);
}

int SqliteMessengerDB::SetTripleValueC(int64_t a, int64_t b, int64_t c) {
  KDB_ENTER(0);
  return SaveNumbers(u"triple_c", a, b, c);
}

int SqliteMessengerDB::SaveNotificationSettingPair(const HourMinuteRow& from, const HourMinuteRow& to) {
  KDB_ENTER(0);
  // The window is four separate rows, written under one scope because they only make sense
  // together. From 22:30 to 7:15 is stored as 22, 30, 7 and 15.
  TransactionScope transaction(this);
  bool ok = SaveSetting(kInternalSetting, kNotifyFromHour, from.hour, Hux::CStringW());
  ok = SaveSetting(kInternalSetting, kNotifyFromMinute, from.minute, Hux::CStringW()) && ok;
  ok = SaveSetting(kInternalSetting, kNotifyToHour, to.hour, Hux::CStringW()) && ok;
  ok = SaveSetting(kInternalSetting, kNotifyToMinute, to.minute, Hux::CStringW()) && ok;
  return ok ? 1 : 0;
}

int SqliteMessengerDB::LoadNotificationSettingPair(HourMinuteRow& from, HourMinuteRow& to) {
  KDB_ENTER(0);
  int64_t v[4];
  if (!LoadSetting(kInternalSetting, kNotifyFromHour, &v[0], nullptr) ||
      !LoadSetting(kInternalSetting, kNotifyFromMinute, &v[1], nullptr) ||
      !LoadSetting(kInternalSetting, kNotifyToHour, &v[2], nullptr) ||
      !LoadSetting(kInternalSetting, kNotifyToMinute, &v[3], nullptr))
    return 0;
  // The braces fill the struct by position, so this relies on hour being declared before minute in
  // HourMinuteRow.
  from = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1])};
  to = {static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])};
  return 1;
}

int SqliteMessengerDB::MarkGroupVersionChecked(const Hux::CStringW& text) {
  KDB_ENTER(0);
  return SaveSetting(kInternalSetting, kGroupVersionChecked, 0, text) ? 1 : 0;
}

// The version row decides whether a set exists at all. Without it the result is 0 even if the list
// has items; with it an empty list is a valid result, so a caller can tell an empty set from one
// that was never saved.
int SqliteMessengerDB::LoadContactSet(WideList& jids, int32_t& version) {
  KDB_ENTER(0);
  int64_t stored_version = 0;
  if (!LoadSetting(kInternalSetting, kContactSetVersion, &stored_version, nullptr)) return 0;
  WideList list;
  if (!LoadList(kContactSet, list)) return 0;
  jids = std::move(list);
  version = static_cast<int32_t>(stored_version);
  return 1;
}

int SqliteMessengerDB::SaveContactSetChange(const ContactSetChange& change) {
  KDB_ENTER(0);
  TransactionScope transaction(this);
  bool ok = true;
  // Removals run before additions, so a jid that is in both ends up in the set. With removed {x}
  // and added {x, y}, both x and y are present afterwards; the opposite order would drop x.
  for (const auto& jid : change.removed) ok = RemoveFromList(kContactSet, jid) && ok;
  for (const auto& jid : change.added) ok = AddToList(kContactSet, jid) && ok;
  // The version is saved under the same scope as the items because LoadContactSet returns them as
  // a matching pair. It is written even when an item failed, for example an empty jid that
  // AddToList refused, and the result is then 0.
  ok = SaveSetting(kInternalSetting, kContactSetVersion, change.version, Hux::CStringW()) && ok;
  return ok ? 1 : 0;
}

int SqliteMessengerDB::LoadContactWeights(std::map<Hux::CStringW, ContactWeightRecord>& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT jid, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11 FROM contact_weight");
  std::map<Hux::CStringW, ContactWeightRecord> weights;
  while (st.Step()) {
    Hux::CStringW jid = st.Wide();
    ContactWeightRecord record;
    // Fills the fields in the order of the SELECT, f1 to f11. The save statements bind them in the
    // same order, so a new field needs a column and a placeholder in all of these statements.
    for (auto& f : record.fields) f = static_cast<uint32_t>(st.Int64());
    weights[jid] = record;
  }
  if (!st.valid()) return 0;
  out = std::move(weights);
  return 1;
}

int SqliteMessengerDB::SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int is_new) {
  KDB_ENTER(0);
  if (jid.IsEmpty()) return 0;
  // Counts change in place. The caller's guess picks the statement tried first (a contact it had not counted
  // yet is most likely not in the table); the other one runs only when the first changed no row. An upsert
  // would try the insert every time.
  const auto insert = [&] {
    // Names no columns, so the values go in by table position: jid first, then the eleven fields.
    static const SqlSite kInsert("INSERT OR IGNORE INTO contact_weight VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    auto st = Prepare(kInsert);
    st.BindInPlace(jid);
    for (uint32_t f : record.fields) st.Bind(f);
    // The change count belongs to the latest write on the connection, so it must be read right
    // after Run(). It keeps three outcomes apart: 1 for a row written, 0 for a row skipped by OR
    // IGNORE, and -1 for a failed statement.
    return st.Run() ? sqlite3_changes(db_) : -1;
  };
  const auto update = [&] {
    static const SqlSite kUpdate(
        "UPDATE contact_weight SET f1=?, f2=?, f3=?, f4=?, f5=?, f6=?, f7=?, f8=?, f9=?, f10=?, f11=? WHERE jid=?");
    auto st = Prepare(kUpdate);
    for (uint32_t f : record.fields) st.Bind(f);
    // The jid is bound last here because its placeholder is in the WHERE clause, after the eleven
    // fields.
    st.BindInPlace(jid);
    return st.Run() ? sqlite3_changes(db_) : -1;
  };
  int changed = is_new ? insert() : update();
  // Only 0 leads to the second statement; after -1 the method gives up and returns 0. If is_new is
  // 1 but the row exists, the insert changes 0 rows and the update then changes 1. An update to
  // equal counts is still 1, since SQLite counts the rows matched, so it does not fall through to
  // the insert.
  if (changed == 0) changed = is_new ? update() : insert();
  return changed > 0 ? 1 : 0;
}

// The jid and record pointers in each element are dereferenced without a check, so they must be
// set and stay valid during the call. is_new matters only where a record is written singly through
// SaveContactRecord, as the upsert handles new and stored contacts alike.
size_t SqliteMessengerDB::SaveContactRecords(const std::vector<ContactRecordSave>& saves) {
  KDB_ENTER(saves.size());
  // A batch goes in statements of many rows: a row costs a fifth less than in a statement of its own. Each record is
  // added, or its counts replace the stored ones.
  static const ChunkedSql kUpsert(
      "INSERT INTO contact_weight VALUES", "(?,?,?,?,?,?,?,?,?,?,?,?)",
      " ON CONFLICT(jid) DO UPDATE SET f1=excluded.f1, f2=excluded.f2, f3=excluded.f3, f4=excluded.f4, "
      "f5=excluded.f5, f6=excluded.f6, f7=excluded.f7, f8=excluded.f8, f9=excluded.f9, f10=excluded.f10, "
      "f11=excluded.f11");
  // The first callback turns down empty jids, the same rule SaveContactRecord applies. The second
  // binds one row and must supply exactly twelve values in placeholder order, or the values of the
  // rows after it would shift.
  return WriteInChunks(
      saves.size(), kUpsert, [&](size_t i) { return !saves[i].jid->IsEmpty(); },
      [&](SqliteStatement& st, size_t i) {
        st.BindInPlace(*saves[i].jid);
        for (uint32_t f : saves[i].record->fields) st.Bind(f);
      },
      [&](size_t i) { return SaveContactRecord(*saves[i].jid, *saves[i].record, saves[i].is_new) != 0; });
}
