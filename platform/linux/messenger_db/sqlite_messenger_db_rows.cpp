// Buddies, group chats, contact groups, sessions, messages and subscription requests.

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "hux/number.h"
#include "messenger_db_internal.h"
#include "sqlite_messenger_db.h"

using namespace messenger_db_internal;

namespace {

// Moves messenger rows between SQLite and row structs: a Bind helper puts a struct's fields into a
// statement, a Read helper takes them back column by column, and the methods prepare and run the
// SQL around them. Column order alone ties a helper to its SQL, so the two must change together.
// Writes that have to agree with one another share a TransactionScope. Finding a message by its id
// or archive id goes through RowOf, which first asks an in-memory key filter and then searches the
// table from the newest rows back; message writes feed their keys to that filter.
constexpr const char* kBuddyColumns =
    "jid, email, first_name, last_name, screen_name, avatar_path, avatar_url, contact_type, second_state, "
    "vcard_time, vcard_state, large_avatar_path, large_avatar_url, mode_bits, desktop_id, phone_id, tablet_id, "
    "profile_text9, dl_sync_time, dl_version, extra1, stored_value, extra2, extra3, extra4, profile_text8, phone";

// The 27 values go in the order of kBuddyColumns. The inserts name no columns, so this order must
// also be that of the buddy table itself; two swapped fields of the same kind would be stored
// without an error.
void BindBuddy(SqliteStatement& st, const BuddyRow& r) {
  st.Bind(r.jid).Bind(r.email).Bind(r.first_name).Bind(r.last_name).Bind(r.screen_name).Bind(r.local_avatar_path);
  st.Bind(r.avatar_url).Bind(r.contact_type).Bind(r.second_state).Bind(r.vcard_time).Bind(r.vcard_state);
  st.Bind(r.local_large_avatar_path).Bind(r.large_avatar_url).Bind(r.mode_bits).Bind(r.desktop_client_id);
  st.Bind(r.phone_client_id).Bind(r.tablet_client_id).Bind(r.profile_text9).Bind(r.device_list_sync_time);
  st.Bind(r.device_list_version).Bind(r.extra_text1).Bind(r.stored_value).Bind(r.extra_text2).Bind(r.extra_text3);
  st.Bind(r.extra_text4).Bind(r.profile_text8).Bind(r.phone);
}

// Each text straight into its field, with no text made and moved in between: a large account's contacts are read
// whole on the first question about them, twenty texts a row.
BuddyRow ReadBuddy(SqliteStatement& st) {
  // Reads take the next column each time, so the calls below follow kBuddyColumns one for one.
  // Leaving one out would shift all later fields by a column.
  BuddyRow r;
  st.WideInto(r.jid);
  st.WideInto(r.email);
  st.WideInto(r.first_name);
  st.WideInto(r.last_name);
  st.WideInto(r.screen_name);
  st.WideInto(r.local_avatar_path);
  st.WideInto(r.avatar_url);
  r.contact_type = st.Int();
  r.second_state = st.Int64();
  r.vcard_time = st.Int64();
  r.vcard_state = st.Int();
  st.WideInto(r.local_large_avatar_path);
  st.WideInto(r.large_avatar_url);
  // Read as 64 bits and then narrowed: an unsigned value above 2147483647, such as 4294967295,
  // does not fit a signed 32-bit read.
  r.mode_bits = static_cast<uint32_t>(st.Int64());
  st.WideInto(r.desktop_client_id);
  st.WideInto(r.phone_client_id);
  st.WideInto(r.tablet_client_id);
  st.WideInto(r.profile_text9);
  r.device_list_sync_time = st.Int64();
  st.WideInto(r.device_list_version);
  st.WideInto(r.extra_text1);
  r.stored_value = st.Int64();
  st.WideInto(r.extra_text2);
  st.WideInto(r.extra_text3);
  st.WideInto(r.extra_text4);
  st.WideInto(r.profile_text8);
  st.WideInto(r.phone);
  return r;
}

// The admins are packed into one blob by EncodeTexts, and ReadGroup unpacks them with DecodeTexts,
// so a change to one of the pair must be matched in the other.
void BindGroup(SqliteStatement& st, const GroupRow& r) {
  st.Bind(r.jid).Bind(r.name).Bind(r.owner_jid).Bind(r.room_version).Bind(r.flags).BindBytes(EncodeTexts(r.admins));
}

GroupRow ReadGroup(SqliteStatement& st) {
  GroupRow r;
  r.jid = st.Wide();
  r.name = st.Wide();
  r.owner_jid = st.Wide();
  r.room_version = st.Wide();
  r.flags = st.Int();
  // The view points at the current row's data, so it is decoded here, before the statement steps
  // on.
  r.admins = DecodeTexts(st.BytesView());
  return r;
}

// Expects id, key, name, extra, type, flags in that order; LoadBuddyGroups and LoadGroupSyncRows
// both select them so.
BuddyGroupRow ReadBuddyGroup(SqliteStatement& st) {
  BuddyGroupRow r;
  r.row_id = st.Int();
  r.key = st.Wide();
  r.name = st.Wide();
  r.extra = st.Wide();
  r.type = st.Int();
  r.flags = static_cast<uint32_t>(st.Int64());
  return r;
}

constexpr const char* kSessionSelect =
    "SELECT id, is_group, last_time, last_message_id, unread, read_marker FROM session ORDER BY rowid";

SessionRow ReadSession(SqliteStatement& st) {
  SessionRow r;
  r.session_id = st.Wide();
  r.is_group = st.Int();
  r.last_message_time = st.Int64();
  r.last_message_row_id = st.Int();
  r.unread_count = st.Int();
  r.read_marker = st.Int64();
  return r;
}

// The most rows of a message page that room is made for before reading (a row takes some 700 bytes).
constexpr int kPageRoomLimit = 256;

// The text ends in a space so that callers can append their WHERE clause directly. The session key
// is not selected: a row yields it again through SessionKey(). A new column has to be added here,
// in ReadMessageInto, in BindMessage and in both write statements.
constexpr const char* kMessageSelect =
    "SELECT id, time, sender_name, peer_jid, group_id, outgoing, type, body, state, attachment_id, read, message_id, "
    "server_time_text, mentions, sender_resource, flags, server_time, update_time, extension, e2e, xmpp_value, "
    "giphy_id, archive_id FROM message ";

// A statement that names one message repeats the condition of the partial index that holds it (attachment_id<>-1,
// ...): SQLite reads such an index only for a statement whose own condition says as much. One that names it by its
// id or archive id finds it through the text's key (the index holds no empty text's) and compares the texts.

// A session row's values in the table's column order.
void BindSession(SqliteStatement& st, const SessionRow& row) {
  // The id is bound in place, so the row has to stay alive and unchanged until the statement has
  // run.
  st.BindInPlace(row.session_id)
      .Bind(row.is_group)
      .Bind(row.last_message_time)
      .Bind(row.last_message_row_id)
      .Bind(row.unread_count)
      .Bind(row.read_marker);
}

// Binds every column after the row id, in kMessageSelect order, then the session key (?23); the writes bind the
// keys of the message id (?11) and of the archive id after it (?24, ?25).
// The row's texts are bound in place: every caller runs the statement while the row is alive.
void BindMessage(SqliteStatement& st, const MessageRow& r) {
  // These calls fill ?1 to ?22 in the order of the select list without its id, and SessionKey()
  // fills ?23. The insert and the update list their columns in this same order, which lets both
  // share the helper.
  st.Bind(r.time).BindInPlace(r.sender_name).BindInPlace(r.peer_jid).BindInPlace(r.group_id).Bind(r.outgoing);
  st.Bind(r.message_type).BindInPlace(r.body).Bind(r.state).Bind(r.attachment_row_id).Bind(r.read);
  st.BindInPlace(r.message_id).BindInPlace(r.server_time_text).BindInPlace(r.mention_list);
  st.BindInPlace(r.sender_resource).Bind(r.flags).Bind(r.server_time).Bind(r.update_time);
  st.BindBytes(EncodeExtensionItems(r.extension_items)).BindBytes(EncodeE2EInfo(r.e2e_info)).Bind(r.xmpp_value);
  st.BindInPlace(r.giphy_id).BindInPlace(r.archive_id).BindInPlace(r.SessionKey());
}

// Fills every field of a row made in place.
void ReadMessageInto(SqliteStatement& st, MessageRow& r) {
  // The first column is the row id, which BindMessage does not bind; from the second on, the order
  // is the same as there.
  r.row_id = st.Int();
  r.time = st.Time();
  st.WideInto(r.sender_name);
  st.WideInto(r.peer_jid);
  st.WideInto(r.group_id);
  r.outgoing = st.Int();
  r.message_type = st.Int();
  st.WideInto(r.body);
  r.state = st.Int();
  r.attachment_row_id = st.Int();
  r.read = st.Int();
  st.WideInto(r.message_id);
  st.WideInto(r.server_time_text);
  st.WideInto(r.mention_list);
  st.WideInto(r.sender_resource);
  r.flags = static_cast<uint32_t>(st.Int64());
  r.server_time = st.Int64();
  r.update_time = st.Int64();
  r.extension_items = DecodeExtensionItems(st.BytesView());
  r.e2e_info = DecodeE2EInfo(st.BytesView());
  r.xmpp_value = st.Int64();
  st.WideInto(r.giphy_id);
  st.WideInto(r.archive_id);
}

MessageRow ReadMessage(SqliteStatement& st) {
  MessageRow r;
  ReadMessageInto(st, r);
  return r;
}

SubscribeRequestRow ReadSubscribeRequest(SqliteStatement& st) {
  SubscribeRequestRow r;
  r.row_id = st.Int();
  r.jid = st.Wide();
  r.message = st.Wide();
  r.value_a = st.Int();
  r.time = st.Time();
  r.kind = st.Int();
  r.state = st.Int();
  return r;
}

// Reads at most one row; the out value changes only when one was found.
template <typename Row, typename ReadFn>
int LoadOne(SqliteStatement& st, Row& out, ReadFn read) {
  // Step gives false both at the end and on a failure, so 0 here means "no row or a failed read",
  // and callers of LoadOne cannot tell the two apart.
  if (!st.Step()) return 0;
  out = read(st);
  return 1;
}

}  // namespace

