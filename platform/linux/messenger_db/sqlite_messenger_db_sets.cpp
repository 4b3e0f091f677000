// Server-synced id sets, session marks, the five-value setting, jid lists, group flag words, group
// refresh times and private stickers.

#include <sqlite3.h>

#include "messenger_db_internal.h"
#include "sqlite_messenger_db.h"

using namespace messenger_db_internal;

namespace {

// Keeps several ordered lists of strings in the id_list table, told apart by a list number, with
// per-group flag words and refresh times in tables of their own. The public methods run KDB_ENTER,
// hand their list number to LoadList, AddToList, RemoveFromList or ClearList, and turn the bool
// result into 1 or 0. A list's sync state is not stored with its items but goes through
// SaveSetting, under one of the names below. Loads assign the caller's output last, so a failed
// load leaves it as it was.
constexpr char16_t kIdSetAState[] = u"state.id_set_a";
constexpr char16_t kIdSetBState[] = u"state.id_set_b";
constexpr char16_t kIdSetCState[] = u"state.id_set_c";
constexpr char16_t kSessionMarkState[] = u"state.session_marks";
constexpr char16_t kFiveValuesState[] = u"state.five_values";
constexpr char16_t kMarkUnreadState[] = u"state.mark_unread";
constexpr char16_t kStickerState[] = u"state.private_stickers";
// LoadFiveValues and SaveFiveValues pair name i with value i, so this order must stay the same as
// the order of their arguments.
constexpr char16_t kFiveValueNames[5][16] = {u"five.kind", u"five.a", u"five.b", u"five.d", u"five.e"};

}  // namespace

// Step() returning false ends the loop both after the last row and on an error, so valid() tells
// the two apart afterwards. On an error out keeps its old content instead of a partial list; a
// list with no rows is a success and empties out.
bool SqliteMessengerDB::LoadList(int list, WideList& out) {
  auto st = Prepare("SELECT item FROM id_list WHERE list=? ORDER BY seq");
  st.Bind(list);
  WideList items;
  while (st.Step()) items.push_back(st.Wide());
  if (!st.valid()) return false;
  out = std::move(items);
  return true;
}

// OR IGNORE skips a row that would break a uniqueness constraint without raising an error, so true
// means that the statement ran, not that a row was added. An empty item is refused before any SQL
// runs.
bool SqliteMessengerDB::AddToList(int list, const Hux::CStringW& item) {
  if (item.IsEmpty()) return false;
  return Prepare("INSERT OR IGNORE INTO id_list(list, item) VALUES(?,?)").Bind(list).Bind(item).Run();
}

// An item that is not in the list matches no row, which SQLite does not treat as an error, so
// removing it twice succeeds both times.
bool SqliteMessengerDB::RemoveFromList(int list, const Hux::CStringW& item) {
  return Prepare("DELETE FROM id_list WHERE list=? AND item=?").Bind(list).Bind(item).Run();
}

bool SqliteMessengerDB::ClearList(int list) { return Prepare("DELETE FROM id_list WHERE list=?").Bind(list).Run(); }

// Reads a variable called state at the place of use, so the calling method must name its parameter
// that.
#define KDB_STATE(name) (SaveSetting(kInternalSetting, name, state, Hux::CStringW()) ? 1 : 0)

int SqliteMessengerDB::LoadIdSetA(WideList& out) {
  KDB_ENTER(0);
  return LoadList(kIdSetA, out) ? 1 : 0;
}

int SqliteMessengerDB::AddToIdSetA(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return AddToList(kIdSetA, id) ? 1 : 0;
}

int SqliteMessengerDB::RemoveFromIdSetA(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return RemoveFromList(kIdSetA, id) ? 1 : 0;
}

int SqliteMessengerDB::SaveIdSetAState(int state) {
  KDB_ENTER(0);
  return KDB_STATE(kIdSetAState);
}

int SqliteMessengerDB::LoadIdSetB(WideList& out) {
  KDB_ENTER(0);
  return LoadList(kIdSetB, out) ? 1 : 0;
}

