/*
 * Wraps a SQLite property store over an in-memory database and records each interface call before
 * passing it on. The interface methods join Log and the store's method with a short-circuit: when
 * Log answers false the store is not reached, otherwise the store's own result is returned. Set,
 * Has and Get go straight to the same store, so they see the same properties but leave the log and
 * a prepared failure alone.
 */
#include "memory_app_prop_data.h"

#include "hux/number.h"

namespace hux_test {
// The store is built on the database, so db_ must stay declared before store_: members are built
// in declaration order and destroyed in reverse, which lets the database outlive the store.
MemoryAppPropData::MemoryAppPropData()
    : db_(Hux::MainDB::OpenInMemory()), store_(kelu_data::CreateSqliteAppPropData(*db_)) {}

MemoryAppPropData::~MemoryAppPropData() = default;

bool MemoryAppPropData::Log(const char* operation, const char16_t* key, const char16_t* section, Hux::CStringW value,
                            int flag) {
  calls_.push_back({operation, Hux::CStringW(section), Hux::CStringW(key), std::move(value), flag});
  // The entry is already in the log when the failure is applied. The flag is cleared each time, so
  // one FailNext costs exactly one call, whichever operation comes next.
  bool proceed = !failNext_;
  failNext_ = false;
  return proceed;
}

void MemoryAppPropData::Set(const char16_t* section, const char16_t* key, const char16_t* value) {
  store_->WriteText(key, value, section, 0);
}

bool MemoryAppPropData::Has(const char16_t* section, const char16_t* key) {
  Hux::CStringW v;
  return store_->ReadText(key, v, section, 0);
}

Hux::CStringW MemoryAppPropData::Get(const char16_t* section, const char16_t* key) {
  Hux::CStringW v;
  // The result is dropped, so a failed read and an empty value can look alike here; Has returns
  // that result.
  store_->ReadText(key, v, section, 0);
  return v;
}

bool MemoryAppPropData::WriteText(const char16_t* key, const char16_t* value, const char16_t* section, int flag) {
  return Log("WriteText", key, section, Hux::CStringW(value), flag) && store_->WriteText(key, value, section, flag);
}

bool MemoryAppPropData::ReadText(const char16_t* key, Hux::CStringW& value, const char16_t* section, int flag) {
  // Logging comes before the read, so the entry cannot hold the value that was found.
  return Log("ReadText", key, section, {}, flag) && store_->ReadText(key, value, section, flag);
}

bool MemoryAppPropData::ReadFlag(const char16_t* key, int& value, const char16_t* section, int flag) {
  return Log("ReadFlag", key, section, {}, flag) && store_->ReadFlag(key, value, section, flag);
}

bool MemoryAppPropData::WriteInt32(const char16_t* key, const int32_t* value, const char16_t* section, int flag) {
  // A null pointer is logged as empty text and still passed on, leaving its meaning to the store;
  // a value of 5 is logged as the text 5.
  return Log("WriteInt32", key, section, value ? Hux::Int64ToStringW(*value) : Hux::CStringW(), flag) &&
         store_->WriteInt32(key, value, section, flag);
}

bool MemoryAppPropData::WriteFlag(const char16_t* key, const int* value, const char16_t* section, int flag) {
  return Log("WriteFlag", key, section, value ? Hux::Int64ToStringW(*value) : Hux::CStringW(), flag) &&
         store_->WriteFlag(key, value, section, flag);
}

bool MemoryAppPropData::WriteInt64(const char16_t* key, const int64_t* value, const char16_t* section, int flag) {
  return Log("WriteInt64", key, section, value ? Hux::Int64ToStringW(*value) : Hux::CStringW(), flag) &&
         store_->WriteInt64(key, value, section, flag);
}

bool MemoryAppPropData::WriteTextAlt(const char16_t* key, const char16_t* value, const char16_t* section, int flag) {
  // Takes the same arguments as WriteText but is logged under its own name, so a test can tell
  // which of the two was called.
  return Log("WriteTextAlt", key, section, Hux::CStringW(value), flag) &&
         store_->WriteTextAlt(key, value, section, flag);
}

bool MemoryAppPropData::ReadExistingText(const char16_t* key, Hux::CStringW& value, const char16_t* section, int flag) {
  return Log("ReadExistingText", key, section, {}, flag) && store_->ReadExistingText(key, value, section, flag);
}

bool MemoryAppPropData::ReadSection(kelu_data::PropSection& values, const char16_t* section) {
  return Log("ReadSection", nullptr, section, {}, 0) && store_->ReadSection(values, section);
}

}  // namespace hux_test
