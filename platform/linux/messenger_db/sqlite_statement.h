#pragma once
// A cached prepared statement in use: values are bound in order, columns read in order, and the
// statement is reset for its next use when this object goes away.

#include <cstdint>
#include <string>
#include <string_view>

#include "hux/cstring.h"
#include "hux/time.h"

struct sqlite3;
struct sqlite3_stmt;

// How a log line names an open database: its account folder (a hash, not the jid).
std::string SqliteAccountLabel(sqlite3* db);

// A text stored as the blob of its code units, and whether a stored blob holds exactly the text.
Hux::CStringW WideFromBytes(std::string_view bytes);
bool SameUnits(const Hux::CStringW& text, std::string_view bytes);

// Whether the connection's last error was damage SQLite found in the file.
bool SqliteReportsDamage(sqlite3* db);

class SqliteStatement {
 public:
  // `damage_seen`, when given, is set when a step fails on damage in the file.
  explicit SqliteStatement(sqlite3_stmt* stmt, bool* damage_seen = nullptr) : stmt_(stmt), damage_seen_(damage_seen) {}
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& o) noexcept
      : stmt_(o.stmt_), damage_seen_(o.damage_seen_), bind_(o.bind_), failed_(o.failed_) {
    o.stmt_ = nullptr;
  }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool valid() const { return stmt_ != nullptr && !failed_; }

  SqliteStatement& Bind(int32_t value);
  SqliteStatement& Bind(uint32_t value) { return Bind(static_cast<int64_t>(value)); }
  SqliteStatement& Bind(int64_t value);
  SqliteStatement& Bind(uint64_t value) { return Bind(static_cast<int64_t>(value)); }
  SqliteStatement& Bind(Hux::Time time) { return Bind(time.ToInternalValue()); }
  // Texts are stored as blobs of their code units, so nothing is ever converted or validated.
  SqliteStatement& Bind(const Hux::CStringW& text);
  // The same without SQLite's copy, for a text that outlives this object (its bindings go with it).
  SqliteStatement& BindInPlace(const Hux::CStringW& text);
  SqliteStatement& Bind(const Hux::CStringA& text);
  SqliteStatement& BindBytes(const std::string& bytes);
  SqliteStatement& BindNull();

  // True while a row is available; then read its columns in order.
  bool Step();
  // Runs to completion; true on success.
  bool Run();

  int32_t Int();
  int64_t Int64();
  Hux::Time Time() { return Hux::Time::FromInternalValue(Int64()); }
  Hux::CStringW Wide();
  // The same into a text, without a temporary.
  void WideInto(Hux::CStringW& out);
  Hux::CStringA Narrow();
  std::string Bytes();
  // The column's bytes in place: valid until the next step.
  std::string_view BytesView();
  void Skip() { ++column_; }

 private:
  // Marks the statement failed and logs SQLite's reason.
  void Fail();

  sqlite3_stmt* stmt_;
  bool* damage_seen_;
  int bind_ = 0;
  int column_ = 0;
  bool failed_ = false;
};
