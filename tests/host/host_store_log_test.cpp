// The main database's log, which opening it reads whole, is folded into the file once the start is done: the
// next start reads no log left by the runs before.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "host_run.h"

namespace {

namespace fs = std::filesystem;
using host_test::HostRun;
using host_test::RunHost;
using host_test::ScratchFolder;

uintmax_t SizeOrZero(const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

TEST(HostStoreLogTest, TheStartFoldsTheMainDatabasesLogIntoItsFile) {
  ScratchFolder data;
  const HostRun made = RunHost("quit\n", "", data.path());
  ASSERT_TRUE(WIFEXITED(made.status) && WEXITSTATUS(made.status) == 0) << made.out;
  const fs::path file = fs::path(data.path()) / "main.db";
  const fs::path log = file.string() + "-wal";
  // A row only in the log, as a run that closed without folding it leaves it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE left_in_log(v); INSERT INTO left_in_log VALUES('kept')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  ASSERT_GT(SizeOrZero(log), 0u);

  const HostRun run = RunHost("quit\n", "", data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(SizeOrZero(log), 0u);
  // Read from the file itself, with no log beside it.
  std::error_code ec;
  fs::remove(log, ec);
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT v FROM left_in_log", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "kept");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
