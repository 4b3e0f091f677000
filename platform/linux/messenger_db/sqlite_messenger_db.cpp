#include "sqlite_messenger_db.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <iterator>
#include <string>
#include <system_error>

#include "hux/data_dir.h"
#include "hux/log.h"
#include "hux/sqlite_close.h"
#include "hux/sqlite_setup.h"
#include "hux/string_convert.h"
#include "messenger_db_internal.h"

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE setting(kind INTEGER NOT NULL, key BLOB NOT NULL, number INTEGER NOT NULL DEFAULT 0,
  text BLOB NOT NULL DEFAULT x'', PRIMARY KEY(kind, key)) WITHOUT ROWID;
CREATE TABLE id_list(seq INTEGER PRIMARY KEY, list INTEGER NOT NULL, item BLOB NOT NULL, UNIQUE(list, item));
CREATE TABLE buddy(jid BLOB PRIMARY KEY, email, first_name, last_name, screen_name, avatar_path, avatar_url,
  contact_type, second_state, vcard_time, vcard_state, large_avatar_path, large_avatar_url, mode_bits, desktop_id,
  phone_id, tablet_id, profile_text9, dl_sync_time, dl_version, extra1, stored_value, extra2, extra3, extra4,
  profile_text8, phone);
CREATE TABLE chat_group(jid BLOB PRIMARY KEY, name, owner, room_version, flags, admins);
CREATE TABLE group_member(seq INTEGER PRIMARY KEY, group_jid BLOB NOT NULL, member BLOB NOT NULL,
  UNIQUE(group_jid, member));
CREATE TABLE buddy_group(id INTEGER PRIMARY KEY AUTOINCREMENT, key, name, extra, type, flags);
CREATE TABLE buddy_group_member(seq INTEGER PRIMARY KEY, group_id INTEGER NOT NULL, jid BLOB NOT NULL,
  UNIQUE(group_id, jid));
CREATE TABLE group_buddy_journal(seq INTEGER PRIMARY KEY, group_id INTEGER NOT NULL, jid BLOB NOT NULL,
  removed INTEGER NOT NULL);
CREATE TABLE session(id BLOB PRIMARY KEY, is_group, last_time, last_message_id, unread, read_marker);
CREATE TABLE message(id INTEGER PRIMARY KEY AUTOINCREMENT, session_key BLOB NOT NULL, time, sender_name, peer_jid,
  group_id, outgoing, type, body, state, attachment_id, read, message_id, server_time_text, mentions,
  sender_resource, flags, server_time, update_time, extension, e2e, xmpp_value, giphy_id);
CREATE INDEX message_by_session ON message(session_key, time, id);
CREATE INDEX message_by_message_id ON message(session_key, message_id);
CREATE INDEX message_by_attachment ON message(session_key, attachment_id);
CREATE TABLE file_info(id INTEGER PRIMARY KEY AUTOINCREMENT, name, type, file_id, local_path, media_a, size,
  preview_path, preview_downloaded, downloaded, session_id, media_b, transfer_state, transferred, file_time,
  message_file_id, web_file_id, own, owner);
CREATE INDEX file_info_by_web_id ON file_info(web_file_id);
CREATE INDEX file_info_by_session ON file_info(session_id, file_time);
CREATE TABLE file_download(id INTEGER PRIMARY KEY AUTOINCREMENT, local_path, preview_path, preview_downloaded,
  downloaded, transfer_state, transferred, web_file_id);
CREATE INDEX file_download_by_web_id ON file_download(web_file_id);
CREATE TABLE file_share(id INTEGER PRIMARY KEY AUTOINCREMENT, name, extension, web_file_id, size, file_time,
  further, owner, marks, attributes);
CREATE INDEX file_share_by_web_id ON file_share(web_file_id);
CREATE INDEX file_share_by_owner ON file_share(owner, file_time);
CREATE TABLE file_share_action(id INTEGER PRIMARY KEY AUTOINCREMENT, web_file_id, session_id, share_time,
  third_text);
