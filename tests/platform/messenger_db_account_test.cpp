// Account files, reopening, transactions, the failing double and the client-data hand-out.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "hux/log.h"
#include "hux/number.h"
#include "kelu_data/client_data.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "platform/message_table_root.h"
#include "platform/older_message_layout.h"
#include "platform/testing/faulty_messenger_db.h"

namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "msgdb_test_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

MessengerAccountInfo Account(const Hux::CStringW& jid) {
  MessengerAccountInfo a(0);
  a.SetLoginAndJid(u"user@example.com", jid);
  return a;
}

TEST(MessengerDbAccountTest, FileDatabaseKeepsRowsAndSettingsAcrossReopen) {
  TempDir dir;
  const Hux::CStringW jid = u"ann'; DROP TABLE buddy;--@chat.example.com";
  int created = -1;
  int message_id = -1;
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(jid), &created), 1);
    EXPECT_EQ(created, 1);
    MessageRow m;
    m.peer_jid = u"bob@chat.example.com";
    m.body = u"hello \U0001F600";
    m.message_id = u"m-1";
    message_id = db.AddMessage(m);
    ASSERT_GE(message_id, 0);
    ASSERT_EQ(db.SaveTimeValue(u"key_mm_muc_version_fetch_time", 1700000000), 1);
    ASSERT_EQ(db.SaveAccountValue(jid, 7), 1);
  }
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(jid), &created), 1);
  EXPECT_EQ(created, 0);
  MessageRow out;
  ASSERT_EQ(db.LoadMessageByRowId(u"bob@chat.example.com", message_id, out), 1);
  EXPECT_EQ(out.body, u"hello \U0001F600");
  int64_t t = 0;
  ASSERT_EQ(db.LoadTimeValue(u"key_mm_muc_version_fetch_time", t), 1);
  EXPECT_EQ(t, 1700000000);
  EXPECT_EQ(db.LoadAccountValue(jid), 7);

  // The jid stays out of the path; the folder and file are the user's alone.
  std::string folder = db.open_folder().string();
  EXPECT_EQ(folder.find("ann"), std::string::npos);
  EXPECT_EQ(db.GetDataFolder(), Hux::CStringW(std::u16string(folder.begin(), folder.end()) + u"/"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((db.open_folder() / "msg.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A sound existing file opened for reading first: reads and writes both go through before the verdict
// is asked for, and the write is on disk after a restart.
TEST(MessengerDbAccountTest, SoundFileServesReadsAndWritesBeforeTheVerdict) {
  TempDir dir;
  const Hux::CStringW jid = u"ann@chat.example.com";
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(jid), nullptr), 1);
    SessionRow row;
    row.session_id = u"bob@chat.example.com";
    ASSERT_EQ(db.AddSession(row), 1);
  }
  int message_id = -1;
  {
    SqliteMessengerDB db(dir.path());
    int created = -1;
    ASSERT_EQ(db.BeginOpenAccount(Account(jid), &created), 1);
    EXPECT_EQ(created, 0);
    std::vector<SessionRow> sessions;
    ASSERT_EQ(db.LoadSessions(sessions), 1);
    EXPECT_EQ(sessions.size(), 1u);
    MessageRow m;
    m.peer_jid = u"bob@chat.example.com";
    m.body = u"kept";
    message_id = db.AddMessage(m);
    ASSERT_GE(message_id, 0);
    EXPECT_EQ(db.FinishOpenAccount(), 1);
    EXPECT_EQ(db.FinishOpenAccount(), 1);
  }
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.BeginOpenAccount(Account(jid), nullptr), 1);
  ASSERT_EQ(db.FinishOpenAccount(), 1);
  MessageRow out;
  ASSERT_EQ(db.LoadMessageByRowId(u"bob@chat.example.com", message_id, out), 1);
  EXPECT_EQ(out.body, u"kept");
}

TEST(MessengerDbAccountTest, SettingsStayApartBetweenAccountsAndSurviveSignOut) {
  TempDir dir;
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  ASSERT_EQ(db.SaveStringValue(u"e2ev2_my_csn", u"serial-a"), 1);
  ASSERT_EQ(db.OpenAccount(Account(u"b@x"), nullptr), 1);
  Hux::CStringW value = u"untouched";
  EXPECT_EQ(db.LoadStringValue(u"e2ev2_my_csn", value), 0);
  EXPECT_EQ(value, u"untouched");
  ASSERT_EQ(db.SaveStringValue(u"e2ev2_my_csn", u"serial-b"), 1);
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  ASSERT_EQ(db.LoadStringValue(u"e2ev2_my_csn", value), 1);
  EXPECT_EQ(value, u"serial-a");
}

TEST(MessengerDbAccountTest, RefusedAccountOpenAndClosedDatabaseFailCleanly) {
  TempDir dir;
  SqliteMessengerDB db(dir.path());
  EXPECT_EQ(db.OpenAccount(Account(u""), nullptr), 0);
  // Nothing is open: every operation answers its failure value.
  EXPECT_EQ(db.AddMessage(MessageRow()), -1);
  std::vector<BuddyRow> buddies;
  EXPECT_EQ(db.LoadBuddies(buddies), 0);
  EXPECT_EQ(db.GetE2EStore(), nullptr);
  EXPECT_EQ(db.GetDataFolder(), u"");
  EXPECT_EQ(db.BeginTransaction(), 0);

  SqliteMessengerDB no_folder{fs::path()};
  EXPECT_EQ(no_folder.OpenAccount(Account(u"a@x"), nullptr), 0);
}

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void RawExec(const fs::path& file, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

// A closed store keeps its last transactions in its log: they are folded into the file, so that a test can
// spoil the file's own pages.
void FoldLogIn(const fs::path& file) { RawExec(file, "PRAGMA wal_checkpoint(TRUNCATE)"); }

// 400 messages of bob's chat, closed cleanly, then a page overwritten: the message table's first page when
// `tableRoot`, else one in the middle of the file.
void FillAndSpoilMiddle(const fs::path& file, const Hux::CStringW& jid, bool tableRoot = false) {
  {
    SqliteMessengerDB db(file.parent_path().parent_path().parent_path());
    ASSERT_EQ(db.OpenAccount(Account(jid), nullptr), 1);
    ASSERT_NE(db.BeginTransaction(), 0);
    for (int i = 0; i < 400; ++i) {
      MessageRow m;
      m.peer_jid = u"bob@x";
      m.body = Hux::CStringW(std::u16string(200, u'a' + i % 26));
      ASSERT_GE(db.AddMessage(m), 0);
    }
    ASSERT_EQ(db.EndTransaction(), 1);
  }
  FoldLogIn(file);
  const std::string bytes = FileBytes(file);
  ASSERT_GT(bytes.size(), 40u * 4096);
  const int64_t root = tableRoot ? db_test::MessageTableRoot(file) : 0;
  ASSERT_TRUE(!tableRoot || root > 1);
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(tableRoot ? (root - 1) * 4096 : bytes.size() / 2 / 4096 * 4096));
  out << std::string(4096, '\xA5');
}

