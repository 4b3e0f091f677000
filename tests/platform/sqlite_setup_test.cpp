// A store's connection takes page-cache memory for the pages it reads, not twenty pages at once: the start
// opens the main database and reads a handful of pages, and every page it touches first costs a fault.

#include "hux/sqlite_setup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "hux/main_db.h"
#include "scoped_data_dir.h"

namespace {

int64_t SqliteMemoryInUse() {
  sqlite3_int64 current = 0, highest = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 0);
  return current;
}

// True once SQLite has started in this process (it then refuses process-wide settings).
bool SqliteStarted() { return sqlite3_config(SQLITE_CONFIG_LOG, nullptr, nullptr) == SQLITE_MISUSE; }

TEST(SqliteSetupTest, OpeningASmallStoreTakesOnlyThePagesItReads) {
  if (SqliteStarted()) GTEST_SKIP() << "an earlier test of this process started SQLite";
  hux_test::ScopedDataDir dir;
  const std::string file = dir.File("small.db");
  {
    std::unique_ptr<Hux::MainDB> db = Hux::MainDB::OpenFile(file);
    ASSERT_TRUE(db && db->Exec("CREATE TABLE t(v)") && db->Exec("INSERT INTO t VALUES(1)"));
  }
  const int64_t before = SqliteMemoryInUse();
  std::unique_ptr<Hux::MainDB> db = Hux::MainDB::OpenFile(file);
  ASSERT_TRUE(db);
  auto read = db->Prepare("SELECT v FROM t");
  ASSERT_TRUE(read && read->Step() == Hux::MainDBStatement::kRow);
  // The open, its settings and one read: about 25 KiB; SQLite's default first allocation alone is over 80.
  EXPECT_LT(SqliteMemoryInUse() - before, 48 * 1024);
  // A second call changes nothing, and the store still works.
  Hux::SetUpSqliteOnce();
  EXPECT_TRUE(db->Run("INSERT INTO t VALUES(?)", {int64_t{2}}));
}

}  // namespace