CREATE INDEX file_share_action_by_web_id ON file_share_action(web_file_id);
CREATE TABLE subscribe_request(id INTEGER PRIMARY KEY AUTOINCREMENT, jid, message, value_a, time, kind, state);
CREATE TABLE group_flag(jid BLOB PRIMARY KEY, word INTEGER NOT NULL);
CREATE TABLE group_refresh(jid BLOB PRIMARY KEY, time INTEGER NOT NULL);
CREATE TABLE ps_item(id INTEGER PRIMARY KEY AUTOINCREMENT, name_space, element, key, entry, element_text);
CREATE INDEX ps_item_by_key ON ps_item(name_space, element, key);
CREATE TABLE link_meta(id INTEGER PRIMARY KEY AUTOINCREMENT, link BLOB NOT NULL UNIQUE, site_name, title, type,
  description, image_url, video_url, favicon_url, image_path, second_path, favicon_path);
CREATE TABLE giphy(gif_id BLOB PRIMARY KEY, first_text, second_text, url1, number1, url2, number2, url3, number3,
  third_text, tags);
CREATE TABLE call_history(id INTEGER PRIMARY KEY AUTOINCREMENT, kind, type, t1, t2, t3, t4, t5, t6, t7, t8,
  first_value, status, second_value);
CREATE TABLE mark_unread(id INTEGER PRIMARY KEY AUTOINCREMENT, session_id BLOB NOT NULL, message_id BLOB NOT NULL,
  server_time INTEGER NOT NULL, UNIQUE(session_id, message_id, server_time));
CREATE TABLE contact_weight(jid BLOB PRIMARY KEY, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11);
CREATE TABLE e2e_session_key(id INTEGER PRIMARY KEY AUTOINCREMENT, key_id BLOB NOT NULL UNIQUE, session_id, owner,
  key, created, local, identity_jid, identity_serial, bound);
CREATE TABLE e2e_device(id INTEGER PRIMARY KEY AUTOINCREMENT, user_jid BLOB NOT NULL, device_id,
  serial BLOB NOT NULL, certificate, private_key, password, add_time, UNIQUE(user_jid, serial));
CREATE TABLE e2e_key_record(id INTEGER PRIMARY KEY AUTOINCREMENT, s1 BLOB NOT NULL, s2 BLOB NOT NULL, s3,
  s4 BLOB NOT NULL, UNIQUE(s1, s2, s4));
)sql";

// Steps from each older version to the next; version 0 is an empty file.
constexpr const char* kUpgrades[] = {
    kSchema,
    R"sql(
CREATE TABLE sync_range(id INTEGER PRIMARY KEY AUTOINCREMENT, family INTEGER NOT NULL, key BLOB NOT NULL,
  start INTEGER NOT NULL, end INTEGER NOT NULL);
CREATE INDEX sync_range_by_key ON sync_range(family, key);
)sql",
    // A message is stored once per session. Copies an older build stored twice go: the first stays, and a session
    // whose last message was a later copy names the first.
    R"sql(
ALTER TABLE message ADD COLUMN archive_id;
UPDATE session SET last_message_id=(SELECT MIN(k.id) FROM message d JOIN message k
    ON k.session_key=d.session_key AND k.message_id=d.message_id WHERE d.id=session.last_message_id)
  WHERE last_message_id IN (SELECT d.id FROM message d JOIN message k
    ON k.session_key=d.session_key AND k.message_id=d.message_id AND k.id<d.id WHERE length(d.message_id)>0);
DELETE FROM message WHERE length(message_id)>0 AND EXISTS (SELECT 1 FROM message k
  WHERE k.session_key=message.session_key AND k.message_id=message.message_id AND k.id<message.id);
CREATE UNIQUE INDEX message_once ON message(session_key, message_id) WHERE length(message_id)>0;
CREATE INDEX message_by_archive_id ON message(session_key, archive_id);
)sql",
    // Messages the cache released are found again by their server time.
    R"sql(
CREATE INDEX IF NOT EXISTS message_by_server_time ON message(session_key, server_time_text);
)sql",
    // Every message stored writes each index that holds it, in the same commit. A look-up by message id reads
    // message_once, which holds every row with an id; the others hold only the rows a look-up can find: those
    // with an attachment, an archive id, or a server-time text short enough to be a number (20 characters).
    R"sql(
