// Private-store items, link previews, GIF infos, call history and marked-unread messages.

#include <sqlite3.h>

#include "messenger_db_internal.h"
#include "sqlite_messenger_db.h"

using namespace messenger_db_internal;

namespace {

// Columns are taken by position: each Int or Wide call reads the next one, so these reads must
// keep the order of the SELECT in LoadPSItems. Swapping two of the text reads would still compile
// and silently exchange the fields.
PSItemRow ReadPSItem(SqliteStatement& st) {
  PSItemRow r;
  r.row_id = st.Int();
  r.name_space = st.Wide();
  r.element = st.Wide();
  r.key = st.Wide();
  r.entry_text = st.Wide();
  r.element_text = st.Wide();
  return r;
}

// Binding goes by position too, in the order of the column list that AddLinkMetaInfo and
// SaveLinkMetaInfo share. The link must stay first and the favicon path eleventh, because the
// upsert refers to them again as ?1 and ?11. The row id is left out, since neither statement takes
// it.
void BindLinkMeta(SqliteStatement& st, const LinkMetaInfoRow& r) {
  st.Bind(r.link).Bind(r.site_name).Bind(r.title).Bind(r.type).Bind(r.description).Bind(r.image_url);
  st.Bind(r.video_url).Bind(r.favicon_url).Bind(r.image_local_path).Bind(r.second_local_path);
  st.Bind(r.favicon_local_path);
}

LinkMetaInfoRow ReadLinkMeta(SqliteStatement& st) {
  LinkMetaInfoRow r;
  r.row_id = st.Int();
  r.link = st.Wide();
  r.site_name = st.Wide();
  r.title = st.Wide();
  r.type = st.Wide();
  r.description = st.Wide();
  r.image_url = st.Wide();
  r.video_url = st.Wide();
  r.favicon_url = st.Wide();
  r.image_local_path = st.Wide();
  r.second_local_path = st.Wide();
  r.favicon_local_path = st.Wide();
  return r;
}

// The giphy inserts name no columns, so this order has to match the column order of the table
// itself, and the count has to stay at eleven.
void BindGiphy(SqliteStatement& st, const GiphyInfoRow& r) {
  st.Bind(r.id).Bind(r.first_text).Bind(r.second_text).Bind(r.url1).Bind(r.number1).Bind(r.url2).Bind(r.number2);
  st.Bind(r.url3).Bind(r.number3).Bind(r.third_text).Bind(r.tags);
}

GiphyInfoRow ReadGiphy(SqliteStatement& st) {
  GiphyInfoRow r;
  r.id = st.Wide();
  r.first_text = st.Wide();
  r.second_text = st.Wide();
  r.url1 = st.Wide();
  r.number1 = st.Int64();
  r.url2 = st.Wide();
  r.number2 = st.Int64();
  r.url3 = st.Wide();
  r.number3 = st.Int64();
  r.third_text = st.Wide();
  r.tags = st.Wide();
  return r;
}

// Two numbers, the texts, then three numbers. The statements have columns t1 to t8, so texts must
// hold eight elements: 2 + 8 + 3 = 13 values. UpdateCallHistory relies on that count when it binds
// the id next.
void BindCall(SqliteStatement& st, const CallHistoryRow& r) {
  st.Bind(r.kind).Bind(r.type);
  for (const auto& t : r.texts) st.Bind(t);
  st.Bind(r.first_value).Bind(r.status).Bind(r.second_value);
}

CallHistoryRow ReadCall(SqliteStatement& st) {
  CallHistoryRow r;
  r.row_id = st.Int();
  r.kind = st.Int64();
  r.type = st.Int64();
  // Takes one column per element, so a length other than eight would shift the three numbers read
  // after it.
  for (auto& t : r.texts) t = st.Wide();
  r.first_value = st.Int64();
  r.status = st.Int64();
  r.second_value = st.Int64();
  return r;
}

MarkUnreadRow ReadMarkUnread(SqliteStatement& st) {
  MarkUnreadRow r;
  // This id is read as 64 bits, unlike the 32-bit row ids of the other tables here.
  r.row_id = st.Int64();
  r.session_id = st.Wide();
  r.message_id = st.Wide();
  r.server_time = st.Int64();
  return r;
}

}  // namespace