// The file a damaged one was moved to, empty when none is in the folder.
fs::path MovedAsideFile(const fs::path& folder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(std::string(SqliteMessengerDB::kFileName) + ".damaged-", 0) == 0 &&
        name.find("-wal") == std::string::npos)
      return entry.path();
  }
  return {};
}

// A file from a newer build is refused untouched; a damaged one keeps its bytes under a name of its own and a
// new file takes its place, whether the damage shows at the open or only to the check after a crash. The log
// names the account folder, never the jid; the user is told once what happened.
TEST(MessengerDbAccountTest, NewerFilesAreRefusedAndDamagedOnesMovedAsideForANewOne) {
  const Hux::CStringW jid = u"secret.person@x";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    const char* logged;
    bool movedAside;
    // Whether the opening that reads first gets as far as reading before the verdict.
    bool readsBeforeVerdict;
  };
  const Case cases[] = {
      {"newer build",
       [](const fs::path& file) {
         RawExec(file, "PRAGMA journal_mode=DELETE; CREATE TABLE later(x); PRAGMA user_version=99");
       },
       "newer build", false, false},
      {"not a database", [](const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string(8192, 'x'); },
       "damaged", true, false},
      // Damage past the header and schema shows only to a check of the whole file, which runs after a crash.
      {"damaged past its header, left by a crash",
       [](const fs::path& file) {
         FillAndSpoilMiddle(file, u"secret.person@x");
         std::ofstream(file.parent_path() / SqliteMessengerDB::kInUseMarkerName).put('\n');
       },
       "damaged", true, true},
  };
  for (const Case& c : cases) {
    for (bool readFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (readFirst ? ", reading before the verdict" : ", checked at open"));
      TempDir dir;
      const fs::path folder = SqliteMessengerDB::AccountFolder(dir.path(), jid);
      const fs::path file = folder / SqliteMessengerDB::kFileName;
      fs::create_directories(folder);
      c.spoil(file);
      if (HasFatalFailure()) return;
      const std::string before = FileBytes(file);

      std::vector<std::string> notices;
      Hux::SetLogCapture(true);
      SqliteMessengerDB db(dir.path());
      db.SetUserNotice([&](const std::string& line) { notices.push_back(line); });
      if (readFirst) {
        const int begun = db.BeginOpenAccount(Account(jid), nullptr);
        EXPECT_EQ(begun, c.readsBeforeVerdict || c.movedAside ? 1 : 0);
        if (begun && c.readsBeforeVerdict) {
          std::vector<SessionRow> sessions;
          // The check runs beside this read: on a loaded machine its verdict may already be in, and a file known
          // damaged is read no more. Either way the caller drops what it read (below).
          db.LoadSessions(sessions);
          // A write does not wait for the verdict; until a sound one it stays beside the file.
          MessageRow m;
          m.peer_jid = u"bob@x";
          db.AddMessage(m);
          // What was read came from the damaged file: the caller is told to drop it.
          EXPECT_EQ(db.FinishOpenAccount(), 0);
        } else if (begun) {
          EXPECT_EQ(db.FinishOpenAccount(), 1);
        }
      } else {
        EXPECT_EQ(db.OpenAccount(Account(jid), nullptr), c.movedAside ? 1 : 0);
      }
      EXPECT_EQ(db.IsOpen(), c.movedAside);
      if (c.movedAside) {
        // The new file works.
        MessageRow m;
        m.peer_jid = u"bob@x";
        m.message_id = u"after";
        EXPECT_GE(db.AddMessage(m), 0);
        MessageRow back;
        EXPECT_EQ(db.LoadMessage(u"bob@x", u"after", back), 1);
      }
      db.Close();
      const std::string log = Hux::TakeCapturedLog();
      Hux::SetLogCapture(false);

      const fs::path aside = MovedAsideFile(folder);
      if (c.movedAside) {
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(FileBytes(aside), before);
        EXPECT_NE(FileBytes(file), before);
        EXPECT_FALSE(fs::exists(folder / SqliteMessengerDB::kInUseMarkerName));
        EXPECT_EQ(notices, std::vector<std::string>{"message database damaged, moved aside to " + aside.string() +
                                                    " and a new one started"});
        // Opened again, the new file is sound and nothing more is moved.
        SqliteMessengerDB again(dir.path());
        EXPECT_EQ(again.OpenAccount(Account(jid), nullptr), 1);
        EXPECT_EQ(MovedAsideFile(folder), aside);
      } else {
        EXPECT_TRUE(aside.empty());
        EXPECT_EQ(FileBytes(file), before);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(c.logged), std::string::npos) << notices[0];
      }
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_NE(log.find(folder.filename().string()), std::string::npos) << log;
      EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    }
  }
}