// Buddies.

int SqliteMessengerDB::AddBuddy(const BuddyRow& row) {
  // An empty jid is refused before any SQL runs. SQLite carries out REPLACE as a delete and an
  // insert, so a replaced row keeps nothing of the old one and gets a fresh rowid, which can
  // change its place in the lists ordered by rowid.
  KDB_ENTER(0);
  if (row.jid.IsEmpty()) return 0;
  auto st = Prepare("INSERT OR REPLACE INTO buddy VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  BindBuddy(st, row);
  return st.Run() ? 1 : 0;
}

// Runs the same statement as AddBuddy, so the row need not exist beforehand: an unknown jid is
// added and still reported as 1. The caller must pass a complete row, because fields left at their
// defaults overwrite the stored ones.
int SqliteMessengerDB::UpdateBuddy(const BuddyRow& row) {
  KDB_ENTER(0);
  if (row.jid.IsEmpty()) return 0;
  auto st = Prepare("INSERT OR REPLACE INTO buddy VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  BindBuddy(st, row);
  return st.Run() ? 1 : 0;
}

const char* SqliteMessengerDB::BuddySelect() {
  // Built once and kept for the life of the program, so the returned pointer stays good after the
  // call.
  static const std::string sql = std::string("SELECT ") + kBuddyColumns + " FROM buddy ORDER BY rowid";
  return sql.c_str();
}

int SqliteMessengerDB::LoadBuddies(std::vector<BuddyRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare(BuddySelect());
  return LoadAll(st, out, ReadBuddy);
}

// Hands rows over one at a time instead of collecting them, so a caller that builds its own
// structure needs no second vector of whole rows.
int SqliteMessengerDB::ForEachBuddyRow(const std::function<void(BuddyRow&&)>& each) {
  KDB_ENTER(0);
  auto st = Prepare(BuddySelect());
  return ForEachRow(st, each, ReadBuddy);
}

int SqliteMessengerDB::ForEachBuddyName(const std::function<void(const Hux::CStringW&, const Hux::CStringW&)>& each) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT jid, first_name FROM buddy ORDER BY rowid");
  // Both texts are reused from row to row. The callback receives references to them and has to
  // copy what it wants to keep, as the next row overwrites them.
  Hux::CStringW jid;
  Hux::CStringW firstName;
  while (st.Step()) {
    st.WideInto(jid);
    st.WideInto(firstName);
    each(jid, firstName);
  }
  // The loop ends in the same way after the last row and after a failed step; valid() tells them
  // apart. On a failure the callback has already seen the rows read up to then.
  return st.valid() ? 1 : 0;
}

int SqliteMessengerDB::DeleteBuddy(const Hux::CStringW& jid) {
  KDB_ENTER(0);
  if (jid.IsEmpty()) return 0;
  return Prepare("DELETE FROM buddy WHERE jid=?").Bind(jid).Run() ? 1 : 0;
}

// Group chats.

int SqliteMessengerDB::AddGroup(const GroupRow& row) {
  KDB_ENTER(0);
  if (row.jid.IsEmpty()) return 0;
  auto st = Prepare("INSERT OR REPLACE INTO chat_group VALUES(?,?,?,?,?,?)");
  BindGroup(st, row);
  return st.Run() ? 1 : 0;
}

// Writes the whole row as AddGroup does, so it serves for new and known groups alike, and the
// admins list passed in replaces the stored one.
int SqliteMessengerDB::SaveGroup(const GroupRow& row) {
  KDB_ENTER(0);
  if (row.jid.IsEmpty()) return 0;
  auto st = Prepare("INSERT OR REPLACE INTO chat_group VALUES(?,?,?,?,?,?)");
  BindGroup(st, row);
  return st.Run() ? 1 : 0;
}

// The statement touches chat_group alone; the member rows are a separate table, which
// DeleteGroupMembers clears. Deleting an unknown jid still gives 1.
int SqliteMessengerDB::DeleteGroup(const Hux::CStringW& jid) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM chat_group WHERE jid=?").Bind(jid).Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadGroups(std::vector<GroupRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT jid, name, owner, room_version, flags, admins FROM chat_group ORDER BY rowid");
  return LoadAll(st, out, ReadGroup);
}