int SqliteMessengerDB::LoadPSItems(const Hux::CStringW& name_space, const Hux::CStringW& element,
                                   const Hux::CStringW& key, std::vector<PSItemRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare(
      "SELECT id, name_space, element, key, entry, element_text FROM ps_item "
      "WHERE name_space=? AND element=? AND key=? ORDER BY id");
  // Texts are bound as blobs of their code units, so the match is exact, including case. An empty
  // text is bound as a zero-length blob rather than NULL, so it finds rows that were stored with
  // an empty text.
  st.Bind(name_space).Bind(element).Bind(key);
  return LoadAll(st, out, ReadPSItem);
}

int SqliteMessengerDB::DeletePSItems(const Hux::CStringW& name_space, const Hux::CStringW& element,
                                     const Hux::CStringW& key) {
  KDB_ENTER(0);
  // Success means that the statement ran: the result is 1 even when no row matched, unlike
  // DeletePSItem, which needs a row to have gone.
  return Prepare("DELETE FROM ps_item WHERE name_space=? AND element=? AND key=?")
                 .Bind(name_space)
                 .Bind(element)
                 .Bind(key)
                 .Run()
             ? 1
             : 0;
}

// Any row_id in the given row is ignored; the database assigns one, and out receives the row with
// it. On failure out is left as it was.
int SqliteMessengerDB::AddPSItem(const PSItemRow& row, PSItemRow& out) {
  KDB_ENTER(0);
  auto st = Prepare("INSERT INTO ps_item(name_space, element, key, entry, element_text) VALUES(?,?,?,?,?)");
  if (!st.Bind(row.name_space).Bind(row.element).Bind(row.key).Bind(row.entry_text).Bind(row.element_text).Run())
    return 0;
  int32_t id = InsertedId("ps_item");
  if (id < 0) return 0;
  // The result is completed in a local copy before out is touched, so a caller may pass the same
  // object as row and out.
  PSItemRow stored = row;
  stored.row_id = id;
  out = std::move(stored);
  return 1;
}