int SqliteMessengerDB::AddToIdSetB(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return AddToList(kIdSetB, id) ? 1 : 0;
}

int SqliteMessengerDB::RemoveFromIdSetB(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return RemoveFromList(kIdSetB, id) ? 1 : 0;
}

int SqliteMessengerDB::ClearIdSetB() {
  KDB_ENTER(0);
  return ClearList(kIdSetB) ? 1 : 0;
}

int SqliteMessengerDB::SaveIdSetBState(int state) {
  KDB_ENTER(0);
  return KDB_STATE(kIdSetBState);
}

int SqliteMessengerDB::LoadIdSetC(WideList& out) {
  KDB_ENTER(0);
  return LoadList(kIdSetC, out) ? 1 : 0;
}

int SqliteMessengerDB::AddToIdSetC(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return AddToList(kIdSetC, id) ? 1 : 0;
}

int SqliteMessengerDB::RemoveFromIdSetC(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return RemoveFromList(kIdSetC, id) ? 1 : 0;
}

int SqliteMessengerDB::ClearIdSetC() {
  KDB_ENTER(0);
  return ClearList(kIdSetC) ? 1 : 0;
}

int SqliteMessengerDB::SaveIdSetCState(int state) {
  KDB_ENTER(0);
  return KDB_STATE(kIdSetCState);
}

int SqliteMessengerDB::LoadSessionMarks(WideList& out) {
  KDB_ENTER(0);
  return LoadList(kSessionMarks, out) ? 1 : 0;
}

int SqliteMessengerDB::AddSessionMark(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return AddToList(kSessionMarks, id) ? 1 : 0;
}

int SqliteMessengerDB::RemoveSessionMark(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return RemoveFromList(kSessionMarks, id) ? 1 : 0;
}

int SqliteMessengerDB::ClearSessionMarks() {
  KDB_ENTER(0);
  return ClearList(kSessionMarks) ? 1 : 0;
}

int SqliteMessengerDB::SaveSessionMarkState(int state) {
  KDB_ENTER(0);
  return KDB_STATE(kSessionMarkState);
}

int SqliteMessengerDB::LoadFiveValues(int& kind, int& a, int& b, int& d, int& e) {
  KDB_ENTER(0);
  // Starts uninitialised: the elements are read only once all five loads have succeeded, because
  // the first missing row returns 0.
  int64_t v[5];
  for (int i = 0; i < 5; ++i)
    if (!LoadSetting(kInternalSetting, kFiveValueNames[i], &v[i], nullptr)) return 0;
  kind = static_cast<int>(v[0]);
  a = static_cast<int>(v[1]);
  b = static_cast<int>(v[2]);
  d = static_cast<int>(v[3]);
  e = static_cast<int>(v[4]);
  return 1;
}

int SqliteMessengerDB::SaveFiveValues(int kind, int a, int b, int d, int e) {
  KDB_ENTER(0);
  TransactionScope transaction(this);
  const int v[5] = {kind, a, b, d, e};
  bool ok = true;
  // SaveSetting stands to the left of && so that it runs even after an earlier write failed. One
  // failure still makes the result 0, since ok can never turn true again.
  for (int i = 0; i < 5; ++i) ok = SaveSetting(kInternalSetting, kFiveValueNames[i], v[i], Hux::CStringW()) && ok;
  return ok ? 1 : 0;
}

int SqliteMessengerDB::SaveFiveValuesState(int state) {
  KDB_ENTER(0);
  return KDB_STATE(kFiveValuesState);
}

int SqliteMessengerDB::LoadJidListA(WideList& out) {
  KDB_ENTER(0);
  return LoadList(kJidListA, out) ? 1 : 0;
}

int SqliteMessengerDB::SetJidListAMember(const Hux::CStringW& jid, int add) {
  KDB_ENTER(0);
  return (add ? AddToList(kJidListA, jid) : RemoveFromList(kJidListA, jid)) ? 1 : 0;
}

int SqliteMessengerDB::ClearJidListA() {
  KDB_ENTER(0);
  return ClearList(kJidListA) ? 1 : 0;
}