int SqliteMessengerDB::LoadGroupMembers(const Hux::CStringW& group_jid, WideList& out) {
  KDB_ENTER(0);
  // Ordering by seq keeps the members in the order in which their rows are numbered.
  auto st = Prepare("SELECT member FROM group_member WHERE group_jid=? ORDER BY seq");
  st.Bind(group_jid);
  return LoadAll(st, out, [](SqliteStatement& s) { return s.Wide(); });
}

int SqliteMessengerDB::ForEachGroupMemberRun(
    const std::function<void(const Hux::CStringW& group_jid, WideList&& members)>& each) {
  KDB_ENTER(0);
  // One pass in stored order: a look-up per group would walk the index and sort every group's rows.
  // A run's group jid is compared in place, so only a new group makes a text.
  auto st = Prepare("SELECT group_jid, member FROM group_member ORDER BY seq");
  // State of the current run: its group, the members gathered so far and the size of the run
  // before it, which serves as a guess for the next reserve.
  Hux::CStringW group;
  WideList run;
  size_t last_size = 0;
  // Hands over the gathered run. The size is taken before the move, and the clear afterwards puts
  // the moved-from vector back into a known empty state for the next group.
  auto flush = [&] {
    if (run.empty()) return;
    last_size = run.size();
    each(group, std::move(run));
    run.clear();
  };
  while (st.Step()) {
    std::string_view key = st.BytesView();
    // The empty check makes the first row open a run even if its group text equals the still empty
    // `group`. Runs follow stored order, so a group can come more than once: rows of groups A, A,
    // B, A give three calls, A with two members, B with one and A with one. The callback must
    // therefore add to a group it has already seen, not replace it.
    if (run.empty() || !SameUnits(group, key)) {
      // Must come before `group` is overwritten, since the old run is handed over under the old
      // group's jid.
      flush();
      group = WideFromBytes(key);
      run.reserve(last_size);
    }
    run.push_back(st.Wide());
  }
  // After a failed read the last run may be cut short, so it is dropped and 0 returned. Runs
  // handed over earlier are not taken back.
  if (!st.valid()) return 0;
  flush();
  return 1;
}

int SqliteMessengerDB::AddGroupMember(const Hux::CStringW& group_jid, const Hux::CStringW& member_jid) {
  KDB_ENTER(0);
  if (group_jid.IsEmpty() || member_jid.IsEmpty()) return 0;
  // The columns are named because the table also has seq, which is left for SQLite to fill. With
  // OR IGNORE a row that breaks a uniqueness rule is skipped, and the call still gives 1.
  return Prepare("INSERT OR IGNORE INTO group_member(group_jid, member) VALUES(?,?)")
                 .Bind(group_jid)
                 .Bind(member_jid)
                 .Run()
             ? 1
             : 0;
}

int SqliteMessengerDB::RemoveGroupMember(const Hux::CStringW& group_jid, const Hux::CStringW& member_jid) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM group_member WHERE group_jid=? AND member=?").Bind(group_jid).Bind(member_jid).Run() ? 1
                                                                                                                   : 0;
}

// Only adds: members already stored but absent from `added` stay. One transaction covers the whole
// list, which spares a commit per member. Empty jids are skipped and do not count as failures.
int SqliteMessengerDB::SaveGroupMembers(const Hux::CStringW& group_jid, const WideList& added) {
  KDB_ENTER(0);
  if (group_jid.IsEmpty()) return 0;
  TransactionScope transaction(this);
  bool ok = true;
  for (const auto& jid : added) {
    if (jid.IsEmpty()) continue;
    // Run() stands to the left of `&& ok`, so the remaining members are still tried after one has
    // failed; the other way round, the first failure would skip the rest.
    ok = Prepare("INSERT OR IGNORE INTO group_member(group_jid, member) VALUES(?,?)").Bind(group_jid).Bind(jid).Run() &&
         ok;
  }
  return ok ? 1 : 0;
}

int SqliteMessengerDB::DeleteGroupMembers(const Hux::CStringW& group_jid) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM group_member WHERE group_jid=?").Bind(group_jid).Run() ? 1 : 0;
}

// Contact groups.

int SqliteMessengerDB::AddBuddyGroup(const BuddyGroupRow& row) {
  // Here -1 marks failure, as the return value is otherwise the new row's id. The row_id in `row`
  // is not used.
  KDB_ENTER(-1);
  auto st = Prepare("INSERT INTO buddy_group(key, name, extra, type, flags) VALUES(?,?,?,?,?)");
  if (!st.Bind(row.key).Bind(row.name).Bind(row.extra).Bind(row.type).Bind(row.flags).Run()) return -1;
  return InsertedId("buddy_group");
}

