// A store closed at the end of a run leaves every committed transaction on disk, with one sync of a short log and
// no folding of the log into the file (an empty log goes, unsynced); and a plain SQLite connection (an earlier
// build) reads what it wrote.

#include "hux/sqlite_close.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "hux/main_db.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "platform/testing/sync_watch_vfs.h"
#include "scoped_data_dir.h"

namespace sqlite_close_test {
namespace {

namespace fs = std::filesystem;

// What one plain connection reads with the statement (its first column), or "" when it cannot.
std::string PlainRead(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      value = text ? text : "";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

// One store of each kind: `writeAndClose` writes a row in a new store under the folder, calls `afterWrite`,
// closes the store and answers its database file; `read` is what a plain connection asks for the row.
struct Store {
  const char* name;
  std::function<fs::path(const fs::path& folder, const std::function<void()>& afterWrite)> writeAndClose;
  const char* read;
};

std::vector<Store> Stores() {
  return {
      {"main_db",
       [](const fs::path& folder, const std::function<void()>& afterWrite) {
         const fs::path file = folder / "main.db";
         std::unique_ptr<Hux::MainDB> db = Hux::MainDB::OpenFile(file.string());
         EXPECT_TRUE(db && db->Exec("CREATE TABLE t(v)") && db->Exec("INSERT INTO t VALUES('last words')"));
         afterWrite();
         db.reset();
         return file;
       },
       "SELECT v FROM t"},
      {"messenger_db",
       [](const fs::path& folder, const std::function<void()>& afterWrite) {
         SqliteMessengerDB db(folder);
         MessengerAccountInfo account(0);
         account.SetLoginAndJid(u"user@example.com", u"me@x");
         EXPECT_EQ(db.OpenAccount(account, nullptr), 1);
         MessageRow m;
         m.peer_jid = u"bob@x";
         m.body = u"last words";
         EXPECT_GE(db.AddMessage(m), 0);
         const fs::path file = db.open_folder() / SqliteMessengerDB::kFileName;
         afterWrite();
         db.Close();
         return file;
       },
       "SELECT count(*) FROM message"},
  };
}

TEST(SqliteCloseTest, ClosingSyncsTheLogOnceAndLeavesNothingUnsynced) {
  for (const Store& store : Stores()) {
    SCOPED_TRACE(store.name);
    hux_test::ScopedDataDir folder;
    fs::path file;
    {
      hux_test::SyncWatchVfs watch;
      ASSERT_TRUE(watch.installed());
      file = store.writeAndClose(folder.path(), [&] { watch.ResetCounts(); });
      const auto counts = watch.Counts();
      const std::string log = file.string() + "-wal";
      ASSERT_TRUE(counts.count(log)) << "no log written";
      // The last commit is only in the log: a power loss right after the close must not take it.
      for (const auto& [name, c] : counts) EXPECT_FALSE(c.unsynced) << name << " has writes after its last sync";
      EXPECT_EQ(counts.at(log).syncs, 1);
      // Nothing folded into the file at the close.
      if (counts.count(file.string())) {
        EXPECT_EQ(counts.at(file.string()).writes, 0);
        EXPECT_EQ(counts.at(file.string()).syncs, 0);
      }
    }
    // The log kept beside the file is read by a plain connection, as an earlier build opens it.
    const std::string read = PlainRead(file, store.read);
    EXPECT_TRUE(read == "last words" || read == "1") << read;
  }
}

// A log past the bound is folded into the file at the close, so the next open does not read it frame by frame;
// a store that forbade writing to its file (an unproven one) keeps even a long log beside it.
TEST(SqliteCloseTest, ALongLogIsFoldedInUnlessTheStoreForbidsIt) {
  for (const bool forbidden : {false, true}) {
    SCOPED_TRACE(forbidden ? "folding forbidden" : "folding allowed");
    hux_test::ScopedDataDir folder;
    const fs::path file = fs::path(folder.path()) / "long.db";
    const std::string log = file.string() + "-wal";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // No checkpoint of SQLite's own: the whole write stays in the log.
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE t(v); INSERT INTO t VALUES(zeroblob(1500000))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_GT(static_cast<long long>(fs::file_size(log)), Hux::kLogKeptAtCloseBytes);
    if (forbidden) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_TRUE(Hux::CloseSqliteSyncingLog(db));
    const long long logLeft = fs::exists(log) ? static_cast<long long>(fs::file_size(log)) : 0;
    if (forbidden) {
      EXPECT_GT(logLeft, Hux::kLogKeptAtCloseBytes);
      EXPECT_LT(fs::file_size(file), 100000u);
    } else {
      EXPECT_EQ(logLeft, 0);
      EXPECT_GT(fs::file_size(file), 1500000u);
    }
    EXPECT_EQ(PlainRead(file, "SELECT length(v) FROM t"), "1500000");
  }
}

// An empty log (emptied by a checkpoint, or made by a connection that only read) holds nothing to make durable:
// the close syncs nothing and leaves no log or index beside the file, which reads as before.
TEST(SqliteCloseTest, AnEmptyLogGoesWithoutASync) {
  struct Case {
    const char* use;
    const char* rows;
  };
  for (const Case& c : {Case{"INSERT INTO t VALUES('more'); PRAGMA wal_checkpoint(TRUNCATE)", "2"},
                        Case{"SELECT count(*) FROM t", "1"}}) {
    SCOPED_TRACE(c.use);
    hux_test::ScopedDataDir folder;
    const fs::path file = fs::path(folder.path()) / "empty-log.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(v); INSERT INTO t VALUES('kept')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    {
      hux_test::SyncWatchVfs watch;
      ASSERT_TRUE(watch.installed());
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, c.use, nullptr, nullptr, nullptr), SQLITE_OK);
      ASSERT_EQ(fs::file_size(file.string() + "-wal"), 0u);
      watch.ResetCounts();
      EXPECT_TRUE(Hux::CloseSqliteSyncingLog(db));
      for (const auto& [name, counts] : watch.Counts()) EXPECT_EQ(counts.syncs, 0) << name;
    }
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    EXPECT_FALSE(fs::exists(file.string() + "-shm"));
    EXPECT_EQ(PlainRead(file, "SELECT count(*) FROM t"), c.rows);
  }
}

// A connection that is not in WAL mode, or has no file, closes as SQLite closes it.
TEST(SqliteCloseTest, OtherConnectionsCloseAsBefore) {
  EXPECT_TRUE(Hux::CloseSqliteSyncingLog(nullptr));
  sqlite3* memory = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &memory), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(memory, "CREATE TABLE t(v); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(Hux::CloseSqliteSyncingLog(memory));

  hux_test::ScopedDataDir folder;
  const fs::path file = fs::path(folder.path()) / "rollback.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(v); INSERT INTO t VALUES('kept')", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(Hux::CloseSqliteSyncingLog(db));
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));
  EXPECT_EQ(PlainRead(file, "SELECT v FROM t"), "kept");
}

}  // namespace
}  // namespace sqlite_close_test