DROP INDEX IF EXISTS message_by_message_id;
DROP INDEX IF EXISTS message_by_attachment;
CREATE INDEX message_by_attachment ON message(session_key, attachment_id) WHERE attachment_id<>-1;
DROP INDEX IF EXISTS message_by_archive_id;
CREATE INDEX message_by_archive_id ON message(session_key, archive_id) WHERE length(archive_id)>0;
DROP INDEX IF EXISTS message_by_server_time;
CREATE INDEX message_by_server_time ON message(session_key, server_time_text) WHERE length(server_time_text)<=40;
)sql",
    // A message's id and archive id are indexed by a 64-bit key of the text and its session (TextKey), not by the
    // texts: each lands at a random place of its index, and a long chat's text indexes outgrew the cache, so that
    // every message received read pages of both from the file. A message is still stored once per session: the
    // insert compares the texts of the rows that share its key.
    R"sql(
ALTER TABLE message ADD COLUMN message_key INTEGER;
ALTER TABLE message ADD COLUMN archive_key INTEGER;
UPDATE message SET message_key=text_key(session_key, message_id), archive_key=text_key(session_key, archive_id);
DROP INDEX IF EXISTS message_once;
DROP INDEX IF EXISTS message_by_archive_id;
CREATE INDEX message_by_key ON message(message_key) WHERE message_key IS NOT NULL;
CREATE INDEX message_by_archive_key ON message(archive_key) WHERE archive_key IS NOT NULL;
)sql",
    // Keys are indexed within the block of 8,192 rows they were stored in (kKeyBlockBits): a key at a random place
    // of a long chat's whole index wrote a page of it for nearly every message received, where the newest block's
    // part stays in the cache. A look-up asks the blocks in turn, once a key filter said the key may be stored.
    R"sql(
DROP INDEX message_by_key;
DROP INDEX message_by_archive_key;
CREATE INDEX message_by_key ON message(id>>13, message_key) WHERE message_key IS NOT NULL;
CREATE INDEX message_by_archive_key ON message(id>>13, archive_key) WHERE archive_key IS NOT NULL;
)sql",
};
static_assert(std::size(kUpgrades) == SqliteMessengerDB::kSchemaVersion);

// The first column of a pragma's first row, without logging: the caller says what a failure means.
bool FirstPragmaValue(sqlite3* db, const char* sql, std::string* out) {
  out->clear();
  return sqlite3_exec(
             db, sql,
             [](void* text, int, char** values, char**) {
               if (values[0] && static_cast<std::string*>(text)->empty()) *static_cast<std::string*>(text) = values[0];
               return 0;
             },
             out, nullptr) == SQLITE_OK;
}

// Damage past the header shows only when the pages are read. A quick check reads them all once
// (about a second per GB); its verdict is "ok" for a sound file, else what it found.
constexpr const char* kQuickCheck = "PRAGMA quick_check(1)";
constexpr const char* kFullCheck = "PRAGMA integrity_check(1)";

std::string HexSha256(const void* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

SqliteMessengerDB::Verdict SqliteMessengerDB::CheckVerdict(sqlite3* db, const char* pragma) {
  Verdict verdict;
  if (!FirstPragmaValue(db, pragma, &verdict.text)) {
    // A check that could not run says the file is damaged only when SQLite found the damage.
    verdict.damage = SqliteReportsDamage(db);
    verdict.text = sqlite3_errmsg(db);
    return verdict;
  }
  verdict.sound = verdict.text == "ok";
  verdict.damage = !verdict.sound;
  if (verdict.text.empty()) verdict.text = "no verdict";
  return verdict;
}

// The full integrity check, which also finds index entries missing for their rows (a quick check does
// not), on a connection of its own that only reads: it runs beside the caller's reads and writes.
SqliteMessengerDB::Verdict SqliteMessengerDB::BackgroundCheckVerdict(const std::string& file) {
  sqlite3* db = nullptr;
  Verdict verdict;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    verdict.text = db ? sqlite3_errmsg(db) : "no memory";
  } else {
    sqlite3_busy_timeout(db, 2000);
    verdict = CheckVerdict(db, kFullCheck);
  }
  sqlite3_close_v2(db);
  return verdict;
}

SqliteMessengerDB::SqliteMessengerDB(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

SqliteMessengerDB::SqliteMessengerDB(InMemoryTag) : in_memory_(true) {
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      !AddKeyFunction() || !ApplySchema())
    Close();
}

SqliteMessengerDB::~SqliteMessengerDB() { Close(); }

std::unique_ptr<SqliteMessengerDB> SqliteMessengerDB::OpenInMemory() {
  return std::unique_ptr<SqliteMessengerDB>(new SqliteMessengerDB(InMemoryTag{}));
}