// Rows whose index entries are missing (made by hiding the index from the schema while they go in): only
// the full integrity check finds them.
void HideIndexEntries(const fs::path& file) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  std::string sql, root;
  std::pair<std::string*, std::string*> outputs(&sql, &root);
  ASSERT_EQ(sqlite3_exec(
                raw, "SELECT sql, rootpage FROM sqlite_schema WHERE name = 'sync_range_by_key'",
                [](void* out, int, char** values, char**) {
                  auto* pair = static_cast<std::pair<std::string*, std::string*>*>(out);
                  *pair->first = values[0];
                  *pair->second = values[1];
                  return 0;
                },
                &outputs, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  ASSERT_FALSE(sql.empty());
  RawExec(file, "PRAGMA writable_schema=ON; DELETE FROM sqlite_schema WHERE name = 'sync_range_by_key'");
  RawExec(file, "INSERT INTO sync_range(family, key, start, end) VALUES(1, x'01', 1, 2), (1, x'02', 3, 4)");
  RawExec(file, ("PRAGMA writable_schema=ON; INSERT INTO sqlite_schema VALUES('index', 'sync_range_by_key', "
                 "'sync_range', " +
                 root + ", '" + sql + "')")
                    .c_str());
}

// What one opening that reads first logged, taken after the database closed. A sound file serves the read; on a
// damaged one the read is refused once the check has found the damage, which a loaded machine may see first.
std::string LogOfOpening(const fs::path& dir, int* finished, bool sound) {
  Hux::SetLogCapture(true);
  {
    SqliteMessengerDB db(dir);
    if (db.BeginOpenAccount(Account(u"a@x"), nullptr) == 1) {
      std::vector<SessionRow> sessions;
      const int read = db.LoadSessions(sessions);
      if (sound) {
        EXPECT_EQ(read, 1);
      }
      *finished = db.FinishOpenAccount();
    } else {
      *finished = -1;
    }
  }
  std::string log = Hux::TakeCapturedLog();
  Hux::SetLogCapture(false);
  return log;
}

// Every open reads the header and the schema; the whole file is read only when the last session did not close
// it (here a process that ended with the file open), beside the reads. The damaged file is moved aside as it
// was, and the next open reads only the new file's header.
TEST(MessengerDbAccountTest, TheWholeFileIsCheckedOnlyAfterAnUncleanShutdown) {
  TempDir dir;
  fs::path file;
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
    file = db.open_folder() / SqliteMessengerDB::kFileName;
  }
  HideIndexEntries(file);
  if (HasFatalFailure()) return;
  const std::string before = FileBytes(file);

  int finished = 0;
  std::string log = LogOfOpening(dir.path(), &finished, true);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(log.find("missing from index"), std::string::npos) << log;

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SqliteMessengerDB db(dir.path());
    _exit(db.OpenAccount(Account(u"a@x"), nullptr) == 1 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  log = LogOfOpening(dir.path(), &finished, false);
  EXPECT_EQ(finished, 0);
  EXPECT_NE(log.find("missing from index"), std::string::npos) << log;
  const fs::path aside = MovedAsideFile(file.parent_path());
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(FileBytes(aside), before);

  log = LogOfOpening(dir.path(), &finished, true);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
}

// A read that meets damage marks the file and tells the user once: its next open checks it whole and moves it
// aside.
TEST(MessengerDbAccountTest, DamageFoundByAReadIsCheckedWholeAtTheNextOpen) {
  TempDir dir;
  const fs::path folder = SqliteMessengerDB::AccountFolder(dir.path(), u"a@x");
  fs::create_directories(folder);
  FillAndSpoilMiddle(folder / SqliteMessengerDB::kFileName, u"a@x", true);
  if (HasFatalFailure()) return;
  const std::string before = FileBytes(folder / SqliteMessengerDB::kFileName);
  std::vector<std::string> notices;
  Hux::SetLogCapture(true);
  {
    SqliteMessengerDB db(dir.path());
    db.SetUserNotice([&](const std::string& line) { notices.push_back(line); });
    ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
    std::vector<MessageRow> rows;
    // The user hears of it with the next operation, once.
    for (int read = 0; read < 3; ++read) EXPECT_EQ(db.LoadMessagePage(u"bob@x", rows, 1000, 0, 0), 0);
  }
  EXPECT_EQ(notices, std::vector<std::string>{"message database damaged (found while reading it): it is checked at "
                                              "the next start and moved aside if so"});
  std::string log = Hux::TakeCapturedLog();
  EXPECT_NE(log.find("checked at its next open"), std::string::npos) << log;
  {
    SqliteMessengerDB db(dir.path());
    EXPECT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  }
  log = Hux::TakeCapturedLog();
  Hux::SetLogCapture(false);
  EXPECT_NE(log.find("damaged"), std::string::npos) << log;
  const fs::path aside = MovedAsideFile(folder);
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(FileBytes(aside), before);
}

// The store remembers which ids a chat's rows hold so that an absent id reads nothing; what it remembered of a
// file ends with the file's session: rows written while it was closed are found after the reopening, and another
// account's ids do not hide this one's.
TEST(MessengerDbAccountTest, KnownMessageIdsDoNotOutliveTheOpenFile) {
  TempDir dir;
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  MessageRow out;
  EXPECT_EQ(db.LoadMessage(u"bob@x", u"late", out), 0);  // reads the chat's ids: "late" is not among them
  db.Close();
  {
    // Another connection stores the message while this one has the file closed.
    SqliteMessengerDB other(dir.path());
    ASSERT_EQ(other.OpenAccount(Account(u"a@x"), nullptr), 1);
    MessageRow late;
    late.peer_jid = u"bob@x";
    late.message_id = u"late";
    ASSERT_GE(other.AddMessage(late), 0);
  }
  ASSERT_EQ(db.OpenAccount(Account(u"b@x"), nullptr), 1);
  EXPECT_EQ(db.LoadMessage(u"bob@x", u"late", out), 0);
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  EXPECT_EQ(db.LoadMessage(u"bob@x", u"late", out), 1);
}

TEST(MessengerDbAccountTest, FailedWriteIsLoggedWithSqlitesReason) {
  TempDir dir;
  fs::path folder;
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
    folder = db.open_folder();
  }
  RawExec(folder / SqliteMessengerDB::kFileName,
          "CREATE TRIGGER refuse BEFORE INSERT ON message BEGIN SELECT RAISE(ABORT, 'no room left'); END");
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  MessageRow m;
  m.peer_jid = u"bob@x";
  Hux::SetLogCapture(true);
  EXPECT_EQ(db.AddMessage(m), -1);
  const std::string log = Hux::TakeCapturedLog();
  Hux::SetLogCapture(false);
  EXPECT_NE(log.find("a write failed in account folder " + folder.filename().string() + ": no room left"),
            std::string::npos)
      << log;
}