int SqliteMessengerDB::UpdateBuddyGroup(const BuddyGroupRow& row) {
  KDB_ENTER(0);
  auto st = Prepare("UPDATE buddy_group SET key=?, name=?, extra=?, type=?, flags=? WHERE id=?");
  if (!st.Bind(row.key).Bind(row.name).Bind(row.extra).Bind(row.type).Bind(row.flags).Bind(row.row_id).Run()) return 0;
  // Run() also succeeds when no row has this id, so the change count decides. SQLite counts a
  // matched row as changed even if its values were the same.
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

// Unlike AddBuddyGroup, this stores the row under the id it brings, replacing a group that already
// has that id. Negative ids are refused, while 0 is accepted.
int SqliteMessengerDB::StoreBuddyGroupRow(const BuddyGroupRow& row) {
  KDB_ENTER(0);
  if (row.row_id < 0) return 0;
  auto st = Prepare("INSERT OR REPLACE INTO buddy_group(id, key, name, extra, type, flags) VALUES(?,?,?,?,?,?)");
  return st.Bind(row.row_id).Bind(row.key).Bind(row.name).Bind(row.extra).Bind(row.type).Bind(row.flags).Run() ? 1 : 0;
}

int SqliteMessengerDB::DeleteBuddyGroup(int row_id) {
  KDB_ENTER(0);
  // The group and its member rows go in one transaction, so that members do not stay behind under
  // an id that has no group. The second delete runs even if the first failed, and either failure
  // makes the result 0.
  TransactionScope transaction(this);
  bool ok = Prepare("DELETE FROM buddy_group WHERE id=?").Bind(row_id).Run();
  ok = Prepare("DELETE FROM buddy_group_member WHERE group_id=?").Bind(row_id).Run() && ok;
  return ok ? 1 : 0;
}

int SqliteMessengerDB::LoadBuddyGroups(std::vector<BuddyGroupRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT id, key, name, extra, type, flags FROM buddy_group ORDER BY id");
  return LoadAll(st, out, ReadBuddyGroup);
}

int SqliteMessengerDB::LoadBuddyGroupMembersById(int row_id, WideList& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT jid FROM buddy_group_member WHERE group_id=? ORDER BY seq");
  st.Bind(row_id);
  return LoadAll(st, out, [](SqliteStatement& s) { return s.Wide(); });
}

int SqliteMessengerDB::ForEachBuddyGroupMember(const std::function<void(int32_t row_id, Hux::CStringW&& jid)>& each) {
  KDB_ENTER(0);
  // In stored order: no sort, where a look-up per group would walk the index once per group.
  auto st = Prepare("SELECT group_id, jid FROM buddy_group_member");
  while (st.Step()) {
    // Read into a variable first: C++ does not fix the order in which arguments are evaluated, and
    // both reads inside the call could take the columns the wrong way round.
    const int32_t row_id = st.Int();
    each(row_id, st.Wide());
  }
  return st.valid() ? 1 : 0;
}

int SqliteMessengerDB::AddBuddyToGroupRow(int row_id, const Hux::CStringW& jid) {
  KDB_ENTER(0);
  if (jid.IsEmpty()) return 0;
  return Prepare("INSERT OR IGNORE INTO buddy_group_member(group_id, jid) VALUES(?,?)").Bind(row_id).Bind(jid).Run()
             ? 1
             : 0;
}

int SqliteMessengerDB::RemoveBuddyFromGroupRow(int row_id, const Hux::CStringW& jid) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM buddy_group_member WHERE group_id=? AND jid=?").Bind(row_id).Bind(jid).Run() ? 1 : 0;
}

// Empties the group but keeps its buddy_group row, where DeleteBuddyGroup removes both.
int SqliteMessengerDB::ClearBuddyGroupMembers(int row_id) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM buddy_group_member WHERE group_id=?").Bind(row_id).Run() ? 1 : 0;
}

// Logs a change in group_buddy_journal and leaves buddy_group_member as it is; the membership
// itself is changed by AddBuddyToGroupRow, RemoveBuddyFromGroupRow and the list versions. Any
// nonzero `removed` is stored as 1.
int SqliteMessengerDB::SaveBuddyGroupMember(int row_id, const Hux::CStringW& jid, int removed) {
  KDB_ENTER(0);
  if (jid.IsEmpty()) return 0;
  return Prepare("INSERT INTO group_buddy_journal(group_id, jid, removed) VALUES(?,?,?)")
                 .Bind(row_id)
                 .Bind(jid)
                 .Bind(removed ? 1 : 0)
                 .Run()
             ? 1
             : 0;
}

// Sorts the journal by group, keeping the order of changes within a group. That order matters: a
// jid added and then removed ends up out of the group, and the reverse ends up in it.
int SqliteMessengerDB::LoadGroupBuddyChanges(std::map<int32_t, std::vector<GroupBuddyChange>>& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT group_id, jid, removed FROM group_buddy_journal ORDER BY seq");
  // Collected in a local map, so `out` keeps its former content when the read fails partway.
  std::map<int32_t, std::vector<GroupBuddyChange>> changes;
  while (st.Step()) {
    GroupBuddyChange c;
    c.group_row_id = st.Int();
    c.jid = st.Wide();
    c.removed = st.Int();
    changes[c.group_row_id].push_back(std::move(c));
  }
  if (!st.valid()) return 0;
  out = std::move(changes);
  return 1;
}

// Changes the membership alone and writes nothing to the journal. Jids are added in list order
// within one transaction; empty ones are skipped, and a failure on one does not stop the others.
int SqliteMessengerDB::AddGroupBuddies(int row_id, const WideList& jids) {
  KDB_ENTER(0);
  TransactionScope transaction(this);
  bool ok = true;
  for (const auto& jid : jids)
    if (!jid.IsEmpty())
      ok =
          Prepare("INSERT OR IGNORE INTO buddy_group_member(group_id, jid) VALUES(?,?)").Bind(row_id).Bind(jid).Run() &&
          ok;
  return ok ? 1 : 0;
}

// A jid that is not in the group counts as removed, because a delete that matches no row still
// succeeds.
int SqliteMessengerDB::RemoveGroupBuddies(int row_id, const WideList& jids) {
  KDB_ENTER(0);
  TransactionScope transaction(this);
  bool ok = true;
  for (const auto& jid : jids)
    ok = Prepare("DELETE FROM buddy_group_member WHERE group_id=? AND jid=?").Bind(row_id).Bind(jid).Run() && ok;
  return ok ? 1 : 0;
}

int SqliteMessengerDB::LoadGroupSyncRows(std::vector<BuddyGroupRow>& out) {
  KDB_ENTER(0);
  // Lists the groups that have journal entries. A group comes once however many entries it has,
  // and entries whose group row is gone yield nothing, since the rows come from buddy_group.
  auto st = Prepare(
      "SELECT id, key, name, extra, type, flags FROM buddy_group "
      "WHERE id IN (SELECT group_id FROM group_buddy_journal) ORDER BY id");
  return LoadAll(st, out, ReadBuddyGroup);
}

// Discards the whole journal, so changes that are still needed must be read with
// LoadGroupBuddyChanges or LoadGroupSyncRows beforehand.
int SqliteMessengerDB::BeginGroupBuddySync() {
  KDB_ENTER(0);
  return Prepare("DELETE FROM group_buddy_journal").Run() ? 1 : 0;
}