std::filesystem::path SqliteMessengerDB::AccountFolder(const std::filesystem::path& data_dir,
                                                       const Hux::CStringW& jid) {
  // The jid stays out of the path: it is network input and personal data. Jids compare without
  // ASCII case, so "Ann@X" and "ann@x" share one folder.
  std::u16string folded = jid.str();
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return data_dir / "messenger" / HexSha256(folded.data(), folded.size() * sizeof(char16_t));
}

std::filesystem::path SqliteMessengerDB::LegacyAccountFolder(const std::filesystem::path& data_dir,
                                                             const Hux::CStringW& jid) {
  return data_dir / "messenger" / HexSha256(jid.c_str(), jid.str().size() * sizeof(char16_t));
}

void SqliteMessengerDB::Close() {
  // The check reads through its own connection; it ends before this object may go away, and its verdict
  // decides whether the file is marked closed cleanly.
  if (pending_check_.valid()) TakeVerdict(pending_check_.get());
  pending_check_ = {};
  site_statements_.clear();
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  bool closed = true;
  if (db_) {
    if (transaction_depth_ > 0 && !sqlite3_get_autocommit(db_))
      sqlite3_exec(db_, rollback_only_ ? "ROLLBACK" : "COMMIT", nullptr, nullptr, nullptr);
    closed = Hux::CloseSqliteSyncingLog(db_);
  }
  if (!in_use_marker_.empty()) {
    if (corruption_reported_)
      Hux::LogError("msgdb", "the database of %s reported damage; the whole file is checked at its next open",
                    check_label_);
    // A file left damaged, unchecked or half-closed keeps its marker: its next open checks it whole.
    std::error_code ec;
    if (closed && !damaged_ && !corruption_reported_) std::filesystem::remove(in_use_marker_, ec);
  }
  in_use_marker_.clear();
  damaged_ = false;
  corruption_reported_ = false;
  corruption_noticed_ = false;
  db_ = nullptr;
  transaction_depth_ = 0;
  rollback_only_ = false;
  message_keys_.Unload();
  archive_keys_.Unload();
  open_folder_.clear();
}

int SqliteMessengerDB::OpenAccount(const MessengerAccountInfo& account, int* out_created) {
  return OpenAccountWith(account, out_created, false);
}

int SqliteMessengerDB::BeginOpenAccount(const MessengerAccountInfo& account, int* out_created) {
  return OpenAccountWith(account, out_created, true);
}

int SqliteMessengerDB::FinishOpenAccount() {
  if (!db_) return 0;
  // After an unclean shutdown the model waits for the whole file's verdict, so that a damaged file loads
  // nothing; the reads and writes made while it was read did not wait.
  if (pending_check_.valid()) {
    TakeVerdict(pending_check_.get());
    pending_check_ = {};
  }
  if (PollCheck()) return 1;
  const std::filesystem::path folder = open_folder_;
  Close();
  // What the caller read came from the damaged file: it drops that and reads the new one.
  StartAfresh(folder, nullptr);
  return 0;
}

int64_t SqliteMessengerDB::CachedPageBytes() const {
  if (!db_) return 0;
  int used = 0, highest = 0;
  sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
  return used;
}

int64_t SqliteMessengerDB::ReleaseCachedPages() {
  if (!db_) return 0;
  const int64_t before = CachedPageBytes();
  // Pages a running statement holds stay; the rest go back to the allocator.
  sqlite3_db_release_memory(db_);
  return std::max<int64_t>(0, before - CachedPageBytes());
}

int SqliteMessengerDB::OpenAccountWith(const MessengerAccountInfo& account, int* out_created, bool defer_check) {
  // Both forms are one operation to a test double that refuses it.
  if (RefuseOperation("OpenAccount") || account.jid.IsEmpty()) return 0;
  if (in_memory_) {
    if (out_created) *out_created = 0;
    return db_ ? 1 : 0;
  }
  if (data_dir_.empty()) return 0;
  std::filesystem::path folder = AccountFolder(data_dir_, account.jid);
  // Older builds hashed the jid as given: an account folder they made is still this account's.
  std::error_code ec;
  const std::filesystem::path legacy = LegacyAccountFolder(data_dir_, account.jid);
  if (legacy != folder && !std::filesystem::exists(folder, ec) && std::filesystem::exists(legacy / kFileName, ec)) {
    folder = legacy;
  }
  if (db_ && folder == open_folder_) {
    if (out_created) *out_created = 0;
    if (PollCheck()) return 1;
    Close();
    return StartAfresh(folder, out_created) ? 1 : 0;
  }
  Close();
  if (OpenFile(folder, out_created, defer_check)) return 1;
  return StartAfresh(folder, out_created) ? 1 : 0;
}