// Jids compare without ASCII case; a folder an older build made under the jid as given is still used.
TEST(MessengerDbAccountTest, AccountFolderFoldsTheJidsCase) {
  TempDir dir;
  EXPECT_EQ(SqliteMessengerDB::AccountFolder(dir.path(), u"Ann@Chat.X"),
            SqliteMessengerDB::AccountFolder(dir.path(), u"ann@chat.x"));
  EXPECT_NE(SqliteMessengerDB::AccountFolder(dir.path(), u"\u00C9@x"),
            SqliteMessengerDB::AccountFolder(dir.path(), u"\u00E9@x"));
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(u"Ann@Chat.X"), nullptr), 1);
    ASSERT_EQ(db.SaveStringValue(u"k", u"kept"), 1);
    fs::rename(db.open_folder(), SqliteMessengerDB::LegacyAccountFolder(dir.path(), u"Ann@Chat.X"));
  }
  SqliteMessengerDB db(dir.path());
  int created = -1;
  ASSERT_EQ(db.OpenAccount(Account(u"Ann@Chat.X"), &created), 1);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(db.open_folder(), SqliteMessengerDB::LegacyAccountFolder(dir.path(), u"Ann@Chat.X"));
  Hux::CStringW value;
  ASSERT_EQ(db.LoadStringValue(u"k", value), 1);
  EXPECT_EQ(value, u"kept");
  // Another spelling of the jid finds its own folder, the folded one.
  ASSERT_EQ(db.OpenAccount(Account(u"ann@chat.x"), &created), 1);
  EXPECT_EQ(db.open_folder(), SqliteMessengerDB::AccountFolder(dir.path(), u"ann@chat.x"));
}

TEST(MessengerDbAccountTest, OlderSchemaIsUpgradedKeepingItsRows) {
  TempDir dir;
  fs::path folder;
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
    ASSERT_EQ(db.SaveStringValue(u"k", u"v"), 1);
    folder = db.open_folder();
  }
  {
    // The first released layout had no range table.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "msg.db").c_str(), &raw), SQLITE_OK);
    const std::string sql = std::string(db_test::kTextIndexLayout) +
                            "DROP TABLE sync_range; DROP INDEX message_once; DROP INDEX message_by_archive_id; "
                            "ALTER TABLE message DROP COLUMN archive_id; PRAGMA user_version=1";
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  Hux::CStringW value;
  ASSERT_EQ(db.LoadStringValue(u"k", value), 1);
  EXPECT_EQ(value, u"v");
  SyncRangeRow stored;
  EXPECT_EQ(db.InsertHistoryRange(u"s", SyncRangeRow{-1, 1, 2}, stored), 1);
}

TEST(MessengerDbAccountTest, AnUpgradeKeepsTheFirstOfTwiceStoredMessagesAndThenRefusesCopies) {
  TempDir dir;
  fs::path folder;
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
    folder = db.open_folder();
  }
  {
    // The layout before: no archive ids, and a message of chat "p" stored twice (rows 1 and 3) that the session
    // names by its later copy; chat "q" holds the same id once, and two rows have no id.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "msg.db").c_str(), &raw), SQLITE_OK);
    const std::string sql =
        std::string(db_test::kTextIndexLayout) +
        "DROP INDEX message_once; DROP INDEX message_by_archive_id; ALTER TABLE message DROP COLUMN archive_id;"
        "INSERT INTO message(id, session_key, message_id) VALUES(1, x'7000', x'6d00'), (2, x'7000', x'6e00'),"
        "  (3, x'7000', x'6d00'), (4, x'7100', x'6d00'), (5, x'7000', x''), (6, x'7000', x'');"
        "INSERT INTO session(id, last_message_id) VALUES(x'7000', 3), (x'7100', 4);"
        "PRAGMA user_version=2";
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  std::vector<SessionRow> sessions;
  ASSERT_EQ(db.LoadSessions(sessions), 1);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].last_message_row_id, 1);
  EXPECT_EQ(sessions[1].last_message_row_id, 4);
  MessageRow row;
  EXPECT_EQ(db.LoadMessageByRowId(u"p", 3, row), 0);
  for (int kept : {1, 2, 5, 6}) EXPECT_EQ(db.LoadMessageByRowId(u"p", kept, row), 1) << kept;
  EXPECT_EQ(db.LoadMessageByRowId(u"q", 4, row), 1);
  ASSERT_EQ(db.LoadMessage(u"p", u"m", row), 1);
  EXPECT_EQ(row.row_id, 1);
  MessageRow copy;
  copy.peer_jid = u"p";
  copy.message_id = u"m";
  EXPECT_EQ(db.AddMessage(copy), -1);
  copy.message_id = u"";
  EXPECT_GE(db.AddMessage(copy), 0);
}

// A file of the layout before the server-time index gains it on open, and a look-up by server time reads
// through it rather than every row of the chat.
TEST(MessengerDbAccountTest, AnUpgradeIndexesServerTimesForTheLookUp) {
  TempDir dir;
  fs::path folder;
  {
    SqliteMessengerDB db(dir.path());
    ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
    for (int i = 0; i < 3; ++i) {
      MessageRow row;
      row.peer_jid = i == 2 ? u"q" : u"p";
      row.message_id = Hux::CStringW(u"m") + Hux::IntToStringW(i);
      row.server_time_text = i == 0 ? u"1700000000123" : u"1700000000456";
      ASSERT_GE(db.AddMessage(row), 0);
    }
    folder = db.open_folder();
  }
  RawExec(
      folder / "msg.db",
      (std::string(db_test::kTextIndexLayout) + "DROP INDEX message_by_server_time; PRAGMA user_version=3").c_str());
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  MessageRow row;
  ASSERT_EQ(db.LoadMessageByServerTime(u"p", 1700000000456, row), 1);
  EXPECT_EQ(row.message_id, u"m1");
  ASSERT_EQ(db.LoadMessageByServerTime(u"q", 1700000000456, row), 1);
  EXPECT_EQ(row.message_id, u"m2");
  EXPECT_EQ(db.LoadMessageByServerTime(u"q", 1700000000123, row), 0);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "msg.db").c_str(), &raw), SQLITE_OK);
  std::string plan;
  sqlite3_exec(
      raw,
      "EXPLAIN QUERY PLAN SELECT id FROM message WHERE session_key=x'7000' AND server_time_text=x'3100' AND "
      "length(server_time_text)<=40",
      [](void* out, int columns, char** values, char**) {
        *static_cast<std::string*>(out) += values[columns - 1] ? values[columns - 1] : "";
        return 0;
      },
      &plan, nullptr);
  sqlite3_close(raw);
  EXPECT_NE(plan.find("message_by_server_time"), std::string::npos) << plan;
}

