// Message file rows, file-list rows, download infos and share actions.

#include <sqlite3.h>

#include <string>

#include "messenger_db_internal.h"
#include "sqlite_messenger_db.h"

using namespace messenger_db_internal;

namespace {

// Stores file data in four SQLite tables: files of messages, shared files, download states and
// share actions, with the web file id as the value that links them. Bind and read helpers fix the
// column order for the statements, so a new column means changing the SQL and its helpers
// together. List loads run from an anchor time with a row count; where a type, extension or
// attribute filter applies, rows are stepped and tested in C++ until enough have passed. Results
// are gathered in a local vector and replace the caller's only on success, so 1 with an empty list
// means that nothing matched.
constexpr const char* kFileInfoSelect =
    "SELECT id, name, type, file_id, local_path, media_a, size, preview_path, preview_downloaded, downloaded, "
    "session_id, media_b, transfer_state, transferred, file_time, message_file_id, web_file_id, own, owner "
    "FROM file_info ";

// Every column after the row id, in kFileInfoSelect order.
void BindFileInfo(SqliteStatement& st, const FileInfoRow& r) {
  // These 18 values serve both the INSERT and the UPDATE, so UpdateFileInfo can bind the row id as
  // the 19th. Reordering them means reordering both column lists.
  st.Bind(r.file_name).Bind(r.file_type).Bind(r.file_id).Bind(r.local_path).Bind(r.media_value_a).Bind(r.file_size);
  st.Bind(r.preview_path).Bind(r.preview_downloaded).Bind(r.downloaded).Bind(r.session_id).Bind(r.media_value_b);
  st.Bind(r.transfer_state).Bind(r.transferred_size).Bind(r.file_time).Bind(r.message_file_id).Bind(r.web_file_id);
  st.Bind(r.own_flag).Bind(r.owner_jid);
}

// Reads by position, so the order must stay that of kFileInfoSelect, starting with the row id that
// BindFileInfo leaves out.
FileInfoRow ReadFileInfo(SqliteStatement& st) {
  FileInfoRow r;
  r.row_id = st.Int();
  r.file_name = st.Wide();
  r.file_type = st.Int();
  r.file_id = st.Wide();
  r.local_path = st.Wide();
  r.media_value_a = st.Int();
  r.file_size = st.Int();
  r.preview_path = st.Wide();
  r.preview_downloaded = st.Int();
  r.downloaded = st.Int();
  r.session_id = st.Wide();
  r.media_value_b = st.Int();
  r.transfer_state = st.Int();
  r.transferred_size = st.Int();
  r.file_time = st.Int64();
  r.message_file_id = st.Wide();
  r.web_file_id = st.Wide();
  r.own_flag = st.Int();
  r.owner_jid = st.Wide();
  return r;
}

// The alias s keeps these columns apart from those of file_info in the subquery of
// LoadFilesOfSessionByType. The trailing space lets callers append their WHERE directly.
constexpr const char* kShareSelect =
    "SELECT s.id, s.name, s.extension, s.web_file_id, s.size, s.file_time, s.further, s.owner, s.marks, "
    "s.attributes FROM file_share s ";

// Binds nine values without the row id, which UpdateFileShareRow adds as the tenth.
void BindShare(SqliteStatement& st, const FileShareRow& r) {
  st.Bind(r.file_name).Bind(r.extension).Bind(r.web_file_id).Bind(r.file_size).Bind(r.file_time);
  st.Bind(r.further_value).Bind(r.owner_jid).Bind(r.mark_set).Bind(r.attribute_set);
}

FileShareRow ReadShare(SqliteStatement& st) {
  FileShareRow r;
  r.row_id = st.Int();
  r.file_name = st.Wide();
  r.extension = st.Wide();
  r.web_file_id = st.Wide();
  r.file_size = st.Int();
  r.file_time = st.Int64();
  r.further_value = st.Int64();
  r.owner_jid = st.Wide();
  // SQLite integers are signed 64-bit, so a set with its top bit in use reads back as negative.
  // The cast restores the bits: -1 becomes a set with all 64 bits on.
  r.mark_set = static_cast<uint64_t>(st.Int64());
  r.attribute_set = static_cast<uint64_t>(st.Int64());
  return r;
}

FileDownloadRow ReadDownload(SqliteStatement& st) {
  FileDownloadRow r;
  r.row_id = st.Int();
  r.local_path = st.Wide();
  r.preview_path = st.Wide();
  r.preview_downloaded = st.Int();
  r.downloaded = st.Int();
  r.transfer_state = st.Int();
  r.transferred_size = st.Int();
  r.web_file_id = st.Wide();
  return r;
}

FileShareActionRow ReadShareAction(SqliteStatement& st) {
  FileShareActionRow r;
  r.row_id = st.Int();
  r.web_file_id = st.Wide();
  r.session_id = st.Wide();
  r.share_time = st.Int64();
  r.third_text = st.Wide();
  return r;
}

// No anchor means "from the newest".
int64_t AnchorOrMax(int64_t anchor) { return anchor > 0 ? anchor : INT64_MAX; }

// Filters that SQL does not express simply: type and extension sets and attribute masks.
bool TypeAllowed(const std::set<int32_t>& types, int32_t type) { return types.empty() || types.count(type) > 0; }

// An empty extension set or mask list switches that test off. When both are given, a row must pass
// both: one matching extension and at least one matching mask.
bool ShareAllowed(const FileShareRow& r, const std::set<Hux::CStringW>& extensions, const std::vector<int32_t>& masks) {
  if (!extensions.empty()) {
    Hux::CStringW ext = r.extension;
    // The lowercase copy is tried first, then the extension as stored. A set holding "pdf"
    // therefore accepts a stored "PDF", but a set holding only "PDF" does not accept a stored
    // "pdf".
    if (!extensions.count(ext.MakeLower()) && !extensions.count(r.extension)) return false;
  }
  if (masks.empty()) return true;
  // One shared bit with one mask is enough: attributes 6 with masks 1 and 4 pass, since 6 & 4 is
  // 4. The cast to uint32_t stops a negative mask from being sign-extended and matching the upper
  // 32 bits. A mask of 0 matches nothing.
  for (int32_t m : masks)
    if (r.attribute_set & static_cast<uint32_t>(m)) return true;
  return false;
}

}  // namespace

