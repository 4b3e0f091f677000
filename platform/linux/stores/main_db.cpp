#include "hux/main_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "hux/data_dir.h"
#include "hux/sqlite_close.h"
#include "hux/sqlite_setup.h"

namespace Hux {
namespace {

constexpr int kBusyTimeoutMs = 5000;
std::atomic<MainDB*> g_mainDb{nullptr};

// Creates the file 0600 before SQLite sees it, and tightens one left readable by others: it
// holds the stores of every module.
bool PrepareFile(const std::string& path) {
  // Without O_TRUNC an existing database is opened untouched, and O_NOFOLLOW makes a symlink at
  // the path fail.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return false;
  struct stat st {};
  // Mode 0644 & 077 gives 044, so fchmod runs; 0600 gives 0 and skips it. Anything but a regular
  // file is refused.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!(st.st_mode & 077) || fchmod(fd, kPrivateFileMode) == 0);
  ::close(fd);
  return ok;
}

}  // namespace

MainDBStatement::MainDBStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
MainDBStatement::~MainDBStatement() { sqlite3_finalize(stmt_); }

bool MainDBStatement::BindNull(int index) { return sqlite3_bind_null(stmt_, index) == SQLITE_OK; }

bool MainDBStatement::BindInt64(int index, int64_t value) {
  return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

// SQLite wants the length in bytes: two UTF-16 units give 4. SQLITE_TRANSIENT makes it copy the
// text, so value may go away before Step.
bool MainDBStatement::BindText(int index, const CStringW& value) {
  return sqlite3_bind_text16(stmt_, index, value.c_str(), static_cast<int>(value.str().size() * sizeof(char16_t)),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool MainDBStatement::BindTextA(int index, std::string_view value) {
  return sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool MainDBStatement::BindBlob(int index, const void* data, size_t size) {
  // A zero-length blob must stay a blob, not NULL.
  if (size == 0) return sqlite3_bind_zeroblob(stmt_, index, 0) == SQLITE_OK;
  return sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool MainDBStatement::Bind(int index, const SqlValue& value) {
  struct Visitor {
    MainDBStatement* s;
    int i;
    bool operator()(std::nullptr_t) const { return s->BindNull(i); }
    bool operator()(int64_t v) const { return s->BindInt64(i, v); }
    bool operator()(const CStringW& v) const { return s->BindText(i, v); }
    bool operator()(const std::string& v) const { return s->BindTextA(i, v); }
    bool operator()(const SqlBlob& v) const { return s->BindBlob(i, v.data(), v.size()); }
  };
  return std::visit(Visitor{this, index}, value);
}

bool MainDBStatement::BindAll(std::initializer_list<SqlValue> values) {
  int i = 1;
  for (const auto& v : values) {
    if (!Bind(i++, v)) return false;
  }
  return true;
}

MainDBStatement::StepResult MainDBStatement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return kRow;
  if (rc == SQLITE_DONE) return kDone;
  return kError;
}

bool MainDBStatement::Run() {
  StepResult r;
  while ((r = Step()) == kRow) {
  }
  return r == kDone;
}

// sqlite3_reset keeps the bound values; a rerun need only bind what changes.
void MainDBStatement::Reset() { sqlite3_reset(stmt_); }

int MainDBStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }

bool MainDBStatement::ColumnIsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t MainDBStatement::ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

// The text call comes first because it may convert the value to UTF-16, and the byte count must be
// that of the converted form. NULL and empty text both come back empty; ColumnIsNull tells them
// apart.
CStringW MainDBStatement::ColumnText(int column) const {
  const void* p = sqlite3_column_text16(stmt_, column);
  int bytes = sqlite3_column_bytes16(stmt_, column);
  if (!p || bytes <= 0) return {};
  return CStringW(std::u16string(static_cast<const char16_t*>(p), static_cast<size_t>(bytes) / sizeof(char16_t)));
}

std::string MainDBStatement::ColumnTextA(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int bytes = sqlite3_column_bytes(stmt_, column);
  if (!p || bytes <= 0) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(bytes));
}

SqlBlob MainDBStatement::ColumnBlob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int bytes = sqlite3_column_bytes(stmt_, column);
  if (!p || bytes <= 0) return {};
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return SqlBlob(b, b + bytes);
}

MainDB::MainDB(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

MainDB::~MainDB() {
  // A transaction still open is dropped, not committed.
  if (began_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  // Clears the global pointer only if it still names this object; a database installed later
  // stays. The exchange may overwrite its first argument, hence the local copy.
  MainDB* self = this;
  g_mainDb.compare_exchange_strong(self, nullptr);
  CloseSqliteSyncingLog(db_);
}

std::unique_ptr<MainDB> MainDB::OpenFile(const std::string& utf8Path) {
  if (utf8Path.empty() || !PrepareFile(utf8Path)) return nullptr;
  SetUpSqliteOnce();
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(utf8Path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  // From here main owns db, so an early return closes it.
  std::unique_ptr<MainDB> main(new MainDB(db, utf8Path));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The encoding only takes effect on a new file; WAL keeps readers of other modules unblocked.
  if (!main->Exec("PRAGMA encoding='UTF-16le'") || !main->Exec("PRAGMA journal_mode=WAL") ||
      !main->Exec("PRAGMA synchronous=NORMAL") || !main->Exec("PRAGMA foreign_keys=ON"))
    return nullptr;
  return main;
}

std::unique_ptr<MainDB> MainDB::OpenDefault() {
  std::string data = GetDataDirectoryUtf8();
  if (data.empty()) return nullptr;
  return OpenFile(data + "/main.db");
}

std::unique_ptr<MainDB> MainDB::OpenInMemory() {
  SetUpSqliteOnce();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  std::unique_ptr<MainDB> main(new MainDB(db, ":memory:"));
  main->Exec("PRAGMA encoding='UTF-16le'");
  return main;
}

bool MainDB::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::unique_ptr<MainDBStatement> MainDB::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  // SQL that holds only blanks or a comment succeeds with no statement; it counts as failure here.
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return std::make_unique<MainDBStatement>(stmt);
}

bool MainDB::Run(const char* sql, std::initializer_list<SqlValue> values) {
  auto stmt = Prepare(sql);
  return stmt && stmt->BindAll(values) && stmt->Run();
}

int64_t MainDB::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int MainDB::Changes() const { return sqlite3_changes(db_); }

bool MainDB::FoldLogIn() {
  // The connection's own lock is held throughout: no other thread's statement runs without the usual wait.
  sqlite3_mutex* hold = sqlite3_db_mutex(db_);
  sqlite3_mutex_enter(hold);
  // With no wait allowed, a checkpoint blocked by another reader or writer returns busy at once
  // instead of stalling the caller; the usual timeout is restored before the lock is released.
  sqlite3_busy_timeout(db_, 0);
  const int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_mutex_leave(hold);
  return rc == SQLITE_OK;
}

void MainDB::BeginTransaction() {
  // Two nested blocks take the depth through 0, 1, 2, 1, 0: BEGIN IMMEDIATE runs at the first step
  // and COMMIT at the last. IMMEDIATE takes the write lock up front rather than at the first
  // write.
  if (depth_++ == 0) began_ = Exec("BEGIN IMMEDIATE");
}

bool MainDB::EndTransaction() {
  if (depth_ == 0) return false;
  // An inner end commits nothing yet; its true says nothing about the final commit.
  if (--depth_ > 0) return true;
  if (!began_) return false;
  began_ = false;
  if (Exec("COMMIT")) {
    ++commits_;
    return true;
  }
  // The message is read before ROLLBACK, which would replace it.
  std::fprintf(stderr, "hux: main.db commit failed: %s\n", sqlite3_errmsg(db_));
  Exec("ROLLBACK");
  return false;
}

MainDB* GetMainDB() { return g_mainDb.load(); }
void HostInstallMainDB(MainDB* db) { g_mainDb.store(db); }

CKeluMainDBTransactionBlock::CKeluMainDBTransactionBlock(MainDB* db) : db_(db ? db : GetMainDB()) {
  if (db_) db_->BeginTransaction();
}

// Leaving the scope by any route, an early return included, goes to EndTransaction, so work done
// so far is not rolled back on purpose.
CKeluMainDBTransactionBlock::~CKeluMainDBTransactionBlock() {
  if (db_) db_->EndTransaction();
}

}  // namespace Hux