// Gives the number of journal entries and deletes none. A failed count also gives 0, so 0 is no
// proof that the journal is empty.
int64_t SqliteMessengerDB::EndGroupBuddySync() {
  KDB_ENTER(0);
  auto st = Prepare("SELECT count(*) FROM group_buddy_journal");
  return st.Step() ? st.Int64() : 0;
}

// Sessions.

int SqliteMessengerDB::AddSession(const SessionRow& row) {
  KDB_ENTER(0);
  return WriteSession(row);
}

int SqliteMessengerDB::UpdateSession(const SessionRow& row) {
  KDB_ENTER(0);
  return WriteSession(row);
}

// Shared by AddSession, UpdateSession and the row-by-row path of UpdateSessions. It has no
// KDB_ENTER of its own and relies on the caller having done that. Both public methods insert or
// replace, so neither cares whether the session exists.
int SqliteMessengerDB::WriteSession(const SessionRow& row) {
  if (row.session_id.IsEmpty()) return 0;
  static const SqlSite kWrite("INSERT OR REPLACE INTO session VALUES(?,?,?,?,?,?)");
  auto st = Prepare(kWrite);
  BindSession(st, row);
  return st.Run() ? 1 : 0;
}

size_t SqliteMessengerDB::UpdateSessions(const std::vector<SessionRow>& rows) {
  KDB_ENTER(rows.size());
  // As WriteSession row by row, in statements of many rows: a row costs less than in a statement of its own.
  static const ChunkedSql kWrite("INSERT OR REPLACE INTO session VALUES", "(?,?,?,?,?,?)", "");
  // The first callback leaves out rows without an id, the second binds a row's six values into a
  // shared statement, and the third writes a single row by itself. The six marks of the SQL group
  // must match what BindSession binds.
  return WriteInChunks(
      rows.size(), kWrite, [&](size_t i) { return !rows[i].session_id.IsEmpty(); },
      [&](SqliteStatement& st, size_t i) { BindSession(st, rows[i]); },
      [&](size_t i) { return WriteSession(rows[i]) != 0; });
}

int SqliteMessengerDB::DeleteSession(const Hux::CStringW& session_id) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM session WHERE id=?").Bind(session_id).Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadSessions(std::vector<SessionRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare(kSessionSelect);
  return LoadAll(st, out, ReadSession);
}

int SqliteMessengerDB::ForEachSessionRow(const std::function<void(SessionRow&&)>& each) {
  KDB_ENTER(0);
  auto st = Prepare(kSessionSelect);
  return ForEachRow(st, each, ReadSession);
}

int SqliteMessengerDB::ClearSessionUnread(const Hux::CStringW& session_id) {
  KDB_ENTER(0);
  // The unread number is held twice, as session.unread and as the read flags that CountUnread
  // counts. Both are reset in one transaction so that they agree afterwards.
  TransactionScope transaction(this);
  bool ok = Prepare("UPDATE session SET unread=0 WHERE id=?").Bind(session_id).Run();
  ok = Prepare("UPDATE message SET read=1 WHERE session_key=? AND outgoing=0 AND read=0").Bind(session_id).Run() && ok;
  return ok ? 1 : 0;
}

int SqliteMessengerDB::SetSessionsReadUpTo(const Hux::CStringW& session_id, int64_t read_marker, int mark_read,
                                           int32_t* unread_count) {
  KDB_ENTER(0);
  if (session_id.IsEmpty()) return 0;
  TransactionScope transaction(this);
  // The marker only moves forward: with 500 stored, a call with 300 matches no row and leaves 500.
  // That is no failure, as the statement itself succeeded.
  bool ok = Prepare("UPDATE session SET read_marker=? WHERE id=? AND read_marker<?")
                .Bind(read_marker)
                .Bind(session_id)
                .Bind(read_marker)
                .Run();
  if (mark_read) {
    // Marks incoming messages up to and including the marker passed in, not the stored one. With
    // unread messages at server times 100, 200 and 300 and a marker of 200, the first two become
    // read and one stays unread.
    ok = Prepare("UPDATE message SET read=1 WHERE session_key=? AND outgoing=0 AND read=0 AND server_time<=?")
             .Bind(session_id)
             .Bind(read_marker)
             .Run() &&
         ok;
    // Counted after the update above and inside the same transaction, so the number already leaves
    // out the messages just marked.
    int32_t unread = CountUnread(session_id);
    ok = Prepare("UPDATE session SET unread=? WHERE id=?").Bind(unread).Bind(session_id).Run() && ok;
    // The caller's value is written only when all the steps succeeded; without mark_read it is
    // left untouched.
    if (ok && unread_count) *unread_count = unread;
  }
  return ok ? 1 : 0;
}

// Hidden sessions live in a list of their own, named by kHiddenSessions, so hiding one does not
// change its session row or its messages.
int SqliteMessengerDB::AddHiddenSession(const Hux::CStringW& session_id) {
  KDB_ENTER(0);
  return AddToList(kHiddenSessions, session_id) ? 1 : 0;
}

int SqliteMessengerDB::RemoveHiddenSession(const Hux::CStringW& session_id) {
  KDB_ENTER(0);
  return RemoveFromList(kHiddenSessions, session_id) ? 1 : 0;
}

int SqliteMessengerDB::LoadHiddenSessions(WideList& out) {
  KDB_ENTER(0);
  return LoadList(kHiddenSessions, out) ? 1 : 0;
}

// Messages.

