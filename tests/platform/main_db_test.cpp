/*
 * Exercises the main database through two connections to the same file: one writes, and the other
 * observes what has really been committed. The fixture installs the writing connection for the
 * process, which is how transaction blocks find it without being handed a database. The tests then
 * cover nested transactions, exact storage of bound values, folding the write-ahead log into the
 * file, and the file's permissions.
 */
#include "hux/main_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "scoped_data_dir.h"

namespace {

// Gives -1 when the query cannot be prepared or yields no row, so a failure is not mistaken for an
// empty table.
int64_t CountRows(Hux::MainDB& db) {
  auto stmt = db.Prepare("SELECT COUNT(*) FROM t");
  if (!stmt || stmt->Step() != Hux::MainDBStatement::kRow) return -1;
  return stmt->ColumnInt64(0);
}

class MainDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Hux::MainDB::OpenDefault();
    ASSERT_TRUE(db_);
    ASSERT_TRUE(db_->Exec("CREATE TABLE t(v)"));
    // A second connection sees only what was committed.
    observer_ = Hux::MainDB::OpenDefault();
    ASSERT_TRUE(observer_);
    Hux::HostInstallMainDB(db_.get());
  }
  // Runs before the members are destroyed, so the installed pointer is cleared while the database
  // still exists.
  void TearDown() override { Hux::HostInstallMainDB(nullptr); }

  // Declared first so that it is set up before SetUp opens the default database and is destroyed
  // last, after both connections have closed.
  hux_test::ScopedDataDir dir_;
  std::unique_ptr<Hux::MainDB> db_;
  std::unique_ptr<Hux::MainDB> observer_;
};

// The depth goes 1, 2, 1, 0. Leaving the inner block commits nothing, so the observer counts 0
// rows until the outer block ends and both inserts appear in one commit.
TEST_F(MainDBTest, NestedBlocksCommitOnlyAtTheOutermost) {
  {
    Hux::CKeluMainDBTransactionBlock outer(0);
    ASSERT_TRUE(db_->Run("INSERT INTO t VALUES(?1)", {int64_t{1}}));
    {
      Hux::CKeluMainDBTransactionBlock inner(0);
      ASSERT_TRUE(db_->Run("INSERT INTO t VALUES(?1)", {int64_t{2}}));
      EXPECT_EQ(db_->TransactionDepth(), 2);
    }
    EXPECT_EQ(db_->TransactionDepth(), 1);
    EXPECT_EQ(CountRows(*observer_), 0);
  }
  EXPECT_EQ(db_->TransactionDepth(), 0);
  EXPECT_EQ(db_->CommitCount(), 1);
  EXPECT_EQ(CountRows(*observer_), 2);
}

TEST_F(MainDBTest, BlockWithoutAnInstalledDatabaseDoesNothing) {
  Hux::HostInstallMainDB(nullptr);
  { Hux::CKeluMainDBTransactionBlock block(0); }
  EXPECT_EQ(db_->TransactionDepth(), 0);
}

TEST_F(MainDBTest, FileIsPrivateAndValuesRoundTripAsBound) {
  struct stat st {};
  ASSERT_EQ(stat(dir_.File("main.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(db_->Exec("CREATE TABLE v(a, b, c, d)"));
  // The values are ones that careless handling would damage: quotes, an unpaired surrogate, a zero
  // byte inside a text and a blob that starts with zero.
  Hux::SqlBlob blob{0, 1, 2, 0xFF};
  ASSERT_TRUE(db_->Run("INSERT INTO v VALUES(?1, ?2, ?3, ?4)",
                       {Hux::CStringW(u"it's \"quoted\" \xD83D"), std::string("a\0b", 3), blob, nullptr}));
  auto stmt = db_->Prepare("SELECT a, b, c, d FROM v");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->Step(), Hux::MainDBStatement::kRow);
  EXPECT_EQ(stmt->ColumnText(0), Hux::CStringW(u"it's \"quoted\" \xD83D"));
  EXPECT_EQ(stmt->ColumnTextA(1), std::string("a\0b", 3));
  EXPECT_EQ(stmt->ColumnBlob(2), blob);
  EXPECT_TRUE(stmt->ColumnIsNull(3));
  EXPECT_EQ(db_->Prepare("SELEC nonsense"), nullptr);
}

// Folding empties the log into the file; it never waits: inside a transaction, or while another connection
// reads, it answers false at once and the log stays, whole, for a later fold.
TEST_F(MainDBTest, FoldingEmptiesTheLogWithoutWaitingForOthers) {
  const std::string log = dir_.File("main.db") + "-wal";
  // A missing log counts as 0 bytes, so the checks hold whether folding truncates the file or
  // removes it.
  auto logBytes = [&] {
    struct stat st {};
    return stat(log.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : int64_t{0};
  };
  ASSERT_TRUE(db_->Run("INSERT INTO t VALUES(?1)", {int64_t{1}}));
  ASSERT_GT(logBytes(), 0);
  {
    Hux::CKeluMainDBTransactionBlock block(0);
    EXPECT_FALSE(db_->FoldLogIn());
  }
  {
    // Stopping at the first row leaves the statement unfinished, which keeps the observer's read
    // open until the end of this scope.
    auto reading = observer_->Prepare("SELECT v FROM t");
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->Step(), Hux::MainDBStatement::kRow);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(db_->FoldLogIn());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_GT(logBytes(), 0);
  }
  EXPECT_TRUE(db_->FoldLogIn());
  EXPECT_EQ(logBytes(), 0);
  EXPECT_EQ(CountRows(*observer_), 1);
  // Writes go on after a fold.
  ASSERT_TRUE(db_->Run("INSERT INTO t VALUES(?1)", {int64_t{2}}));
  EXPECT_EQ(CountRows(*observer_), 2);
}

TEST(MainDBFileTest, AFileLeftReadableByOthersIsTightened) {
  hux_test::ScopedDataDir dir;
  { auto db = Hux::MainDB::OpenDefault(); }
  // Widens the mode on purpose; the next open must bring it back to 0600.
  ASSERT_EQ(chmod(dir.File("main.db").c_str(), 0644), 0);
  auto db = Hux::MainDB::OpenDefault();
  ASSERT_TRUE(db);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("main.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
