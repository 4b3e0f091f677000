/*
 * Stores settings in one SQLite table keyed by section and key, each value held as text beside a
 * number telling which kind of write made it. The typed writes turn their value into text and meet
 * in Put, the single reads meet in Get, and both use a cached statement under one mutex. Reading a
 * whole section prepares a statement of its own and takes no lock. The database is held by
 * reference, so it must outlive the store.
 */
#include <memory>
#include <mutex>

#include "hux/main_db.h"
#include "hux/number.h"
#include "kelu_data/app_prop_data.h"

namespace kelu_data {
namespace {

// How a value was written; reads convert between them.
enum PropKind : int64_t { kKindText = 0, kKindInt32 = 1, kKindFlag = 2, kKindInt64 = 3 };

Hux::CStringW Text(const char16_t* p) { return Hux::CStringW(p); }

class SqliteAppPropData : public IKeluAppPropData {
 public:
  explicit SqliteAppPropData(Hux::MainDB& db) : db_(db) {
    db_.Exec(
        "CREATE TABLE IF NOT EXISTS prop(section TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL, "
        "value TEXT NOT NULL, PRIMARY KEY(section, key))");
  }

  bool WriteText(const char16_t* key, const char16_t* value, const char16_t* section, int) override {
    return Put(key, section, kKindText, Text(value));
  }
  bool ReadText(const char16_t* key, Hux::CStringW& value, const char16_t* section, int) override {
    return Get(key, section, value);
  }
  bool ReadFlag(const char16_t* key, int& value, const char16_t* section, int) override {
    Hux::CStringW text;
    // The stored kind is not looked at: whatever write made the value, its text goes through the
    // same conversion, and a failed conversion returns false like a missing row.
    return Get(key, section, text) && Hux::StringToInt(text, &value);
  }
  bool WriteInt32(const char16_t* key, const int32_t* value, const char16_t* section, int) override {
    return value && Put(key, section, kKindInt32, Hux::Int64ToStringW(*value));
  }
  bool WriteFlag(const char16_t* key, const int* value, const char16_t* section, int) override {
    return value && Put(key, section, kKindFlag, Hux::Int64ToStringW(*value));
  }
  bool WriteInt64(const char16_t* key, const int64_t* value, const char16_t* section, int) override {
    return value && Put(key, section, kKindInt64, Hux::Int64ToStringW(*value));
  }
  bool WriteTextAlt(const char16_t* key, const char16_t* value, const char16_t* section, int) override {
    return Put(key, section, kKindText, Text(value));
  }
  bool ReadExistingText(const char16_t* key, Hux::CStringW& value, const char16_t* section, int) override {
    return Get(key, section, value);
  }
  bool ReadSection(PropSection& values, const char16_t* section) override {
    auto stmt = db_.Prepare("SELECT key, value FROM prop WHERE section = ?1");
    if (!stmt || !stmt->BindText(1, Text(section))) return false;
    // Rows gather in a local map, so a step that fails midway leaves the caller's values
    // untouched. Success replaces the old content rather than merging into it, and a section
    // without rows counts as success.
    PropSection read;
    Hux::MainDBStatement::StepResult r;
    while ((r = stmt->Step()) == Hux::MainDBStatement::kRow) read[stmt->ColumnText(0)] = stmt->ColumnText(1);
    if (r != Hux::MainDBStatement::kDone) return false;
    values = std::move(read);
    return true;
  }

 private:
  // A write that would change nothing changes no row, so it costs no page of the log; each start writes
  // several settings back as they were.
  bool Put(const char16_t* key, const char16_t* section, PropKind kind, const Hux::CStringW& value) {
    if (!key) return false;
    std::lock_guard<std::mutex> lock(statementsLock_);
    // The kind takes part in the comparison: writing flag 1 over an int32 1 leaves the text equal
    // but still updates the row.
    Hux::MainDBStatement* stmt =
        Cached(put_,
               "INSERT INTO prop(section, key, kind, value) VALUES(?1, ?2, ?3, ?4) "
               "ON CONFLICT(section, key) DO UPDATE SET kind = excluded.kind, value = excluded.value "
               "WHERE kind IS NOT excluded.kind OR value IS NOT excluded.value");
    const bool done =
        stmt && stmt->BindAll({Text(section), Text(key), static_cast<int64_t>(kind), value}) && stmt->Run();
    // Reset after a failure too, since SQLite refuses new bindings on a statement that was stepped
    // and not reset.
    if (stmt) stmt->Reset();
    return done;
  }

  bool Get(const char16_t* key, const char16_t* section, Hux::CStringW& value) {
    if (!key) return false;
    std::lock_guard<std::mutex> lock(statementsLock_);
    Hux::MainDBStatement* stmt = Cached(get_, "SELECT value FROM prop WHERE section = ?1 AND key = ?2");
    if (!stmt) return false;
    const bool found = stmt->BindAll({Text(section), Text(key)}) && stmt->Step() == Hux::MainDBStatement::kRow;
    // The column must be read before the reset ends the row; without a row the caller's value
    // stays as it was.
    if (found) value = stmt->ColumnText(0);
    // Reset at once: a statement left stepping would hold the read open.
    stmt->Reset();
    return found;
  }

  // The two statements every setting goes through are prepared once; threads take turns with them.
  Hux::MainDBStatement* Cached(std::unique_ptr<Hux::MainDBStatement>& slot, const char* sql) {
    // Call with statementsLock_ held. A failed prepare leaves the slot empty, so the next call
    // tries again.
    if (!slot) slot = db_.Prepare(sql);
    return slot.get();
  }

  Hux::MainDB& db_;
  std::mutex statementsLock_;
  std::unique_ptr<Hux::MainDBStatement> get_;
  std::unique_ptr<Hux::MainDBStatement> put_;
};

}  // namespace

std::unique_ptr<IKeluAppPropData> CreateSqliteAppPropData(Hux::MainDB& db) {
  return std::make_unique<SqliteAppPropData>(db);
}

}  // namespace kelu_data