// The row is found by its id alone, so the name space, element and key can themselves be changed
// here. The id is bound last because its placeholder stands in the WHERE clause.
int SqliteMessengerDB::UpdatePSItem(const PSItemRow& row) {
  KDB_ENTER(0);
  auto st = Prepare("UPDATE ps_item SET name_space=?, element=?, key=?, entry=?, element_text=? WHERE id=?");
  if (!st.Bind(row.name_space)
           .Bind(row.element)
           .Bind(row.key)
           .Bind(row.entry_text)
           .Bind(row.element_text)
           .Bind(row.row_id)
           .Run())
    return 0;
  // SQLite counts the rows that the WHERE clause matched, even if the new values equal the old
  // ones. Saving an unchanged item therefore gives 1, while an id that no longer exists gives 0.
  // The count belongs to the connection, so it must be read before another write runs on it.
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::DeletePSItem(const PSItemRow& row) {
  KDB_ENTER(0);
  if (!Prepare("DELETE FROM ps_item WHERE id=?").Bind(row.row_id).Run()) return 0;
  // The temporary statement has already been reset at this point, but the count is kept by the
  // connection and survives that.
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::SavePSSyncState(const Hux::CStringW& state_key, const Hux::CStringW& local_key, int state) {
  KDB_ENTER(0);
  // The two keys become one setting name with a separator between them. Without it the pairs "ab",
  // "c" and "a", "bc" would both become "abc" and overwrite each other's state. This holds as long
  // as the keys don't contain the separator character themselves.
  return SaveSetting(kInternalSetting, state_key + u"\x1f" + local_key, state, Hux::CStringW()) ? 1 : 0;
}

int SqliteMessengerDB::LoadLinkMetaInfos(std::vector<LinkMetaInfoRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare(
      "SELECT id, link, site_name, title, type, description, image_url, video_url, favicon_url, image_path, "
      "second_path, favicon_path FROM link_meta ORDER BY id");
  return LoadAll(st, out, ReadLinkMeta);
}

// The ON CONFLICT(link) clause in SaveLinkMetaInfo needs a unique index on link, so a plain INSERT
// of a link that is already stored runs into that constraint. Use SaveLinkMetaInfo to overwrite an
// entry.
int SqliteMessengerDB::AddLinkMetaInfo(const LinkMetaInfoRow& row, int32_t* out_row_id) {
  KDB_ENTER(0);
  if (row.link.IsEmpty()) return 0;
  auto st = Prepare(
      "INSERT INTO link_meta(link, site_name, title, type, description, image_url, video_url, favicon_url, "
      "image_path, second_path, favicon_path) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
  BindLinkMeta(st, row);
  if (!st.Run()) return 0;
  int32_t id = InsertedId("link_meta");
  if (id < 0) return 0;
  // The caller may pass null when it doesn't need the id.
  if (out_row_id) *out_row_id = id;
  return 1;
}

int SqliteMessengerDB::SaveLinkMetaInfo(const LinkMetaInfoRow& row) {
  KDB_ENTER(0);
  if (row.link.IsEmpty()) return 0;
  // An existing link is updated in place, so it keeps its id and with it its position in
  // LoadLinkMetaInfos. The numbered placeholders let one set of bound values serve both halves: ?2
  // is the site name for the insert and for the update.
  auto st = Prepare(
      "INSERT INTO link_meta(link, site_name, title, type, description, image_url, video_url, favicon_url, "
      "image_path, second_path, favicon_path) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) "
      "ON CONFLICT(link) DO UPDATE SET site_name=?2, title=?3, type=?4, description=?5, image_url=?6, "
      "video_url=?7, favicon_url=?8, image_path=?9, second_path=?10, favicon_path=?11");
  BindLinkMeta(st, row);
  return st.Run() ? 1 : 0;
}

int SqliteMessengerDB::DeleteLinkMetaInfo(const Hux::CStringW& link) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM link_meta WHERE link=?").Bind(link).Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadGiphyInfos(std::vector<GiphyInfoRow>& out) {
  KDB_ENTER(0);
  // REPLACE inserts a new row with a new rowid instead of changing the old one, so a GIF that is
  // saved again comes last in this order.
  auto st = Prepare(
      "SELECT gif_id, first_text, second_text, url1, number1, url2, number2, url3, number3, third_text, tags "
      "FROM giphy ORDER BY rowid");
  return LoadAll(st, out, ReadGiphy);
}

int SqliteMessengerDB::AddGiphyInfo(const GiphyInfoRow& row) {
  KDB_ENTER(0);
  if (row.id.IsEmpty()) return 0;
  // Without a column list SQLite expects one value for each column of the table, so adding a
  // column to giphy makes this statement fail until it is extended along with BindGiphy and
  // ReadGiphy.
  auto st = Prepare("INSERT OR REPLACE INTO giphy VALUES(?,?,?,?,?,?,?,?,?,?,?)");
  BindGiphy(st, row);
  return st.Run() ? 1 : 0;
}

// Runs the same statement as AddGiphyInfo, so a change to the table has to be made in both.
int SqliteMessengerDB::SaveGiphyInfo(const GiphyInfoRow& row) {
  KDB_ENTER(0);
  if (row.id.IsEmpty()) return 0;
  auto st = Prepare("INSERT OR REPLACE INTO giphy VALUES(?,?,?,?,?,?,?,?,?,?,?)");
  BindGiphy(st, row);
  return st.Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadCallHistory(std::vector<CallHistoryRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare(
      "SELECT id, kind, type, t1, t2, t3, t4, t5, t6, t7, t8, first_value, status, second_value FROM call_history "
      "ORDER BY id");
  return LoadAll(st, out, ReadCall);
}

int SqliteMessengerDB::AddCallHistory(const CallHistoryRow& row, CallHistoryRow& out) {
  KDB_ENTER(0);
  auto st = Prepare(
      "INSERT INTO call_history(kind, type, t1, t2, t3, t4, t5, t6, t7, t8, first_value, status, second_value) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
  BindCall(st, row);
  if (!st.Run()) return 0;
  int32_t id = InsertedId("call_history");
  if (id < 0) return 0;
  // As in AddPSItem, the local copy allows row and out to be the same object.
  CallHistoryRow stored = row;
  stored.row_id = id;
  out = std::move(stored);
  return 1;
}

int SqliteMessengerDB::UpdateCallHistory(const CallHistoryRow& row) {
  KDB_ENTER(0);
  auto st = Prepare(
      "UPDATE call_history SET kind=?, type=?, t1=?, t2=?, t3=?, t4=?, t5=?, t6=?, t7=?, t8=?, first_value=?, "
      "status=?, second_value=? WHERE id=?");
  BindCall(st, row);
  // BindCall has filled placeholders 1 to 13, so this bind lands on the fourteenth, the id in the
  // WHERE clause. Binding it earlier would shift every value by one column.
  if (!st.Bind(row.row_id).Run()) return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::DeleteCallHistory(const CallHistoryRow& row) {
  KDB_ENTER(0);
  if (!Prepare("DELETE FROM call_history WHERE id=?").Bind(row.row_id).Run()) return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::LoadMarkUnreadRecords(std::vector<MarkUnreadRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT id, session_id, message_id, server_time FROM mark_unread ORDER BY id");
  return LoadAll(st, out, ReadMarkUnread);
}

int SqliteMessengerDB::ClearMarkUnreadRecords() {
  KDB_ENTER(0);
  // Clearing a table that is already empty also gives 1.
  return Prepare("DELETE FROM mark_unread").Run() ? 1 : 0;
}

int SqliteMessengerDB::AddMarkUnreadRecord(const MarkUnreadRow& row, MarkUnreadRow& out) {
  KDB_ENTER(0);
  // The same mark added twice keeps its first row.
  auto st = Prepare(
      "INSERT INTO mark_unread(session_id, message_id, server_time) VALUES(?1,?2,?3) "
      "ON CONFLICT(session_id, message_id, server_time) DO UPDATE SET server_time=?3 RETURNING id");
  st.Bind(row.session_id).Bind(row.message_id).Bind(row.server_time);
  // SQLite makes all changes of a statement with RETURNING before it hands out the first row, so a
  // single step is enough here.
  if (!st.Step()) return 0;
  int64_t id = st.Int64();
  MarkUnreadRow stored = row;
  stored.row_id = id;
  out = std::move(stored);
  return 1;
}

// The mark is found by its three values and row_id is not used, so a caller can remove one without
// having loaded it. A mark that isn't stored also gives 1.
int SqliteMessengerDB::RemoveMarkUnreadRecord(const MarkUnreadRow& row) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM mark_unread WHERE session_id=? AND message_id=? AND server_time=?")
                 .Bind(row.session_id)
                 .Bind(row.message_id)
                 .Bind(row.server_time)
                 .Run()
             ? 1
             : 0;
}

namespace {

// These numbers are stored in the family column of sync_range and keep the two kinds of ranges
// apart in one table. Changing a value would hide the rows already saved under it.
constexpr int kHistoryRanges = 1;
constexpr int kFileSyncRanges = 2;

}  // namespace

// KDB_ENTER stands in the public wrappers that call the four range helpers, not in the helpers
// themselves.
int SqliteMessengerDB::LoadRanges(int family, const Hux::CStringW& key, std::vector<SyncRangeRow>& out) {
  auto st = Prepare("SELECT id, start, end FROM sync_range WHERE family=? AND key=? ORDER BY id");
  st.Bind(family).Bind(key);
  return LoadAll(st, out, [](SqliteStatement& s) {
    SyncRangeRow r;
    r.id = s.Int();
    r.start = s.Int64();
    r.end = s.Int64();
    return r;
  });
}

int SqliteMessengerDB::InsertRange(int family, const Hux::CStringW& key, const SyncRangeRow& range, SyncRangeRow& out) {
  if (key.IsEmpty()) return 0;
  if (!Prepare("INSERT INTO sync_range(family, key, start, end) VALUES(?,?,?,?)")
           .Bind(family)
           .Bind(key)
           .Bind(range.start)
           .Bind(range.end)
           .Run())
    return 0;
  int32_t id = InsertedId("sync_range");
  if (id < 0) return 0;
  out = range;
  // The id is set after the copy, which would otherwise overwrite it with the one in range.
  out.id = id;
  return 1;
}

int SqliteMessengerDB::DeleteRanges(int family, const Hux::CStringW& key, const std::vector<SyncRangeRow>& ranges) {
  TransactionScope transaction(this);
  bool ok = true;
  // The delete stands to the left of && so that it runs even after an earlier one has failed. If
  // the first of three ids fails, the other two are still tried and the result is 0. An empty list
  // gives 1, and so does an id that has no row.
  for (const auto& r : ranges)
    ok = Prepare("DELETE FROM sync_range WHERE family=? AND key=? AND id=?").Bind(family).Bind(key).Bind(r.id).Run() &&
         ok;
  return ok ? 1 : 0;
}

// Family and key are matched along with the id, so a range id that belongs to another key or to
// the other family changes nothing and gives 0.
int SqliteMessengerDB::UpdateRange(int family, const Hux::CStringW& key, const SyncRangeRow& range) {
  if (!Prepare("UPDATE sync_range SET start=?, end=? WHERE family=? AND key=? AND id=?")
           .Bind(range.start)
           .Bind(range.end)
           .Bind(family)
           .Bind(key)
           .Bind(range.id)
           .Run())
    return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::LoadHistoryRanges(const Hux::CStringW& session_id, std::vector<SyncRangeRow>& out) {
  KDB_ENTER(0);
  return LoadRanges(kHistoryRanges, session_id, out);
}

int SqliteMessengerDB::InsertHistoryRange(const Hux::CStringW& session_id, const SyncRangeRow& range,
                                          SyncRangeRow& out) {
  KDB_ENTER(0);
  return InsertRange(kHistoryRanges, session_id, range, out);
}

int SqliteMessengerDB::DeleteHistoryRanges(const Hux::CStringW& session_id, const std::vector<SyncRangeRow>& ranges) {
  KDB_ENTER(0);
  return DeleteRanges(kHistoryRanges, session_id, ranges);
}

int SqliteMessengerDB::UpdateHistoryRange(const Hux::CStringW& session_id, const SyncRangeRow& range) {
  KDB_ENTER(0);
  return UpdateRange(kHistoryRanges, session_id, range);
}

int SqliteMessengerDB::LoadFileSyncRanges(const Hux::CStringW& sync_key, std::vector<SyncRangeRow>& out) {
  KDB_ENTER(0);
  // The same key text may be in use for history ranges as well; only the family number separates
  // the two sets.
  return LoadRanges(kFileSyncRanges, sync_key, out);
}

int SqliteMessengerDB::InsertFileSyncRange(const Hux::CStringW& sync_key, const SyncRangeRow& range,
                                           SyncRangeRow& out) {
  KDB_ENTER(0);
  return InsertRange(kFileSyncRanges, sync_key, range, out);
}

int SqliteMessengerDB::DeleteFileSyncRanges(const Hux::CStringW& sync_key, const std::vector<SyncRangeRow>& ranges) {
  KDB_ENTER(0);
  return DeleteRanges(kFileSyncRanges, sync_key, ranges);
}

int SqliteMessengerDB::UpdateFileSyncRange(const Hux::CStringW& sync_key, const SyncRangeRow& range) {
  KDB_ENTER(0);
  return UpdateRange(kFileSyncRanges, sync_key, range);
}