int SqliteMessengerDB::AddMessage(const MessageRow& row) {
  KDB_ENTER(-1);
  if (row.SessionKey().IsEmpty()) return -1;
  // An id is stored once per session: the check and the write are one transaction, and a row that only shares the
  // id's key is another message.
  TransactionScope transaction(this);
  // If KeyOf gives no key, RowOf answers 0 and the message is added without a check for a
  // duplicate.
  const std::optional<int64_t> key = KeyOf(row.SessionKey(), row.message_id);
  const std::optional<int64_t> held = RowOf(Keyed::kMessageId, key, row.SessionKey(), row.message_id);
  // No value means the look-up failed, and nonzero is the row that already holds the id. Both
  // refuse the insert: treating a failed look-up as "not held" could store the same id twice.
  if (!held || *held != 0) return -1;
  static const SqlSite kInsert(
      "INSERT INTO message(time, sender_name, peer_jid, group_id, outgoing, type, body, state, attachment_id, read, "
      "message_id, server_time_text, mentions, sender_resource, flags, server_time, update_time, extension, e2e, "
      "xmpp_value, giphy_id, archive_id, session_key, message_key, archive_key) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  auto st = Prepare(kInsert);
  const std::optional<int64_t> archiveKey = KeyOf(row.SessionKey(), row.archive_id);
  BindMessage(st, row);
  BindKey(st, key);
  BindKey(st, archiveKey);
  if (!st.Run()) return -1;
  // Done once the write has succeeded. A stored key missing from a loaded filter would make RowOf
  // report the message as absent, and the next AddMessage with that id would store it again.
  KeysWritten(key, archiveKey);
  return InsertedId("message");
}

int SqliteMessengerDB::UpdateMessage(const MessageRow& row, int value, int32_t* rows_changed) {
  KDB_ENTER(0);
  (void)value;
  if (row.SessionKey().IsEmpty() || (row.row_id < 0 && row.message_id.IsEmpty())) return 0;
  TransactionScope transaction(this);
  // The row of the session that holds the id: the one changed when no row id is given. A row given by its id may
  // not take an id another row of its session holds (or move to a session whose row holds it): then nothing changes.
  const std::optional<int64_t> key = KeyOf(row.SessionKey(), row.message_id);
  const std::optional<int64_t> holder = RowOf(Keyed::kMessageId, key, row.SessionKey(), row.message_id);
  if (!holder) return 0;
  // A row id given by the caller wins over the message id; without one, the row that holds the
  // message id is the target.
  const int64_t target = row.row_id >= 0 ? row.row_id : *holder;
  int changed = 0;
  // With a given row 30: holder 0 lets row 30 take the id, holder 30 is a plain update, and holder
  // 12 changes nothing. With no row id and no holder the target is 0, and nothing is written
  // either.
  if (target > 0 && (*holder == 0 || *holder == target)) {
    auto st = Prepare(
        "UPDATE message SET time=?, sender_name=?, peer_jid=?, group_id=?, outgoing=?, type=?, body=?, state=?, "
        "attachment_id=?, read=?, message_id=?, server_time_text=?, mentions=?, sender_resource=?, flags=?, "
        "server_time=?, update_time=?, extension=?, e2e=?, xmpp_value=?, giphy_id=?, archive_id=?, session_key=?, "
        "message_key=?, archive_key=? WHERE id=?");
    const std::optional<int64_t> archiveKey = KeyOf(row.SessionKey(), row.archive_id);
    BindMessage(st, row);
    BindKey(st, key);
    BindKey(st, archiveKey);
    // The target is the last mark, after the 23 values of BindMessage and the two keys, so it must
    // be bound last.
    if (!st.Bind(target).Run()) return 0;
    changed = sqlite3_changes(db_);
    // The row may have taken new ids or moved to another session.
    if (changed > 0) KeysWritten(key, archiveKey);
  }
  // Set to 0 when no row was changed, but left untouched on the earlier returns for bad input or a
  // failed statement.
  if (rows_changed) *rows_changed = changed;
  return changed > 0 ? 1 : 0;
}

int SqliteMessengerDB::UpdateStoredMessageState(const Hux::CStringW& session_id, const Hux::CStringW& message_id,
                                                int state) {
  KDB_ENTER(0);
  // Resolves the id to a row first, so that the update can go by primary key. A failed look-up and
  // an unknown message both end in 0.
  const std::optional<int64_t> target = RowOf(Keyed::kMessageId, KeyOf(session_id, message_id), session_id, message_id);
  if (!target || *target == 0) return 0;
  if (!Prepare("UPDATE message SET state=? WHERE id=?").Bind(state).Bind(*target).Run()) return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::DeleteMessage(const MessageRow& row) {
  KDB_ENTER(0);
  // A row id, when given, decides alone and message_id is ignored. The key filter is not told of
  // deletes: a key left in it costs a search that finds nothing, while a missing one would hide a
  // stored message.
  if (row.row_id >= 0) return Prepare("DELETE FROM message WHERE id=?").Bind(row.row_id).Run() ? 1 : 0;
  if (row.message_id.IsEmpty()) return 0;
  const std::optional<int64_t> target =
      RowOf(Keyed::kMessageId, KeyOf(row.SessionKey(), row.message_id), row.SessionKey(), row.message_id);
  if (!target) return 0;
  // A delete that finds no row succeeds, as before.
  return *target == 0 || Prepare("DELETE FROM message WHERE id=?").Bind(*target).Run() ? 1 : 0;
}

int SqliteMessengerDB::DeleteMessageByRowId(const Hux::CStringW& session_id, int row_id) {
  KDB_ENTER(0);
  // The session is part of the condition, so a row id that belongs to another session deletes
  // nothing. In contrast to DeleteMessage, a delete that matches no row gives 0 here.
  if (!Prepare("DELETE FROM message WHERE session_key=? AND id=?").Bind(session_id).Bind(row_id).Run()) return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::DeleteSessionMessages(const Hux::CStringW& session_id) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM message WHERE session_key=?").Bind(session_id).Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadMessage(const Hux::CStringW& session_id, const Hux::CStringW& message_id, MessageRow& out) {
  KDB_ENTER(0);
  const std::optional<int64_t> target = RowOf(Keyed::kMessageId, KeyOf(session_id, message_id), session_id, message_id);
  // `out` is changed only when the row was found and read.
  return target && *target != 0 ? LoadMessageRow(*target, out) : 0;
}

// Has no KDB_ENTER; the two look-ups that call it have entered before.
int SqliteMessengerDB::LoadMessageRow(int64_t row_id, MessageRow& out) {
  static const std::string sql = std::string(kMessageSelect) + "WHERE id=?";
  auto st = Prepare(sql.c_str());
  st.Bind(row_id);
  return LoadOne(st, out, ReadMessage);
}

// False means that no stored row has the key, true that one may have it. The filter is filled on
// the first question, so the cost of reading all keys falls on that call.
bool SqliteMessengerDB::MayHoldKey(Keyed which, int64_t key) {
  MessageKeyFilter& filter = which == Keyed::kMessageId ? message_keys_ : archive_keys_;
  if (!filter.loaded()) {
    // Every key at once, from the key index alone.
    std::vector<int64_t> keys;
    auto st = Prepare(which == Keyed::kMessageId ? "SELECT message_key FROM message WHERE message_key IS NOT NULL"
                                                 : "SELECT archive_key FROM message WHERE archive_key IS NOT NULL");
    while (st.Step()) keys.push_back(st.Int64());
    if (!st.valid()) return true;  // a failed read tells nothing: the next look-up reads again
    // The filter is set up with the number of keys before they are added, which is why they are
    // gathered in a vector first.
    filter.Reset(keys.size());
    for (const int64_t held : keys) filter.Add(held);
  }
  return filter.MayHold(key);
}

void SqliteMessengerDB::KeysWritten(std::optional<int64_t> message_key, std::optional<int64_t> archive_key) {
  // A text without a key has nothing to record, so an empty optional is passed over.
  if (message_key) message_keys_.Add(*message_key);
  if (archive_key) archive_keys_.Add(*archive_key);
}

std::optional<int64_t> SqliteMessengerDB::RowOf(Keyed which, std::optional<int64_t> key, const Hux::CStringW& session,
                                                const Hux::CStringW& text) {
  // Three answers are possible: a row id, 0 for "no such row", and no value for a failed read.
  // Most new messages can be answered by the filter here, without touching the table; callers must
  // test for the missing value before they use the number.
  if (!key || !MayHoldKey(which, *key)) return 0;
  return FindKeyedRow(which, *key, session, text);
}

std::optional<int64_t> SqliteMessengerDB::FindKeyedRow(Keyed which, int64_t key, const Hux::CStringW& session,
                                                       const Hux::CStringW& text) {
  // Walks the table in blocks of 8192 ids, newest first, so a recent message is found after few
  // statements while an absent one costs a statement per block. With a highest id of 20000 the
  // blocks are 2, 1 and 0 (20000>>13 is 2), and row 9000 is found in block 1.
  int64_t newest = 0;
  {
    auto top = Prepare("SELECT max(id) FROM message");
    if (!top.Step()) return std::nullopt;
    newest = top.Int64() >> kKeyBlockBits;
  }
  // SQLite uses an index on an expression only if the query writes the same expression, so the
  // shift is spelled out in the SQL and cannot follow the constant by itself.
  static_assert(kKeyBlockBits == 13, "the statements name the block as the indexes do");
  // The key narrows the search and the session and text decide, since different texts can share a
  // key. No order is needed: AddMessage and UpdateMessage let one row per session hold a message
  // id.
  static constexpr const char* kById =
      "SELECT id FROM message WHERE (id>>13)=? AND message_key=? AND session_key=? AND message_id=?";
  // Several rows may carry the same archive id. The lowest id of the newest block that has a match
  // is taken: of 9000 and 9500, both in block 1, it is 9000, but a match at 20000 in block 2 would
  // come first.
  static constexpr const char* kByArchiveId =
      "SELECT id FROM message WHERE (id>>13)=? AND archive_key=? AND session_key=? AND archive_id=? "
      "ORDER BY id LIMIT 1";
  // The counter must be signed, as the loop ends when it drops below zero.
  for (int64_t block = newest; block >= 0; --block) {
    auto st = Prepare(which == Keyed::kMessageId ? kById : kByArchiveId);
    st.Bind(block).Bind(key).BindInPlace(session).BindInPlace(text);
    if (st.Step()) return st.Int64();
    // A failed statement ends the search without an answer, so that callers do not take it for
    // "not stored".
    if (!st.valid()) return std::nullopt;
  }
  return 0;
}

int SqliteMessengerDB::LoadMessageByArchiveId(const Hux::CStringW& session_id, const Hux::CStringW& archive_id,
                                              MessageRow& out) {
  KDB_ENTER(0);
  const std::optional<int64_t> target = RowOf(Keyed::kArchiveId, KeyOf(session_id, archive_id), session_id, archive_id);
  return target && *target != 0 ? LoadMessageRow(*target, out) : 0;
}

int SqliteMessengerDB::LoadMessageByServerTime(const Hux::CStringW& session_id, int64_t server_time_ms,
                                               MessageRow& out) {
  KDB_ENTER(0);
  static const std::string sql =
      std::string(kMessageSelect) +
      "WHERE session_key=? AND server_time_text=? AND length(server_time_text)<=40 ORDER BY id LIMIT 1";
  // Compares text, not numbers: the time is written out in decimal and must equal server_time_text
  // exactly. The server_time column plays no part. When several rows match, the lowest id is
  // returned.
  auto st = Prepare(sql.c_str());
  st.Bind(session_id).Bind(Hux::Int64ToStringW(server_time_ms));
  return LoadOne(st, out, ReadMessage);
}

int SqliteMessengerDB::LoadMessageByRowId(const Hux::CStringW& session_id, int row_id, MessageRow& out) {
  KDB_ENTER(0);
  // The session in the condition keeps a row id of another session from being returned.
  static const std::string sql = std::string(kMessageSelect) + "WHERE session_key=? AND id=?";
  auto st = Prepare(sql.c_str());
  st.Bind(session_id).Bind(row_id);
  return LoadOne(st, out, ReadMessage);
}

int SqliteMessengerDB::LoadMessageOfAttachment(const Hux::CStringW& session_id, int file_row_id, MessageRow& out) {
  KDB_ENTER(0);
  return LoadMessageWithAttachment(session_id, file_row_id, out);
}

int SqliteMessengerDB::LoadMessageOfFileRow(const Hux::CStringW& session_id, int file_row_id, MessageRow& out) {
  KDB_ENTER(0);
  return LoadMessageWithAttachment(session_id, file_row_id, out);
}

int SqliteMessengerDB::LoadMessageWithAttachment(const Hux::CStringW& session_id, int file_row_id, MessageRow& out) {
  // Negative ids are turned away, as -1 is what the index condition excludes. If several messages
  // name the same attachment, the one with the lowest id is returned.
  if (file_row_id < 0) return 0;
  static const std::string sql =
      std::string(kMessageSelect) + "WHERE session_key=? AND attachment_id=? AND attachment_id<>-1 ORDER BY id LIMIT 1";
  auto st = Prepare(sql.c_str());
  st.Bind(session_id).Bind(file_row_id);
  return LoadOne(st, out, ReadMessage);
}

int SqliteMessengerDB::LoadMessagePage(const Hux::CStringW& session_id, std::vector<MessageRow>& out, int count,
                                       int64_t anchor, int direction) {
  KDB_ENTER(0);
  // Asking for no rows is a success with an empty page. The check also keeps a negative count out
  // of LIMIT, where SQLite takes it as "no limit".
  if (count <= 0) {
    out.clear();
    return 1;
  }
  // The id settles the order of messages with equal times. Without it, rows of the same time could
  // come back in a different order from call to call.
  static const std::string newest =
      std::string(kMessageSelect) + "WHERE session_key=? ORDER BY time DESC, id DESC LIMIT ?";
  static const std::string older =
      std::string(kMessageSelect) + "WHERE session_key=? AND time<? ORDER BY time DESC, id DESC LIMIT ?";
  static const std::string newer =
      std::string(kMessageSelect) + "WHERE session_key=? AND time>=? ORDER BY time, id LIMIT ?";
  // Any nonzero direction reads forward from the anchor. Direction 0 reads backward from it, or
  // from the newest message when the anchor is 0 or less.
  auto st = Prepare(direction != 0 ? newer.c_str() : anchor > 0 ? older.c_str() : newest.c_str());
  st.Bind(session_id);
  // The binds must follow the marks of the chosen statement: session, then a time if it has one,
  // then the count. With anchor 1000 the older page takes times below 1000 and the newer page
  // times from 1001 on, so the anchor's own second is in neither.
  if (direction != 0)
    st.Bind(Hux::Time::FromTimeT(anchor + 1));
  else if (anchor > 0)
    st.Bind(Hux::Time::FromTimeT(anchor));
  st.Bind(count);
  // Room for the whole page up front, within reason: a caller may ask for every message.
  std::vector<MessageRow>& rows = page_rows_;
  // page_rows_ is a member reused between calls, so its memory need not be allocated for every
  // page. It is emptied before and after use and holds no messages between calls.
  rows.clear();
  // With a count of 10000, room is made for 256 rows and the vector grows from there if more turn
  // up.
  const bool read = ReadRows(st, rows, ReadMessageInto, static_cast<size_t>(std::min(count, kPageRoomLimit)));
  // For times 1 to 5 and a count of 3, the backward read yields 5, 4, 3 and the caller gets 3, 4,
  // 5. Forward pages are already in that order. If the read failed, `out` keeps what it had.
  if (read && direction == 0)  // read newest first, handed over oldest first
    out.assign(std::make_move_iterator(rows.rbegin()), std::make_move_iterator(rows.rend()));
  else if (read)
    out.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  rows.clear();
  // clear() keeps the capacity, so after an unusually large page the buffer is replaced by an
  // empty one to give the memory back.
  if (rows.capacity() > static_cast<size_t>(kPageRoomLimit)) rows = std::vector<MessageRow>();
  return read ? 1 : 0;
}

int SqliteMessengerDB::ReadHighestMessageId(int64_t* out) {
  KDB_ENTER(0);
  // max() over an empty table is NULL; ifnull turns it into 0, so an empty table is a success with
  // 0 and not an error.
  auto st = Prepare("SELECT ifnull(max(id), 0) FROM message");
  if (!st.Step()) return 0;
  if (out) *out = st.Int64();
  return 1;
}

int SqliteMessengerDB::LoadNewestMessagePosition(const Hux::CStringW& session_id, int64_t max_id,
                                                 MessagePositionRow& out) {
  KDB_ENTER(0);
  // One seek of the session's index from its newest: a row added since `max_id` is passed over there.
  auto st = Prepare(
      "SELECT archive_id, server_time, time FROM message WHERE session_key=? AND id<=? ORDER BY time DESC, id DESC "
      "LIMIT 1");
  // "Newest" goes by time, with the id breaking ties. Given row 7 at time 50 and row 9 at time 40,
  // a max_id of 9 returns row 7, and so does a max_id of 8.
  st.Bind(session_id).Bind(max_id);
  if (!st.Step()) return 0;
  // Filled in only after a row was found, so `out` is unchanged when the session has no message up
  // to max_id.
  out.session_id = session_id;
  st.WideInto(out.archive_id);
  out.server_time = st.Int64();
  out.time = st.Time();
  return 1;
}

// Counts with the same condition that ClearSessionUnread and SetSessionsReadUpTo use when they
// mark messages read, so the three must change together. Returns -1 on a failed read, as 0 is a
// valid count.
int32_t SqliteMessengerDB::CountUnread(const Hux::CStringW& session_id) {
  auto st = Prepare("SELECT count(*) FROM message WHERE session_key=? AND outgoing=0 AND read=0");
  st.Bind(session_id);
  return st.Step() ? st.Int() : -1;
}

// Gives the count taken from the message rows, not the number kept in session.unread. `value` may
// be null, and it is left untouched on a failure.
int SqliteMessengerDB::ReadMessageCounterA(const Hux::CStringW& session_id, int32_t* value) {
  KDB_ENTER(0);
  int32_t unread = CountUnread(session_id);
  if (unread < 0) return 0;
  if (value) *value = unread;
  return 1;
}

int SqliteMessengerDB::ReadMessageCounterB(const Hux::CStringW& session_id, int32_t* value) {
  KDB_ENTER(0);
  // Counts all messages of the session, read or not, incoming or outgoing.
  auto st = Prepare("SELECT count(*) FROM message WHERE session_key=?");
  st.Bind(session_id);
  if (!st.Step()) return 0;
  if (value) *value = st.Int();
  return 1;
}

// Subscription requests.

int SqliteMessengerDB::AddSubscribeRequest(const SubscribeRequestRow& row) {
  KDB_ENTER(-1);
  // The id is left to SQLite and returned, so row.row_id is not used; -1 means that nothing was
  // stored.
  auto st = Prepare("INSERT INTO subscribe_request(jid, message, value_a, time, kind, state) VALUES(?,?,?,?,?,?)");
  if (!st.Bind(row.jid).Bind(row.message).Bind(row.value_a).Bind(row.time).Bind(row.kind).Bind(row.state).Run())
    return -1;
  return InsertedId("subscribe_request");
}

int SqliteMessengerDB::UpdateSubscribeRequest(const SubscribeRequestRow& row) {
  KDB_ENTER(0);
  auto st = Prepare("UPDATE subscribe_request SET jid=?, message=?, value_a=?, time=?, kind=?, state=? WHERE id=?");
  if (!st.Bind(row.jid)
           .Bind(row.message)
           .Bind(row.value_a)
           .Bind(row.time)
           .Bind(row.kind)
           .Bind(row.state)
           .Bind(row.row_id)
           .Run())
    return 0;
  // An id that matches no request gives 0, the same as a failed statement.
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::DeleteSubscribeRequest(int row_id) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM subscribe_request WHERE id=?").Bind(row_id).Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadSubscribeRequests(std::vector<SubscribeRequestRow>& out) {
  KDB_ENTER(0);
  auto st = Prepare("SELECT id, jid, message, value_a, time, kind, state FROM subscribe_request ORDER BY id");
  return LoadAll(st, out, ReadSubscribeRequest);
}

// Sets the state to 1 on all requests whatever it was before, and gives 1 even if the table is
// empty.
int SqliteMessengerDB::MarkAllSubscribeRequestsHandled() {
  KDB_ENTER(0);
  return Prepare("UPDATE subscribe_request SET state=1").Run() ? 1 : 0;
}