// The row_id inside row is ignored, as the database assigns a new one. out_row_id may be null and
// is written only on success.
int SqliteMessengerDB::AddFileInfo(const FileInfoRow& row, int32_t* out_row_id) {
  KDB_ENTER(0);
  auto st = Prepare(
      "INSERT INTO file_info(name, type, file_id, local_path, media_a, size, preview_path, preview_downloaded, "
      "downloaded, session_id, media_b, transfer_state, transferred, file_time, message_file_id, web_file_id, own, "
      "owner) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  BindFileInfo(st, row);
  if (!st.Run()) return 0;
  int32_t id = InsertedId("file_info");
  if (id < 0) return 0;
  if (out_row_id) *out_row_id = id;
  return 1;
}

int SqliteMessengerDB::UpdateFileInfo(const FileInfoRow& row) {
  KDB_ENTER(0);
  auto st = Prepare(
      "UPDATE file_info SET name=?, type=?, file_id=?, local_path=?, media_a=?, size=?, preview_path=?, "
      "preview_downloaded=?, downloaded=?, session_id=?, media_b=?, transfer_state=?, transferred=?, file_time=?, "
      "message_file_id=?, web_file_id=?, own=?, owner=? WHERE id=?");
  BindFileInfo(st, row);
  if (!st.Bind(row.row_id).Run()) return 0;
  // The update itself succeeds even for an unknown row id, so the change count is what turns that
  // case into 0.
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::DeleteFileInfo(int row_id) {
  KDB_ENTER(0);
  if (!Prepare("DELETE FROM file_info WHERE id=?").Bind(row_id).Run()) return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::LoadFileInfoById(int row_id, FileInfoRow& out) {
  KDB_ENTER(0);
  static const std::string sql = std::string(kFileInfoSelect) + "WHERE id=?";
  auto st = Prepare(sql.c_str());
  st.Bind(row_id);
  if (!st.Step()) return 0;
  out = ReadFileInfo(st);
  return 1;
}

// Several messages can carry the same web file, so this gives a list, ordered by row id. No match
// still returns 1.
int SqliteMessengerDB::LoadMessagesByFileWebId(std::vector<FileInfoRow>& out, const Hux::CStringW& web_file_id) {
  KDB_ENTER(0);
  static const std::string sql = std::string(kFileInfoSelect) + "WHERE web_file_id=? ORDER BY id";
  auto st = Prepare(sql.c_str());
  st.Bind(web_file_id);
  std::vector<FileInfoRow> rows;
  if (!LoadAll(st, rows, ReadFileInfo)) return 0;
  out = std::move(rows);
  return 1;
}

// Returns up to count files, newest first, with the row id settling equal times. The anchor is
// inclusive, so passing the last file's time as the next anchor returns that file again. With
// anchor 500, count 2 and type 3, rows at 500 (type 3), 450 (type 1) and 400 (type 3) give the
// files at 500 and 400.
int SqliteMessengerDB::LoadFilesOfSession(std::vector<FileInfoRow>& out, const Hux::CStringW& session_id,
                                          const std::set<int32_t>& types, int64_t anchor, int count) {
  KDB_ENTER(0);
  static const std::string sql =
      std::string(kFileInfoSelect) + "WHERE session_id=? AND file_time<=? ORDER BY file_time DESC, id DESC";
  auto st = Prepare(sql.c_str());
  st.Bind(session_id).Bind(AnchorOrMax(anchor));
  std::vector<FileInfoRow> rows;
  // The count applies to accepted rows, which is why the SQL has no LIMIT: one there would count
  // rejected types too. Testing the size first avoids stepping past the last row needed, and a
  // count of 0 or less reads nothing.
  while (static_cast<int>(rows.size()) < count && st.Step()) {
    FileInfoRow r = ReadFileInfo(st);
    if (TypeAllowed(types, r.file_type)) rows.push_back(std::move(r));
  }
  if (!st.valid()) return 0;
  out = std::move(rows);
  return 1;
}

int SqliteMessengerDB::LoadFilesOfType(std::vector<FileInfoRow>& out, const std::set<int32_t>& types, int flags,
                                       int64_t anchor, int count) {
  KDB_ENTER(0);
  (void)flags;
  return SelectFilesOfTypes(out, types, anchor, count);
}

int SqliteMessengerDB::LoadFilesOfTypes(std::vector<FileInfoRow>& out, const std::set<int32_t>& types, int64_t anchor,
                                        int count) {
  KDB_ENTER(0);
  return SelectFilesOfTypes(out, types, anchor, count);
}

// Does the work for LoadFilesOfType and LoadFilesOfTypes, which both run KDB_ENTER first. It pages
// as LoadFilesOfSession does, but across all sessions, so a rare type can make it step through
// much of the table.
int SqliteMessengerDB::SelectFilesOfTypes(std::vector<FileInfoRow>& out, const std::set<int32_t>& types, int64_t anchor,
                                          int count) {
  static const std::string sql = std::string(kFileInfoSelect) + "WHERE file_time<=? ORDER BY file_time DESC, id DESC";
  auto st = Prepare(sql.c_str());
  st.Bind(AnchorOrMax(anchor));
  std::vector<FileInfoRow> rows;
  while (static_cast<int>(rows.size()) < count && st.Step()) {
    FileInfoRow r = ReadFileInfo(st);
    if (TypeAllowed(types, r.file_type)) rows.push_back(std::move(r));
  }
  if (!st.valid()) return 0;
  out = std::move(rows);
  return 1;
}

int SqliteMessengerDB::AddFileShareRow(const FileShareRow& row, int32_t* out_row_id) {
  KDB_ENTER(0);
  auto st = Prepare(
      "INSERT INTO file_share(name, extension, web_file_id, size, file_time, further, owner, marks, attributes) "
      "VALUES(?,?,?,?,?,?,?,?,?)");
  BindShare(st, row);
  if (!st.Run()) return 0;
  int32_t id = InsertedId("file_share");
  if (id < 0) return 0;
  if (out_row_id) *out_row_id = id;
  return 1;
}

int SqliteMessengerDB::UpdateFileShareRow(const FileShareRow& row) {
  KDB_ENTER(0);
  auto st = Prepare(
      "UPDATE file_share SET name=?, extension=?, web_file_id=?, size=?, file_time=?, further=?, owner=?, marks=?, "
      "attributes=? WHERE id=?");
  BindShare(st, row);
  if (!st.Bind(row.row_id).Run()) return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

// Removes only the share rows; the message files, downloads and share actions with this web id
// have their own deletes. Returns 1 even if there was no row.
int SqliteMessengerDB::DeleteFileByWebId(const Hux::CStringW& web_file_id) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM file_share WHERE web_file_id=?").Bind(web_file_id).Run() ? 1 : 0;
}

int SqliteMessengerDB::LoadFileInfoByWebId(std::vector<FileShareRow>& out, const Hux::CStringW& web_file_id,
                                           int64_t anchor, int count) {
  KDB_ENTER(0);
  static const std::string sql =
      std::string(kShareSelect) +
      "WHERE s.web_file_id=? AND s.file_time<=? ORDER BY s.file_time DESC, s.id DESC LIMIT ?";
  auto st = Prepare(sql.c_str());
  // SQLite takes a negative LIMIT as no limit, so a count below zero is turned into 0 and gives an
  // empty list. LIMIT can be used here because no filter runs after the query.
  st.Bind(web_file_id).Bind(AnchorOrMax(anchor)).Bind(count > 0 ? count : 0);
  std::vector<FileShareRow> rows;
  if (!LoadAll(st, rows, ReadShare)) return 0;
  out = std::move(rows);
  return 1;
}

// Lists the shares whose owner equals request.id, then applies the extension and mask filters
// while stepping. As the count is of accepted rows, a short list means that the matching shares
// ran out.
int SqliteMessengerDB::LoadFilesPaged(std::vector<FileShareRow>& out, const FileLoadRequest& request,
                                      const std::set<Hux::CStringW>& extensions, const std::vector<int32_t>& masks,
                                      int64_t anchor, int count) {
  KDB_ENTER(0);
  static const std::string sql =
      std::string(kShareSelect) + "WHERE s.owner=? AND s.file_time<=? ORDER BY s.file_time DESC, s.id DESC";
  auto st = Prepare(sql.c_str());
  st.Bind(request.id).Bind(AnchorOrMax(anchor));
  std::vector<FileShareRow> rows;
  while (static_cast<int>(rows.size()) < count && st.Step()) {
    FileShareRow r = ReadShare(st);
    if (ShareAllowed(r, extensions, masks)) rows.push_back(std::move(r));
  }
  if (!st.valid()) return 0;
  out = std::move(rows);
  return 1;
}

// The counterpart of LoadFilesPaged: request.id is compared with the owner column, and shares of
// that owner are left out. Attributes are not filtered, as the empty mask list turns that test
// off.
int SqliteMessengerDB::LoadFilesOfSessionPaged(std::vector<FileShareRow>& out, const FileLoadRequest& request,
                                               const std::set<Hux::CStringW>& extensions, int64_t anchor, int count) {
  KDB_ENTER(0);
  static const std::string sql =
      std::string(kShareSelect) + "WHERE s.owner<>? AND s.file_time<=? ORDER BY s.file_time DESC, s.id DESC";
  auto st = Prepare(sql.c_str());
  st.Bind(request.id).Bind(AnchorOrMax(anchor));
  std::vector<FileShareRow> rows;
  while (static_cast<int>(rows.size()) < count && st.Step()) {
    FileShareRow r = ReadShare(st);
    if (ShareAllowed(r, extensions, {})) rows.push_back(std::move(r));
  }
  if (!st.valid()) return 0;
  out = std::move(rows);
  return 1;
}

// Finds the shares of a session through the message files, since the share select has no session
// column. The length test keeps file rows without a web id from matching shares that have none
// either. IN yields a share once, even if several messages in the session carry it.
int SqliteMessengerDB::LoadFilesOfSessionByType(std::vector<FileShareRow>& out, const Hux::CStringW& session_id,
                                                const std::set<Hux::CStringW>& extensions, int64_t anchor, int count) {
  KDB_ENTER(0);
  static const std::string sql = std::string(kShareSelect) +
                                 "WHERE s.file_time<=? AND s.web_file_id IN "
                                 "(SELECT web_file_id FROM file_info WHERE session_id=? AND length(web_file_id)>0) "
                                 "ORDER BY s.file_time DESC, s.id DESC";
  auto st = Prepare(sql.c_str());
  // The anchor comes first because its placeholder stands before the subquery's session id.
  st.Bind(AnchorOrMax(anchor)).Bind(session_id);
  std::vector<FileShareRow> rows;
  while (static_cast<int>(rows.size()) < count && st.Step()) {
    FileShareRow r = ReadShare(st);
    if (ShareAllowed(r, extensions, {})) rows.push_back(std::move(r));
  }
  if (!st.valid()) return 0;
  out = std::move(rows);
  return 1;
}

int SqliteMessengerDB::AddFileDownloadRow(const FileDownloadRow& row, int32_t* out_row_id) {
  KDB_ENTER(0);
  auto st = Prepare(
      "INSERT INTO file_download(local_path, preview_path, preview_downloaded, downloaded, transfer_state, "
      "transferred, web_file_id) VALUES(?,?,?,?,?,?,?)");
  st.Bind(row.local_path).Bind(row.preview_path).Bind(row.preview_downloaded).Bind(row.downloaded);
  if (!st.Bind(row.transfer_state).Bind(row.transferred_size).Bind(row.web_file_id).Run()) return 0;
  int32_t id = InsertedId("file_download");
  if (id < 0) return 0;
  if (out_row_id) *out_row_id = id;
  return 1;
}

int SqliteMessengerDB::UpdateFileDownloadRow(const FileDownloadRow& row) {
  KDB_ENTER(0);
  auto st = Prepare(
      "UPDATE file_download SET local_path=?, preview_path=?, preview_downloaded=?, downloaded=?, transfer_state=?, "
      "transferred=?, web_file_id=? WHERE id=?");
  st.Bind(row.local_path).Bind(row.preview_path).Bind(row.preview_downloaded).Bind(row.downloaded);
  // The row id goes last, after the seven column values, to fill the WHERE placeholder.
  if (!st.Bind(row.transfer_state).Bind(row.transferred_size).Bind(row.web_file_id).Bind(row.row_id).Run()) return 0;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

int SqliteMessengerDB::DeleteFileDownloadRows(const Hux::CStringW& web_file_id) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM file_download WHERE web_file_id=?").Bind(web_file_id).Run() ? 1 : 0;
}

// Uses the row with the highest id if the web file has several downloads. Returns 1 for a stored
// row and for a fresh one alike, so the result does not tell the caller whether anything was
// stored.
int SqliteMessengerDB::LoadFileDownloadInfo(const Hux::CStringW& web_file_id, FileDownloadRow& out) {
  KDB_ENTER(0);
  auto st = Prepare(
      "SELECT id, local_path, preview_path, preview_downloaded, downloaded, transfer_state, transferred, web_file_id "
      "FROM file_download WHERE web_file_id=? ORDER BY id DESC LIMIT 1");
  st.Bind(web_file_id);
  if (st.Step()) {
    out = ReadDownload(st);
    return 1;
  }
  // Step also gives false on an error, and that must not be mistaken for a file without a download
  // row.
  if (!st.valid()) return 0;
  // None stored yet: the store makes a new info of the web id.
  out = FileDownloadRow{};
  // Only the caller's object is filled; no row is inserted, so saving it takes a call to
  // AddFileDownloadRow.
  out.web_file_id = web_file_id;
  return 1;
}

int SqliteMessengerDB::AddFileShareAction(const FileShareActionRow& row, int32_t* out_row_id) {
  KDB_ENTER(0);
  auto st = Prepare("INSERT INTO file_share_action(web_file_id, session_id, share_time, third_text) VALUES(?,?,?,?)");
  if (!st.Bind(row.web_file_id).Bind(row.session_id).Bind(row.share_time).Bind(row.third_text).Run()) return 0;
  int32_t id = InsertedId("file_share_action");
  if (id < 0) return 0;
  if (out_row_id) *out_row_id = id;
  return 1;
}

// Unlike DeleteFileInfo, this does not look at the change count, so an unknown row id also returns
// 1.
int SqliteMessengerDB::DeleteFileShareAction(int row_id) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM file_share_action WHERE id=?").Bind(row_id).Run() ? 1 : 0;
}

int SqliteMessengerDB::DeleteFileShareActions(const Hux::CStringW& web_file_id) {
  KDB_ENTER(0);
  return Prepare("DELETE FROM file_share_action WHERE web_file_id=?").Bind(web_file_id).Run() ? 1 : 0;
}

// Lists the share actions of one web file up to and including the anchor time. The order is rising
// row id, not falling time as in the file lists, so a small count gives the rows with the lowest
// ids.
int SqliteMessengerDB::LoadFileShareInfo(std::vector<FileShareActionRow>& out, const Hux::CStringW& web_file_id,
                                         int64_t anchor, int count) {
  KDB_ENTER(0);
  auto st = Prepare(
      "SELECT id, web_file_id, session_id, share_time, third_text FROM file_share_action "
      "WHERE web_file_id=? AND share_time<=? ORDER BY id LIMIT ?");
  st.Bind(web_file_id).Bind(AnchorOrMax(anchor)).Bind(count > 0 ? count : 0);
  std::vector<FileShareActionRow> rows;
  if (!LoadAll(st, rows, ReadShareAction)) return 0;
  out = std::move(rows);
  return 1;
}