bool SqliteMessengerDB::StartAfresh(const std::filesystem::path& folder, int* out_created) {
  if (!damage_found_) return false;
  damage_found_ = false;
  // The damaged file keeps its bytes under a name of its own (for the user, or a tool that saves what it
  // can); its journal goes with it. The account starts over with a new file, which the catch-up from the
  // chat server fills again.
  const std::filesystem::path file = folder / kFileName;
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (gmtime_r(&now, &parts)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  std::error_code ec;
  std::filesystem::path aside = folder / (std::string(kFileName) + ".damaged-" + stamp);
  for (int n = 2; std::filesystem::exists(aside, ec) || std::filesystem::exists(aside.string() + "-wal", ec); ++n)
    aside = folder / (std::string(kFileName) + ".damaged-" + stamp + "-" + std::to_string(n));
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    Hux::LogError("msgdb", "cannot move the damaged database of account folder %s aside: %s",
                  folder.filename().string(), ec.message());
    Notice("message database damaged and it cannot be moved aside (" + ec.message() + "): " + file.string() +
           " is left as it is and messages are not stored this run");
    return false;
  }
  // A journal left beside the new file would be read into it.
  const std::string journal = file.string() + "-wal";
  if (std::filesystem::exists(journal, ec)) {
    std::filesystem::rename(journal, aside.string() + "-wal", ec);
    if (ec) std::filesystem::remove(journal, ec);
  }
  std::filesystem::remove(file.string() + "-shm", ec);
  std::filesystem::remove(folder / kInUseMarkerName, ec);
  Hux::LogError("msgdb", "the damaged database of account folder %s was moved aside to %s; a new one is started",
                folder.filename().string(), aside.filename().string());
  Notice("message database damaged, moved aside to " + aside.string() + " and a new one started");
  return OpenFile(folder, out_created, false);
}

bool SqliteMessengerDB::OpenFile(const std::filesystem::path& folder, int* out_created, bool defer_check) {
  const std::string label = "account folder " + folder.filename().string();
  damage_found_ = false;
  // Messenger data is the user's alone.
  if (!Hux::CreatePrivateDirectories(folder.string())) {
    Hux::LogError("msgdb", "cannot create %s", label);
    Notice("cannot create the message database's folder " + folder.string() + ": messages are not stored this run");
    return false;
  }
  std::error_code ec;
  std::filesystem::path file = folder / kFileName;
  bool existed = std::filesystem::exists(file, ec);
  // The marker lives while the file is open: found at an open, the last session did not end cleanly.
  const std::filesystem::path marker = folder / kInUseMarkerName;
  const bool unclean = existed && std::filesystem::exists(marker, ec);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, Hux::kPrivateFileMode);
  if (fd < 0) {
    const int error = errno;
    Hux::LogError("msgdb", "cannot open the database of %s: %s", label, std::strerror(error));
    Notice("cannot open the message database " + file.string() + " (" + std::strerror(error) +
           "): messages are not stored this run");
    return false;
  }
  ::close(fd);
  Hux::SetUpSqliteOnce();
  // The connection serves the main thread alone (the background check opens its own): SQLite's lock
  // around every call, a tenth of a large account's sign-in, guards nothing here.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "no memory";
    Hux::LogError("msgdb", "cannot open the database of %s: %s", label, reason);
    Notice("cannot open the message database " + file.string() + " (" + reason + "): messages are not stored this run");
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, 2000);
  check_label_ = label;
  // Nothing is written to the file itself, not even a checkpoint, until it proved to be ours and sound: a
  // file from a newer build or a damaged one stays exactly as it was.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  bool full_check_due = false;
  if (!CheckBeforeWriting(label, unclean, &full_check_due)) {
    Close();
    return false;
  }
  if (full_check_due && !defer_check) {
    full_check_due = false;
    if (!CheckWhole(label, kFullCheck)) {
      Close();
      return false;
    }
  }
  // While the full check runs, writes go on into the log beside the file, which is not folded back into it
  // before the verdict.
  if (full_check_due && !Exec("PRAGMA wal_autocheckpoint=0")) {
    Close();
    return false;
  }
  if (!full_check_due) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  // With the check due these write nothing: the file is in WAL mode at this build's version.
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") || !AddKeyFunction() || !ApplySchema()) {
    Close();
    return false;
  }
  if (full_check_due) {
    try {
      pending_check_ = std::async(std::launch::async, [path = file.string()] { return BackgroundCheckVerdict(path); });
    } catch (const std::system_error&) {
      // No thread to spare: the check runs here.
      if (!CheckWhole(label, kFullCheck)) {
        Close();
        return false;
      }
      TakeVerdict(Verdict{true, false, "ok"});
    }
  }
  fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, Hux::kPrivateFileMode);
  if (fd < 0) {
    // Only the next open's choice of check depends on it.
    Hux::LogError("msgdb", "cannot mark the database of %s in use: %s", label, std::strerror(errno));
  } else {
    ::close(fd);
    in_use_marker_ = marker;
  }
  open_folder_ = folder;
  if (out_created) *out_created = existed ? 0 : 1;
  return true;
}