TEST(MessengerDbAccountTest, NestedTransactionsCommitAtTheOutermostEnd) {
  TempDir dir;
  SqliteMessengerDB writer(dir.path());
  ASSERT_EQ(writer.OpenAccount(Account(u"a@x"), nullptr), 1);
  SqliteMessengerDB reader(dir.path());
  ASSERT_EQ(reader.OpenAccount(Account(u"a@x"), nullptr), 1);
  auto visible = [&reader] {
    WideList ids;
    reader.LoadIdSetB(ids);
    return ids.size();
  };

  ASSERT_NE(writer.BeginTransaction(), 0);
  ASSERT_NE(writer.BeginTransaction(), 0);
  ASSERT_EQ(writer.AddToIdSetB(u"one"), 1);
  ASSERT_EQ(writer.EndTransaction(), 1);
  EXPECT_EQ(visible(), 0u) << "the inner end must not commit";
  ASSERT_EQ(writer.AddToIdSetB(u"two"), 1);
  ASSERT_EQ(writer.EndTransaction(), 1);
  EXPECT_EQ(visible(), 2u);
  EXPECT_EQ(writer.EndTransaction(), 0) << "an end without a begin";

  // A failed write inside still lets the rest commit.
  ASSERT_NE(writer.BeginTransaction(), 0);
  EXPECT_EQ(writer.AddToIdSetB(u""), 0);
  ASSERT_EQ(writer.AddToIdSetB(u"three"), 1);
  ASSERT_EQ(writer.EndTransaction(), 1);
  EXPECT_EQ(visible(), 3u);
}

TEST(MessengerDbAccountTest, HostileTextsChangeNoOtherRow) {
  auto db = SqliteMessengerDB::OpenInMemory();
  static const char16_t kHostile[] = u"x' OR '1'='1\"; DELETE FROM message; --\0tail";
  const Hux::CStringW hostile(std::u16string(kHostile, std::size(kHostile) - 1));
  BuddyRow a;
  a.jid = u"a@x";
  a.email = u"a-mail";
  BuddyRow b;
  b.jid = hostile;
  b.email = hostile;
  ASSERT_EQ(db->AddBuddy(a), 1);
  ASSERT_EQ(db->AddBuddy(b), 1);
  b.first_name = u"changed";
  ASSERT_EQ(db->UpdateBuddy(b), 1);
  std::vector<BuddyRow> buddies;
  ASSERT_EQ(db->LoadBuddies(buddies), 1);
  ASSERT_EQ(buddies.size(), 2u);
  EXPECT_EQ(buddies[0], a);
  EXPECT_EQ(buddies[1], b);

  MessageRow m1;
  m1.peer_jid = u"a@x";
  m1.message_id = u"1";
  MessageRow m2;
  m2.peer_jid = hostile;
  m2.body = hostile;
  m2.message_id = hostile;
  ASSERT_GE(db->AddMessage(m1), 0);
  ASSERT_GE(db->AddMessage(m2), 0);
  ASSERT_EQ(db->DeleteSessionMessages(hostile), 1);
  MessageRow out;
  EXPECT_EQ(db->LoadMessage(u"a@x", u"1", out), 1);
  EXPECT_EQ(db->LoadMessage(hostile, hostile, out), 0);
  // A jid differing only after an embedded NUL is another jid.
  EXPECT_EQ(db->DeleteSession(Hux::CStringW(std::u16string(u"a@x\0", 4))), 1);
  EXPECT_EQ(db->LoadMessage(u"a@x", u"1", out), 1);
}

// A look-up by message id answers "absent" from memory once the session's ids were read: every way an id
// reaches a row after that must still be found.
TEST(MessengerDbAccountTest, MessageIdLookUpsFindEveryIdStoredBeforeAndAfterTheSessionWasRead) {
  auto db = SqliteMessengerDB::OpenInMemory();
  auto message = [](const char16_t* peer, const char16_t* id) {
    MessageRow m;
    m.peer_jid = peer;
    m.message_id = id;
    return m;
  };
  MessageRow out;
  ASSERT_GE(db->AddMessage(message(u"p", u"before")), 0);
  EXPECT_EQ(db->LoadMessage(u"p", u"absent", out), 0);
  EXPECT_EQ(db->LoadMessage(u"p", u"before", out), 1);
  EXPECT_EQ(db->LoadMessage(u"q", u"absent", out), 0);

  const int after = db->AddMessage(message(u"p", u"after"));
  ASSERT_GE(after, 0);
  EXPECT_EQ(db->LoadMessage(u"p", u"after", out), 1);
  // A row that takes a new id, then one that moves to another session already read.
  MessageRow renamed = message(u"p", u"renamed");
  renamed.row_id = after;
  ASSERT_EQ(db->UpdateMessage(renamed, 0, nullptr), 1);
  EXPECT_EQ(db->LoadMessage(u"p", u"renamed", out), 1);
  MessageRow moved = message(u"q", u"moved");
  moved.row_id = after;
  ASSERT_EQ(db->UpdateMessage(moved, 0, nullptr), 1);
  EXPECT_EQ(db->LoadMessage(u"q", u"moved", out), 1);
  EXPECT_EQ(db->LoadMessage(u"p", u"renamed", out), 0);

  // An insert rolled back is not found; the file decides whenever memory cannot rule an id out.
  ASSERT_EQ(db->BeginTransaction(), 1);
  ASSERT_GE(db->AddMessage(message(u"p", u"undone")), 0);
  ASSERT_EQ(db->RollbackTransaction(), 1);
  EXPECT_EQ(db->LoadMessage(u"p", u"undone", out), 0);
  ASSERT_GE(db->AddMessage(message(u"p", u"undone")), 0);
  EXPECT_EQ(db->LoadMessage(u"p", u"undone", out), 1);
  ASSERT_EQ(db->DeleteSessionMessages(u"p"), 1);
  EXPECT_EQ(db->LoadMessage(u"p", u"before", out), 0);
}

