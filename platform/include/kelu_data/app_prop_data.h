#pragma once
// The host's shared application property store: values by key and section.
//
// The last argument of each operation is 0 in every call except the partner's texts, which
// pass 1; the store accepts either and keeps one value per (section, key) whatever it says.
// A value written by one operation reads back through any other: numbers as decimal text,
// texts that hold a whole decimal number as numbers.

#include <cstdint>
#include <map>
#include <memory>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {
class MainDB;
}

namespace kelu_data {

using PropSection = std::map<Hux::CStringW, Hux::CStringW>;

class HUX_API IKeluAppPropData {
 public:
  virtual ~IKeluAppPropData() = default;

  virtual void Reserved0() {}  // 0
  virtual bool WriteText(const char16_t* key, const char16_t* value, const char16_t* section,
                         int flag) = 0;  // 1
  // True when the key exists; `value` is left as it was otherwise.
  virtual bool ReadText(const char16_t* key, Hux::CStringW& value, const char16_t* section,
                        int flag) = 0;  // 2
  virtual void Reserved3() {}           // 3
  // True when the key exists and holds a number; `value` is left as it was otherwise.
  virtual bool ReadFlag(const char16_t* key, int& value, const char16_t* section, int flag) = 0;  // 4
  virtual void Reserved5() {}                                                                     // 5
  virtual bool WriteInt32(const char16_t* key, const int32_t* value, const char16_t* section,
                          int flag) = 0;  // 6
  virtual bool WriteFlag(const char16_t* key, const int* value, const char16_t* section,
                         int flag) = 0;  // 7
  // Times are seconds since 1970.
  virtual bool WriteInt64(const char16_t* key, const int64_t* value, const char16_t* section,
                          int flag) = 0;  // 8
  virtual bool WriteTextAlt(const char16_t* key, const char16_t* value, const char16_t* section,
                            int flag) = 0;  // 9
  virtual bool ReadExistingText(const char16_t* key, Hux::CStringW& value, const char16_t* section,
                                int flag) = 0;  // 10
  // Every key of the section with its value as text, in key order; true when read.
  virtual bool ReadSection(PropSection& values, const char16_t* section) = 0;  // 11
};

// The store over table prop(section, key, kind, value) of the main database, which must outlive it.
HUX_API std::unique_ptr<IKeluAppPropData> CreateSqliteAppPropData(Hux::MainDB& db);

}  // namespace kelu_data

namespace Hux {

// The process's property store; null until the host installs one. Not owned.
HUX_API kelu_data::IKeluAppPropData* GetKeluAppPropData();
HUX_API void HostInstallKeluAppPropData(kelu_data::IKeluAppPropData* store);

}  // namespace Hux
