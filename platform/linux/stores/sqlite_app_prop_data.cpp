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
    PropSection read;
    Hux::MainDBStatement::StepResult r;
    while ((r = stmt->Step()) == Hux::MainDBStatement::kRow) read[stmt->ColumnText(0)] = stmt->ColumnText(1);
    if (r != Hux::MainDBStatement::kDone) return false;
    values = std::move(read);
    return true;
  }

 private:
  bool Put(const char16_t* key, const char16_t* section, PropKind kind, const Hux::CStringW& value) {
    if (!key) return false;
    return db_.Run(
        "INSERT INTO prop(section, key, kind, value) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(section, key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
        {Text(section), Text(key), static_cast<int64_t>(kind), value});
  }

  bool Get(const char16_t* key, const char16_t* section, Hux::CStringW& value) {
    if (!key) return false;
    auto stmt = db_.Prepare("SELECT value FROM prop WHERE section = ?1 AND key = ?2");
    if (!stmt || !stmt->BindAll({Text(section), Text(key)})) return false;
    if (stmt->Step() != Hux::MainDBStatement::kRow) return false;
    value = stmt->ColumnText(0);
    return true;
  }

  Hux::MainDB& db_;
};

}  // namespace

std::unique_ptr<IKeluAppPropData> CreateSqliteAppPropData(Hux::MainDB& db) {
  return std::make_unique<SqliteAppPropData>(db);
}

}  // namespace kelu_data