TEST(MessengerDbAccountTest, LoadsNotFoundLeaveOutputsUntouched) {
  auto db = SqliteMessengerDB::OpenInMemory();
  MessageRow message;
  message.body = u"keep";
  EXPECT_EQ(db->LoadMessage(u"s", u"m", message), 0);
  EXPECT_EQ(db->LoadMessageByRowId(u"s", 1, message), 0);
  EXPECT_EQ(message.body, u"keep");
  FileInfoRow file;
  file.file_name = u"keep";
  EXPECT_EQ(db->LoadFileInfoById(3, file), 0);
  EXPECT_EQ(file.file_name, u"keep");
  int64_t t = 99;
  EXPECT_EQ(db->LoadTimeValue(u"never", t), 0);
  EXPECT_EQ(t, 99);
  int a = 5, b = 6;
  EXPECT_EQ(db->LoadValuePair(a, b), 0);
  EXPECT_EQ(a + b, 11);
  int k = 1, v1 = 2, v2 = 3, v3 = 4, v4 = 5;
  EXPECT_EQ(db->LoadFiveValues(k, v1, v2, v3, v4), 0);
  EXPECT_EQ(k + v1 + v2 + v3 + v4, 15);
  HourMinuteRow from{1, 2}, to{3, 4};
  EXPECT_EQ(db->LoadNotificationSettingPair(from, to), 0);
  EXPECT_EQ(from, (HourMinuteRow{1, 2}));
  EXPECT_EQ(db->LoadAccountValue(u"nobody"), 0);
  Hux::Time refresh = Hux::Time::FromInternalValue(12);
  EXPECT_EQ(db->LoadGroupRefreshTime(u"g", refresh), 0);
  EXPECT_EQ(refresh.ToInternalValue(), 12);
}

TEST(MessengerDbAccountTest, FaultyDoubleFailsChosenOperationsOnly) {
  auto db = hux_test::FaultyMessengerDB::OpenInMemory();
  ASSERT_EQ(db->OpenAccount(Account(u"a@x"), nullptr), 1);
  db->Fail("OpenAccount");
  db->Fail("AddMessage");
  db->Fail("GetE2EStore");
  EXPECT_EQ(db->OpenAccount(Account(u"a@x"), nullptr), 0);
  MessageRow m;
  m.peer_jid = u"p";
  EXPECT_EQ(db->AddMessage(m), -1);
  EXPECT_EQ(db->GetE2EStore(), nullptr);
  EXPECT_EQ(db->AddSession(SessionRow{u"p"}), 1);
  std::vector<MessageRow> page;
  ASSERT_EQ(db->LoadMessagePage(u"p", page, 10, 0, 0), 1);
  EXPECT_TRUE(page.empty()) << "a refused add writes nothing";
  EXPECT_EQ(db->CallCount("AddMessage"), 1);

  db->Restore("AddMessage");
  EXPECT_GE(db->AddMessage(m), 0);
  db->FailAll();
  EXPECT_EQ(db->SaveStringValue(u"k", u"v"), 0);
  EXPECT_EQ(db->BeginTransaction(), 0);
  db->RestoreAll();
  EXPECT_EQ(db->SaveStringValue(u"k", u"v"), 1);
}

TEST(MessengerDbAccountTest, ClientDataIsHandedOutOnlyOnceInstalled) {
  ASSERT_EQ(Hux::GetKeluClientData(), nullptr);
  TempDir dir;
  SqliteKeluClientData data(dir.path());
  Hux::HostInstallKeluClientData(&data);
  ASSERT_EQ(Hux::GetKeluClientData(), &data);
  IMessengerDB* db = data.GetMessengerDB();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(data.OpenMessengerDB(u"t2", u"t3", u"a@x"), 1);
  ASSERT_EQ(db->OpenAccount(Account(u"a@x"), nullptr), 1);
  ASSERT_EQ(db->SaveStringValue(u"k", u"v"), 1);

  // Renaming moves a closed account's data, never onto another account or the open one.
  ASSERT_EQ(db->OpenAccount(Account(u"b@x"), nullptr), 1);
  EXPECT_EQ(data.RenameAccountJid(u"", u"b@x", u"c@x"), 0);
  EXPECT_EQ(data.RenameAccountJid(u"", u"a@x", u"b@x"), 0);
  EXPECT_EQ(data.RenameAccountJid(u"", u"a@x", u"c@x"), 1);
  ASSERT_EQ(db->OpenAccount(Account(u"c@x"), nullptr), 1);
  Hux::CStringW value;
  ASSERT_EQ(db->LoadStringValue(u"k", value), 1);
  EXPECT_EQ(value, u"v");
  Hux::HostInstallKeluClientData(nullptr);
}

}  // namespace

// A read of a chat's ids that fails part-way (here at a damaged page in the middle of its rows) tells nothing:
// ids past the damage are still looked up in the file, not taken as absent from what the failed read saw.
TEST(MessengerDbAccountTest, AFailedReadOfAChatsIdsRulesNoIdOut) {
  TempDir dir;
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  const fs::path file = db.open_folder() / SqliteMessengerDB::kFileName;
  auto idOf = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", i);
    return Hux::CStringW(std::u16string(text, text + 3) + std::u16string(60, u'-'));
  };
  ASSERT_NE(db.BeginTransaction(), 0);
  for (int i = 0; i < 400; ++i) {
    MessageRow m;
    m.peer_jid = u"bob@x";
    m.message_id = idOf(i);
    ASSERT_GE(db.AddMessage(m), 0);
  }
  ASSERT_EQ(db.EndTransaction(), 1);
  db.Close();
  FoldLogIn(file);  // every page back in the file
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);

  // The message table's root is an interior page; the child its middle cell points to is spoiled.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  int64_t root = 0;
  sqlite3_exec(
      raw, "SELECT rootpage FROM sqlite_schema WHERE name = 'message'",
      [](void* out, int, char** values, char**) {
        *static_cast<int64_t*>(out) = std::atoll(values[0]);
        return 0;
      },
      &root, nullptr);
  ASSERT_GT(root, 1);
  const std::string bytes = FileBytes(file);
  const auto page = [&](int64_t number) { return std::string_view(bytes).substr((number - 1) * 4096, 4096); };
  const std::string_view rootPage = page(root);
  ASSERT_EQ(rootPage[0], 0x05) << "the table has a single page";
  const auto u16 = [](std::string_view at, size_t offset) {
    return static_cast<unsigned>(static_cast<uint8_t>(at[offset])) << 8 | static_cast<uint8_t>(at[offset + 1]);
  };
  const unsigned cell = u16(rootPage, 12 + 2 * (u16(rootPage, 3) / 2));
  int64_t middle = 0;
  for (int k = 0; k < 4; ++k) middle = middle << 8 | static_cast<uint8_t>(rootPage[cell + k]);
  ASSERT_GT(middle, 1);
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>((middle - 1) * 4096));
    out << std::string(4096, '\xA5');
  }
  // Another connection's write makes the store's connection read its pages from the file again.
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE nudge(x)", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);

  MessageRow out;
  EXPECT_EQ(db.LoadMessage(u"bob@x", u"absent", out), 0);  // reads the chat's ids, and fails at the damage
  EXPECT_EQ(db.LoadMessage(u"bob@x", idOf(399), out), 1);
  EXPECT_EQ(db.LoadMessage(u"bob@x", idOf(0), out), 1);
}

