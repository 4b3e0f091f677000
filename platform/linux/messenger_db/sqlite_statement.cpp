#include "sqlite_statement.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "hux/log.h"

SqliteStatement::~SqliteStatement() {
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

SqliteStatement& SqliteStatement::Bind(int32_t value) {
  if (valid() && sqlite3_bind_int(stmt_, ++bind_, value) != SQLITE_OK) failed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int64_t value) {
  if (valid() && sqlite3_bind_int64(stmt_, ++bind_, value) != SQLITE_OK) failed_ = true;
  return *this;
}

namespace {

int BindRaw(sqlite3_stmt* stmt, int index, const void* data, size_t size, bool copy = true) {
  // A zero-length blob, never NULL, so that equality with an empty text holds.
  if (size == 0) return sqlite3_bind_zeroblob(stmt, index, 0);
  return sqlite3_bind_blob64(stmt, index, data, size, copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

}  // namespace

SqliteStatement& SqliteStatement::Bind(const Hux::CStringW& text) {
  if (valid() && BindRaw(stmt_, ++bind_, text.c_str(), text.str().size() * sizeof(char16_t)) != SQLITE_OK)
    failed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::BindInPlace(const Hux::CStringW& text) {
  if (valid() && BindRaw(stmt_, ++bind_, text.c_str(), text.str().size() * sizeof(char16_t), false) != SQLITE_OK)
    failed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::Bind(const Hux::CStringA& text) {
  if (valid() && BindRaw(stmt_, ++bind_, text.c_str(), text.str().size()) != SQLITE_OK) failed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::BindBytes(const std::string& bytes) {
  if (valid() && BindRaw(stmt_, ++bind_, bytes.data(), bytes.size()) != SQLITE_OK) failed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::BindNull() {
  if (valid() && sqlite3_bind_null(stmt_, ++bind_) != SQLITE_OK) failed_ = true;
  return *this;
}

bool SqliteStatement::Step() {
  if (!valid()) return false;
  column_ = 0;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) Fail();
  return false;
}

bool SqliteStatement::Run() {
  if (!valid()) return false;
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) Fail();
  return rc == SQLITE_DONE;
}

void SqliteStatement::Fail() {
  failed_ = true;
  // Callers only see 0; the log keeps the reason. The folder is the account's hash, never its jid.
  sqlite3* db = sqlite3_db_handle(stmt_);
  if (damage_seen_ && SqliteReportsDamage(db)) *damage_seen_ = true;
  Hux::LogError("msgdb", "%s failed in %s: %s", sqlite3_stmt_readonly(stmt_) ? "a read" : "a write",
                SqliteAccountLabel(db), sqlite3_errmsg(db));
}

bool SqliteReportsDamage(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::string SqliteAccountLabel(sqlite3* db) {
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  if (file == nullptr || *file == '\0') return "the in-memory database";
  return "account folder " + std::filesystem::path(file).parent_path().filename().string();
}

int32_t SqliteStatement::Int() { return sqlite3_column_int(stmt_, column_++); }

int64_t SqliteStatement::Int64() { return sqlite3_column_int64(stmt_, column_++); }

namespace {

// The code units of a blob into `s`, whose room is used again. A blob inside a page need not be aligned
// for char16_t: its bytes are taken as units only when they are, else copied bytewise into place.
void AssignUnits(std::u16string& s, std::string_view bytes) {
  const size_t units = bytes.size() / sizeof(char16_t);
  if (units == 0) {
    s.clear();
  } else if (reinterpret_cast<uintptr_t>(bytes.data()) % alignof(char16_t) == 0) {
    s.assign(reinterpret_cast<const char16_t*>(bytes.data()), units);
  } else {
    s.resize(units);
    std::memcpy(s.data(), bytes.data(), units * sizeof(char16_t));
  }
}

}  // namespace

Hux::CStringW SqliteStatement::Wide() { return WideFromBytes(BytesView()); }

void SqliteStatement::WideInto(Hux::CStringW& out) { AssignUnits(out.str(), BytesView()); }

Hux::CStringW WideFromBytes(std::string_view bytes) {
  Hux::CStringW text;
  AssignUnits(text.str(), bytes);
  return text;
}

bool SameUnits(const Hux::CStringW& text, std::string_view bytes) {
  const size_t size = text.str().size() * sizeof(char16_t);
  return bytes.size() == size && (size == 0 || std::memcmp(bytes.data(), text.c_str(), size) == 0);
}

Hux::CStringA SqliteStatement::Narrow() { return Hux::CStringA(Bytes()); }

std::string SqliteStatement::Bytes() { return std::string(BytesView()); }

std::string_view SqliteStatement::BytesView() {
  int col = column_++;
  const void* data = sqlite3_column_blob(stmt_, col);
  // No data is an empty blob (or NULL, or no memory): its size is not asked for. Many columns are empty.
  if (data == nullptr) return std::string_view();
  int size = sqlite3_column_bytes(stmt_, col);
  return size > 0 ? std::string_view(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string_view();
}