int SqliteMessengerDB::LoadJidListB(WideList& out) {
  KDB_ENTER(0);
  return LoadList(kJidListB, out) ? 1 : 0;
}

int SqliteMessengerDB::SetJidListBMember(const Hux::CStringW& jid, int add) {
  KDB_ENTER(0);
  return (add ? AddToList(kJidListB, jid) : RemoveFromList(kJidListB, jid)) ? 1 : 0;
}

int SqliteMessengerDB::ClearJidListB() {
  KDB_ENTER(0);
  return ClearList(kJidListB) ? 1 : 0;
}

// Groups whose word has bit 0 clear are returned too, so a caller must test the bit and not just
// look for the jid in the map.
int SqliteMessengerDB::LoadGroupJidList(std::map<Hux::CStringW, uint32_t>& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT jid, word FROM group_flag");
  std::map<Hux::CStringW, uint32_t> words;
  while (st.Step()) {
    // The accessors take no column index and read the columns in turn, so the jid has to be taken
    // first. In words[st.Wide()] = st.Int64() the right side would be evaluated first under C++17,
    // and the columns would be mixed up.
    Hux::CStringW jid = st.Wide();
    words[jid] = static_cast<uint32_t>(st.Int64());
  }
  if (!st.valid()) return 0;
  out = std::move(words);
  return 1;
}

int SqliteMessengerDB::SetGroupJidListMember(const Hux::CStringW& group_jid, int on) {
  KDB_ENTER(0);
  if (group_jid.IsEmpty()) return 0;
  // A new row starts as 1 or 0; in a stored row only bit 0 changes. Word 6 becomes 7 when on is
  // set, and 7 becomes 6 when it is zero. Turning off a group that has no row still inserts one,
  // with word 0.
  auto st = Prepare(
      "INSERT INTO group_flag(jid, word) VALUES(?1, ?2) "
      "ON CONFLICT(jid) DO UPDATE SET word = CASE WHEN ?2 THEN word | 1 ELSE word & ~1 END");
  return st.Bind(group_jid).Bind(on ? 1 : 0).Run() ? 1 : 0;
}

// Returns 0 both for a group with no stored time and for a failed query.
int SqliteMessengerDB::LoadGroupRefreshTime(const Hux::CStringW& group_jid, Hux::Time& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT time FROM group_refresh WHERE jid=?");
  st.Bind(group_jid);
  if (!st.Step()) return 0;
  out = st.Time();
  return 1;
}

int SqliteMessengerDB::SaveGroupRefreshTime(const Hux::CStringW& group_jid, Hux::Time time) {
  KDB_ENTER(0);
  if (group_jid.IsEmpty()) return 0;
  return Prepare("INSERT OR REPLACE INTO group_refresh(jid, time) VALUES(?,?)").Bind(group_jid).Bind(time).Run() ? 1
                                                                                                                 : 0;
}

// Deletes the row instead of storing a zero time, so a later LoadGroupRefreshTime reports that
// there is none.
int SqliteMessengerDB::ClearGroupRefreshTime(const Hux::CStringW& group_jid) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM group_refresh WHERE jid=?").Bind(group_jid).Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadPrivateStickers(WideList& out) {
  KDB_ENTER(0);
  return LoadList(kPrivateStickers, out) ? 1 : 0;
}

int SqliteMessengerDB::AddPrivateSticker(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return AddToList(kPrivateStickers, id) ? 1 : 0;
}

int SqliteMessengerDB::DeletePrivateSticker(const Hux::CStringW& id) {
  KDB_ENTER(0);
  return RemoveFromList(kPrivateStickers, id) ? 1 : 0;
}

int SqliteMessengerDB::SetPrivateStickerSyncState(int state) {
  KDB_ENTER(0);
  return KDB_STATE(kStickerState);
}

int SqliteMessengerDB::SetMarkUnreadSyncState(int state) {
  KDB_ENTER(0);
  return KDB_STATE(kMarkUnreadState);
}