// A web id's download row: the newest stored one, or, with none stored, a row of id -1 that holds only the web
// id (the caller makes a new info of it). Only a read that fails answers 0, and leaves the out row as it was.
TEST(MessengerDbAccountTest, ADownloadRowIsTheNewestStoredOrAnUnstoredOneAndOnlyAFailedReadAnswers0) {
  TempDir dir;
  SqliteMessengerDB db(dir.path());
  ASSERT_EQ(db.OpenAccount(Account(u"a@x"), nullptr), 1);
  FileDownloadRow older{-1, u"/old.png", {}, 0, 1, 13, 3, u"w1"};
  FileDownloadRow newer{-1, u"/new.png", u"/new-preview.png", 1, 1, 4, 25, u"w1"};
  ASSERT_EQ(db.AddFileDownloadRow(older, &older.row_id), 1);
  ASSERT_EQ(db.AddFileDownloadRow(newer, &newer.row_id), 1);
  FileDownloadRow unstored;
  unstored.web_file_id = u"w2";
  // Every field differs from both answers, so a field left over shows.
  const FileDownloadRow stale{77, u"/stale", u"/stale-preview", 1, 1, 9, 9, u"stale"};

  struct Case {
    const char* what;
    const char16_t* webId;
    const FileDownloadRow& expected;
  };
  for (const Case& c : {Case{"stored", u"w1", newer}, Case{"none stored", u"w2", unstored}}) {
    SCOPED_TRACE(c.what);
    FileDownloadRow out = stale;
    ASSERT_EQ(db.LoadFileDownloadInfo(c.webId, out), 1);
    EXPECT_EQ(out, c.expected);
  }

  // Another connection makes every read of the table fail on the store's connection.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((db.open_folder() / SqliteMessengerDB::kFileName).c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "DROP TABLE file_download;"
                         "CREATE VIEW file_download AS SELECT 1 AS id, '' AS local_path, '' AS preview_path, "
                         "0 AS preview_downloaded, 0 AS downloaded, 0 AS transfer_state, 0 AS transferred, "
                         "abs(-9223372036854775808) AS web_file_id",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_close(raw);
  for (const char16_t* webId : {u"w1", u"w2"}) {
    FileDownloadRow out = stale;
    EXPECT_EQ(db.LoadFileDownloadInfo(webId, out), 0);
    EXPECT_EQ(out, stale);
  }
}

// A whole table (its key column first) as a dump in row order, with each other value's stored type.
std::string TableDump(const fs::path& file, const std::string& table, const std::string& key) {
  sqlite3* raw = nullptr;
  std::string dump;
  EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  const std::string select = "SELECT rowid, hex(" + key + "), * FROM " + table + " ORDER BY rowid";
  EXPECT_EQ(sqlite3_prepare_v2(raw, select.c_str(), -1, &st, nullptr), SQLITE_OK);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    dump +=
        std::to_string(sqlite3_column_int64(st, 0)) + " " + reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    for (int c = 3; c < sqlite3_column_count(st); ++c)
      dump += " " + std::to_string(sqlite3_column_type(st, c)) + ":" + std::to_string(sqlite3_column_int64(st, c));
    dump += "\n";
  }
  sqlite3_finalize(st);
  sqlite3_close(raw);
  return dump;
}

std::string ContactWeightDump(const fs::path& file) { return TableDump(file, "contact_weight", "jid"); }

namespace {

// A table of contact counts in a file of the same layout, each save made by one insert-or-update statement.
struct ContactWeightReference {
  ContactWeightReference() {
    {
      SqliteMessengerDB schema(dir.path());
      EXPECT_EQ(schema.OpenAccount(Account(u"me@x"), nullptr), 1);
      file = schema.open_folder() / SqliteMessengerDB::kFileName;
    }
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO contact_weight VALUES(?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(jid) DO UPDATE "
                                 "SET f1=excluded.f1, f2=excluded.f2, f3=excluded.f3, f4=excluded.f4, f5=excluded.f5, "
                                 "f6=excluded.f6, f7=excluded.f7, f8=excluded.f8, f9=excluded.f9, f10=excluded.f10, "
                                 "f11=excluded.f11",
                                 -1, &upsert, nullptr),
              SQLITE_OK);
  }
  ~ContactWeightReference() {
    sqlite3_finalize(upsert);
    sqlite3_close(db);
  }
  void Save(const Hux::CStringW& jid, const ContactWeightRecord& record) {
    sqlite3_bind_blob(upsert, 1, jid.c_str(), jid.GetLength() * 2, SQLITE_TRANSIENT);
    for (int k = 0; k < 11; ++k) sqlite3_bind_int64(upsert, k + 2, record.fields[k]);
    EXPECT_EQ(sqlite3_step(upsert), SQLITE_DONE);
    sqlite3_reset(upsert);
  }

  TempDir dir;
  fs::path file;
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
};

}  // namespace