bool SqliteMessengerDB::CheckBeforeWriting(const std::string& label, bool unclean, bool* full_check_due) {
  *full_check_due = false;
  int version = 0;
  std::string tables;
  // The header (its version) and the schema, which every statement needs, are read at every open.
  if (!ReadVersion(&version) || !PragmaText("SELECT count(*) FROM sqlite_schema", &tables)) {
    if (SqliteReportsDamage(db_)) {
      damage_found_ = true;
      Hux::LogError("msgdb", "the database of %s is damaged: %s", label, sqlite3_errmsg(db_));
    } else {
      Hux::LogError("msgdb", "cannot read the database of %s: %s; left alone", label, sqlite3_errmsg(db_));
      Notice(std::string("cannot read the message database (") + sqlite3_errmsg(db_) +
             "): messages are not stored this run");
    }
    return false;
  }
  if (version > kSchemaVersion) {
    Hux::LogError("msgdb", "the database of %s is from a newer build (version %d, this build reads %d); left alone",
                  label, version, kSchemaVersion);
    Notice("message database is from a newer build (version " + std::to_string(version) + ", this build reads " +
           std::to_string(kSchemaVersion) + "): left alone, and messages are not stored this run");
    return false;
  }
  std::string mode;
  if (version == kSchemaVersion && PragmaText("PRAGMA journal_mode", &mode) && mode == "wal") {
    // Reading the whole file costs a second per GB; it is due only when the last session may have left it
    // half-written.
    *full_check_due = unclean;
    return true;
  }
  // A file about to be converted is checked here, once, before its first write.
  return CheckWhole(label, unclean ? kFullCheck : kQuickCheck);
}

bool SqliteMessengerDB::CheckWhole(const std::string& label, const char* pragma) {
  const Verdict verdict = CheckVerdict(db_, pragma);
  if (verdict.sound) return true;
  NoteUnsound(label, verdict);
  return false;
}

void SqliteMessengerDB::NoteUnsound(const std::string& label, const Verdict& verdict) {
  damage_found_ = verdict.damage;
  Hux::LogError("msgdb", "the database of %s is %s: %s", label, verdict.damage ? "damaged" : "not checked",
                verdict.text);
  if (!verdict.damage)
    Notice("cannot check the message database (" + verdict.text + "): messages are not stored this run");
}

void SqliteMessengerDB::TakeVerdict(const Verdict& verdict) {
  if (verdict.sound) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    sqlite3_exec(db_, "PRAGMA wal_autocheckpoint=1000", nullptr, nullptr, nullptr);
    return;
  }
  damaged_ = true;
  NoteUnsound(check_label_, verdict);
}

bool SqliteMessengerDB::PollCheck() {
  if (pending_check_.valid() && pending_check_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    TakeVerdict(pending_check_.get());
    pending_check_ = {};
  }
  return !damaged_;
}

bool SqliteMessengerDB::ReadVersion(int* version) {
  std::string text;
  if (!PragmaText("PRAGMA user_version", &text)) return false;
  *version = std::atoi(text.c_str());
  return true;
}

