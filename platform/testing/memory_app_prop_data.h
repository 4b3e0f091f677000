#pragma once
// Property store for tests: the real store's rules over an in-memory database, with a log of
// every call and a switch that makes the next call fail.

#include <memory>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/main_db.h"
#include "kelu_data/app_prop_data.h"

namespace hux_test {

class MemoryAppPropData : public kelu_data::IKeluAppPropData {
 public:
  struct Call {
    std::string operation;  // "WriteText", "ReadFlag", ...
    Hux::CStringW section;
    Hux::CStringW key;
    Hux::CStringW value;  // written value as text; empty for reads
    int flag = 0;
  };

  MemoryAppPropData();
  ~MemoryAppPropData() override;

  // The next call answers false and changes nothing.
  void FailNext() { failNext_ = true; }
  const std::vector<Call>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Direct access for arranging and checking, not logged.
  void Set(const char16_t* section, const char16_t* key, const char16_t* value);
  bool Has(const char16_t* section, const char16_t* key);
  Hux::CStringW Get(const char16_t* section, const char16_t* key);

  bool WriteText(const char16_t* key, const char16_t* value, const char16_t* section, int flag) override;
  bool ReadText(const char16_t* key, Hux::CStringW& value, const char16_t* section, int flag) override;
  bool ReadFlag(const char16_t* key, int& value, const char16_t* section, int flag) override;
  bool WriteInt32(const char16_t* key, const int32_t* value, const char16_t* section, int flag) override;
  bool WriteFlag(const char16_t* key, const int* value, const char16_t* section, int flag) override;
  bool WriteInt64(const char16_t* key, const int64_t* value, const char16_t* section, int flag) override;
  bool WriteTextAlt(const char16_t* key, const char16_t* value, const char16_t* section, int flag) override;
  bool ReadExistingText(const char16_t* key, Hux::CStringW& value, const char16_t* section, int flag) override;
  bool ReadSection(kelu_data::PropSection& values, const char16_t* section) override;

 private:
  bool Log(const char* operation, const char16_t* key, const char16_t* section, Hux::CStringW value, int flag);

  std::unique_ptr<Hux::MainDB> db_;
  std::unique_ptr<kelu_data::IKeluAppPropData> store_;
  std::vector<Call> calls_;
  bool failNext_ = false;
};

}  // namespace hux_test