// A contact's counts are written by the statement the caller's guess picks (an insert for a contact it thinks new,
// else an update), and the other only when the first changed no row: after every save the table is what the single
// insert-or-update statement left, for a new contact (whether or not the caller knew it was new), an existing one
// (also when the caller thought it new) with each count changed in turn, an unchanged save, the largest count, and
// jids that differ only in case or hold quotes and a NUL.
TEST(MessengerDbAccountTest, ContactCountsAreStoredAsAnInsertOrUpdateLeavesThem) {
  TempDir ours_dir;
  SqliteMessengerDB ours(ours_dir.path());
  ASSERT_EQ(ours.OpenAccount(Account(u"me@x"), nullptr), 1);
  ContactWeightReference reference;
  struct Save {
    const char* what;
    Hux::CStringW jid;
    int isNew;
    ContactWeightRecord record;
  };
  const auto counts = [](std::initializer_list<uint32_t> values) {
    ContactWeightRecord r;
    std::copy(values.begin(), values.end(), r.fields);
    return r;
  };
  std::vector<Save> saves = {
      {"new contact", u"ann@x", 1, counts({0, 1, 0, 0, 0, 1})},
      {"new contact the caller thought known", u"bob@x", 0, counts({0, 0, 1, 2, 0, 0, 3})},
      {"existing contact the caller thought new", u"ann@x", 1, counts({0, 1, 0, 0, 0, 2})},
      {"same counts again", u"ann@x", 0, counts({0, 1, 0, 0, 0, 2})},
      {"largest count", u"bob@x", 0, counts({UINT32_MAX, 0, 1, 2, 0, 0, 3, 0, 0, 0, UINT32_MAX})},
      {"jid differing in case", u"Ann@x", 1, counts({0, 0, 0, 0, 7})},
      {"hostile jid", Hux::CStringW(std::u16string(u"q'\";--\0z@x", 10)), 1, counts({1, 1, 1})},
  };
  for (int place = 0; place < 11; ++place) {
    ContactWeightRecord r = saves[2].record;
    r.fields[place] += 10 + place;
    saves.push_back({"each count in turn", u"ann@x", 0, r});
  }
  for (const Save& save : saves) {
    SCOPED_TRACE(save.what);
    ASSERT_EQ(ours.SaveContactRecord(save.jid, save.record, save.isNew), 1);
    reference.Save(save.jid, save.record);
    ASSERT_EQ(ContactWeightDump(ours.open_folder() / SqliteMessengerDB::kFileName), ContactWeightDump(reference.file));
  }
  std::map<Hux::CStringW, ContactWeightRecord> loaded;
  ASSERT_EQ(ours.LoadContactWeights(loaded), 1);
  EXPECT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[u"bob@x"].fields[10], UINT32_MAX);
}

// A batch is saved in statements of many rows: the table is what one insert-or-update per record, in the batch's
// order, leaves, over statements of 32 and of 8 rows and single ones, for contacts stored before (also when the batch
// thinks them new), new ones, a jid given twice (its last counts stay) and one with quotes and a NUL. A record with an
// empty jid is the one not stored, and the records beside it still are.
TEST(MessengerDbAccountTest, ABatchOfContactCountsIsStoredAsOneInsertOrUpdateEachLeavesThem) {
  TempDir ours_dir;
  SqliteMessengerDB ours(ours_dir.path());
  ASSERT_EQ(ours.OpenAccount(Account(u"me@x"), nullptr), 1);
  ContactWeightReference reference;
  const auto jidOf = [](int i) { return Hux::CStringW(u"c") + Hux::IntToStringW(i) + u"@x"; };
  for (int i = 0; i < 50; i += 2) {
    ContactWeightRecord before;
    before.fields[0] = 1000 + i;
    ASSERT_EQ(ours.SaveContactRecord(jidOf(i), before, 1), 1);
    reference.Save(jidOf(i), before);
  }
  std::vector<Hux::CStringW> jids;
  std::vector<ContactWeightRecord> records;
  for (int i = 0; i < 75; ++i) {
    jids.push_back(i == 40 ? Hux::CStringW(std::u16string(u"q'\";--\0z@x", 10)) : jidOf(i == 60 ? 3 : i));
    ContactWeightRecord record;
    for (int k = 0; k < 11; ++k) record.fields[k] = static_cast<uint32_t>(i * 11 + k);
    record.fields[10] = i == 70 ? UINT32_MAX : record.fields[10];
    records.push_back(record);
  }
  std::vector<ContactRecordSave> saves;
  for (size_t i = 0; i < jids.size(); ++i) saves.push_back({&jids[i], &records[i], static_cast<int>(i % 3 == 0)});
  ASSERT_EQ(ours.SaveContactRecords(saves), 0u);
  for (size_t i = 0; i < jids.size(); ++i) reference.Save(jids[i], records[i]);
  EXPECT_EQ(ContactWeightDump(ours.open_folder() / SqliteMessengerDB::kFileName), ContactWeightDump(reference.file));

  // An empty jid among the first 32 records: those are saved one at a time, and only it is not stored.
  const Hux::CStringW empty;
  for (ContactWeightRecord& record : records) record.fields[1] += 1;
  saves[5].jid = &empty;
  ASSERT_EQ(ours.SaveContactRecords(saves), 1u);
  for (size_t i = 0; i < jids.size(); ++i)
    if (i != 5) reference.Save(jids[i], records[i]);
  EXPECT_EQ(ContactWeightDump(ours.open_folder() / SqliteMessengerDB::kFileName), ContactWeightDump(reference.file));
}

// Session rows written together are what the same rows written one at a time leave, row ids included: over statements
// of 32 and of 8 rows and single ones, for chats stored before and new ones. A row with an empty id is the one not
// written, and the rows beside it still are.
TEST(MessengerDbAccountTest, SessionRowsWrittenTogetherAreAsWrittenOneAtATime) {
  TempDir ours_dir, reference_dir;
  SqliteMessengerDB ours(ours_dir.path());
  SqliteMessengerDB reference(reference_dir.path());
  std::vector<SessionRow> rows;
  for (int i = 0; i < 75; ++i) {
    SessionRow row;
    row.session_id = Hux::CStringW(u"s") + Hux::IntToStringW(i) + u"@x";
    row.is_group = i % 2;
    row.last_message_time = 1000 + i;
    row.last_message_row_id = i * 3;
    row.unread_count = i % 7;
    row.read_marker = 50 + i;
    rows.push_back(row);
  }
  for (SqliteMessengerDB* db : {&ours, &reference}) {
    ASSERT_EQ(db->OpenAccount(Account(u"me@x"), nullptr), 1);
    for (int i = 0; i < 75; i += 3) ASSERT_EQ(db->UpdateSession(rows[i]), 1);
  }
  const auto dump = [](SqliteMessengerDB& db) {
    return TableDump(db.open_folder() / SqliteMessengerDB::kFileName, "session", "id");
  };
  for (SessionRow& row : rows) row.unread_count += 1;
  rows[40].session_id = Hux::CStringW();
  EXPECT_EQ(ours.UpdateSessions(rows), 1u);
  for (const SessionRow& row : rows) reference.UpdateSession(row);
  EXPECT_EQ(dump(ours), dump(reference));
  std::vector<SessionRow> loaded;
  ASSERT_EQ(ours.LoadSessions(loaded), 1);
  EXPECT_EQ(loaded.size(), 74u);
}