bool SqliteMessengerDB::PragmaText(const char* sql, std::string* out) { return FirstPragmaValue(db_, sql, out); }

bool SqliteMessengerDB::ApplySchema() {
  int version = 0;
  if (!ReadVersion(&version)) return false;
  if (version == kSchemaVersion) return true;
  // A database written by a newer build is left alone rather than misread.
  if (version > kSchemaVersion) return false;
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  for (int step = version; ok && step < kSchemaVersion; ++step) ok = Exec(kUpgrades[step]);
  ok = ok && Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  if (!ok) {
    Exec("ROLLBACK");
    return false;
  }
  return Exec("COMMIT");
}

bool SqliteMessengerDB::AddKeyFunction() {
  // Only statements of this connection call it (never the schema): another connection reads the file without it.
  return sqlite3_create_function_v2(
             db_, "text_key", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, this,
             [](sqlite3_context* context, int, sqlite3_value** args) {
               // The bytes as stored, read before their length (which then needs no conversion).
               const auto* session = static_cast<const char*>(sqlite3_value_blob(args[0]));
               const int sessionSize = sqlite3_value_bytes(args[0]);
               const auto* text = static_cast<const char*>(sqlite3_value_blob(args[1]));
               const int size = sqlite3_value_bytes(args[1]);
               if (size == 0) return sqlite3_result_null(context);
               const auto* self = static_cast<const SqliteMessengerDB*>(sqlite3_user_data(context));
               sqlite3_result_int64(
                   context, self->TextKey(std::string_view(session, sessionSize), std::string_view(text, size)));
             },
             nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<int64_t> SqliteMessengerDB::KeyOf(const Hux::CStringW& session, const Hux::CStringW& text) const {
  if (text.IsEmpty()) return std::nullopt;
  if (last_key_.made && last_key_.text == text.str() && last_key_.session == session.str()) return last_key_.key;
  const auto bytes = [](const Hux::CStringW& t) {
    return std::string_view(reinterpret_cast<const char*>(t.c_str()), t.str().size() * sizeof(char16_t));
  };
  last_key_.key = TextKey(bytes(session), bytes(text));
  last_key_.session = session.str();
  last_key_.text = text.str();
  last_key_.made = true;
  return last_key_.key;
}

void SqliteMessengerDB::BindKey(SqliteStatement& st, std::optional<int64_t> key) {
  if (key)
    st.Bind(*key);
  else
    st.BindNull();
}

SqliteMessengerDB::SqlSite::SqlSite(const char* sql) : sql_(sql) {
  static std::atomic<size_t> sites{0};
  slot_ = sites.fetch_add(1, std::memory_order_relaxed);
}

sqlite3_stmt* SqliteMessengerDB::CachedStatement(const char* sql) {
  auto it = statements_.find(std::string_view(sql));
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

SqliteStatement SqliteMessengerDB::Prepare(const char* sql) {
  if (!db_) return SqliteStatement(nullptr);
  return Ready(CachedStatement(sql));
}

SqliteStatement SqliteMessengerDB::Prepare(const SqlSite& site) {
  if (!db_) return SqliteStatement(nullptr);
  if (site.slot() < site_statements_.size() && site_statements_[site.slot()])
    return Ready(site_statements_[site.slot()]);
  sqlite3_stmt* stmt = CachedStatement(site.sql());
  if (stmt) {
    if (site.slot() >= site_statements_.size()) site_statements_.resize(site.slot() + 1, nullptr);
    site_statements_[site.slot()] = stmt;
  }
  return Ready(stmt);
}

namespace {

// `head`, then `row` `rows` times with commas between, then `tail`.
std::string RowsSql(std::string_view head, std::string_view row, size_t rows, std::string_view tail) {
  std::string sql(head);
  for (size_t i = 0; i < rows; ++i) {
    if (i) sql += ',';
    sql += row;
  }
  sql += tail;
  return sql;
}

}  // namespace

SqliteMessengerDB::ChunkedSql::ChunkedSql(std::string_view head, std::string_view row, std::string_view tail)
    : many_sql_(RowsSql(head, row, kChunkRows, tail)),
      few_sql_(RowsSql(head, row, kSmallChunkRows, tail)),
      many_(many_sql_.c_str()),
      few_(few_sql_.c_str()) {}

size_t SqliteMessengerDB::WriteInChunks(size_t count, const ChunkedSql& sql,
                                        const std::function<bool(size_t)>& chunkable,
                                        const std::function<void(SqliteStatement&, size_t)>& bind,
                                        const std::function<bool(size_t)>& one) {
  size_t unwritten = 0;
  size_t i = 0;
  while (i < count) {
    const size_t left = count - i;
    const size_t rows = left >= kChunkRows ? kChunkRows : left >= kSmallChunkRows ? kSmallChunkRows : 1;
    bool together = rows > 1;
    for (size_t k = i; together && k < i + rows; ++k) together = chunkable(k);
    if (together) {
      auto st = Prepare(sql.Site(rows));
      for (size_t k = i; k < i + rows; ++k) bind(st, k);
      if (st.Run()) {
        i += rows;
        continue;
      }
    }
    for (const size_t end = i + rows; i < end; ++i) unwritten += one(i) ? 0 : 1;
  }
  return unwritten;
}

SqliteStatement SqliteMessengerDB::Ready(sqlite3_stmt* stmt) {
  if (!stmt) return SqliteStatement(nullptr);
  // Reads and writes go on beside a full check; a damaged verdict stops them.
  if (!PollCheck()) return SqliteStatement(nullptr);
  // While the whole-file check runs, its verdict speaks for the damage.
  if (corruption_reported_ && !corruption_noticed_ && !pending_check_.valid()) {
    corruption_noticed_ = true;
    Notice(
        "message database damaged (found while reading it): it is checked at the next start and moved aside if "
        "so");
  }
  return SqliteStatement(stmt, &corruption_reported_);
}

bool SqliteMessengerDB::Exec(const char* sql) {
  if (!db_ || !PollCheck()) return false;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  if (SqliteReportsDamage(db_)) corruption_reported_ = true;
  Hux::LogError("msgdb", "a write failed in %s: %s", SqliteAccountLabel(db_), sqlite3_errmsg(db_));
  return false;
}

bool SqliteMessengerDB::Control(const char* sql) {
  if (!db_) return false;
  return Prepare(sql).Run();
}

int32_t SqliteMessengerDB::InsertedId(const char* table) {
  int64_t id = sqlite3_last_insert_rowid(db_);
  if (id >= 0 && id <= INT32_MAX) return static_cast<int32_t>(id);
  // Callers keep row ids in 32 bits; a row they could not address must not stay.
  std::string sql = std::string("DELETE FROM ") + table + " WHERE rowid=?";
  Prepare(sql.c_str()).Bind(id).Run();
  return -1;
}

Hux::CStringW SqliteMessengerDB::GetDataFolder() {
  KDB_ENTER(Hux::CStringW());
  if (open_folder_.empty()) return Hux::CStringW();
  return Hux::FromUtf8(open_folder_.string()) + u"/";
}

IMessengerE2EStore* SqliteMessengerDB::GetE2EStore() {
  KDB_ENTER(nullptr);
  return this;
}

int SqliteMessengerDB::BeginTransaction() {
  KDB_ENTER(0);
  return BeginInner();
}

int SqliteMessengerDB::EndTransaction() {
  KDB_ENTER(0);
  return EndInner();
}

int SqliteMessengerDB::RollbackTransaction() {
  KDB_ENTER(0);
  if (transaction_depth_ == 0) return 0;
  rollback_only_ = true;
  EndInner();
  return 1;
}

int SqliteMessengerDB::BeginInner() {
  if (transaction_depth_ == 0 && !Control("BEGIN IMMEDIATE")) return 0;
  return ++transaction_depth_;
}

int SqliteMessengerDB::EndInner() {
  if (transaction_depth_ == 0) return 0;
  if (--transaction_depth_ > 0) return 1;
  // SQLite may have ended the transaction itself after a hard error; then there is nothing to commit.
  if (sqlite3_get_autocommit(db_)) {
    rollback_only_ = false;
  } else if (rollback_only_) {
    rollback_only_ = false;
    Control("ROLLBACK");
  } else if (Control("COMMIT")) {
    return 1;
  } else {
    Control("ROLLBACK");
  }
  // The key filters may have been read while the transaction had removed rows that are back now.
  message_keys_.Unload();
  archive_keys_.Unload();
  return 0;
}
