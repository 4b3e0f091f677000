#pragma once
// The shared main database: one SQLite file <data>/main.db (0600, WAL) holding the tables of
// every host store, so one transaction can bracket writes to several of them.
//
// Stores create their own tables with Exec and reach their rows only through prepared
// statements with bound values. Main thread only.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Hux {

// A value bound to a statement: NULL, an integer, a wide text, an 8-bit text, a blob.
using SqlBlob = std::vector<uint8_t>;
using SqlValue = std::variant<std::nullptr_t, int64_t, CStringW, std::string, SqlBlob>;

class HUX_API MainDBStatement {
 public:
  enum StepResult { kRow, kDone, kError };

  explicit MainDBStatement(sqlite3_stmt* stmt);
  ~MainDBStatement();
  MainDBStatement(const MainDBStatement&) = delete;
  MainDBStatement& operator=(const MainDBStatement&) = delete;

  // Parameters count from 1. Each answers false when SQLite refuses the value.
  bool BindNull(int index);
  bool BindInt64(int index, int64_t value);
  bool BindText(int index, const CStringW& value);
  bool BindTextA(int index, std::string_view value);
  bool BindBlob(int index, const void* data, size_t size);
  bool Bind(int index, const SqlValue& value);
  bool BindAll(std::initializer_list<SqlValue> values);  // from parameter 1 on

  StepResult Step();
  // Runs to the end; true when no step failed.
  bool Run();
  void Reset();  // keeps the bindings

  // Columns count from 0.
  int ColumnCount() const;
  bool ColumnIsNull(int column) const;
  int64_t ColumnInt64(int column) const;
  CStringW ColumnText(int column) const;
  std::string ColumnTextA(int column) const;
  SqlBlob ColumnBlob(int column) const;

 private:
  sqlite3_stmt* stmt_;
};

class HUX_API MainDB {
 public:
  // Opens or creates the file (0600, UTF-16 text, WAL); null when it cannot be opened.
  static std::unique_ptr<MainDB> OpenFile(const std::string& utf8Path);
  // <data>/main.db.
  static std::unique_ptr<MainDB> OpenDefault();
  static std::unique_ptr<MainDB> OpenInMemory();
  ~MainDB();
  MainDB(const MainDB&) = delete;
  MainDB& operator=(const MainDB&) = delete;

  // Statements without outside values (table definitions); true on success.
  bool Exec(const char* sql);
  // Null when the statement does not compile.
  std::unique_ptr<MainDBStatement> Prepare(const char* sql);
  // Prepare, bind `values` from parameter 1, run to the end.
  bool Run(const char* sql, std::initializer_list<SqlValue> values);
  int64_t LastInsertRowId() const;
  int Changes() const;
  // Folds the log kept beside the file into it and empties the log, so that the next open reads no log;
  // without waiting: false inside a transaction or while another connection reads or writes (the log then
  // stays for a later fold).
  bool FoldLogIn();
  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

  // Nesting transactions: the outermost Begin starts one, the matching End commits it.
  void BeginTransaction();
  // False when the outermost commit failed (the transaction is then rolled back).
  bool EndTransaction();
  int TransactionDepth() const { return depth_; }
  // Outermost transactions committed so far, for tests that check what a block brackets.
  int CommitCount() const { return commits_; }

 private:
  MainDB(sqlite3* db, std::string path);

  sqlite3* db_;
  std::string path_;
  int depth_ = 0;
  bool began_ = false;
  int commits_ = 0;
};

// The process's main database; null until the host installs one. Not owned.
HUX_API MainDB* GetMainDB();
HUX_API void HostInstallMainDB(MainDB* db);

// Brackets writes to the main database. `db` null takes the installed one; without a main
// database the block does nothing. Nested blocks join the outermost, which commits.
class HUX_API CKeluMainDBTransactionBlock {
 public:
  explicit CKeluMainDBTransactionBlock(MainDB* db = nullptr);
  ~CKeluMainDBTransactionBlock();
  CKeluMainDBTransactionBlock(const CKeluMainDBTransactionBlock&) = delete;
  CKeluMainDBTransactionBlock& operator=(const CKeluMainDBTransactionBlock&) = delete;

 private:
  MainDB* db_;
};

}  // namespace Hux
