#pragma once
// Application context for tests: values in a map, a count of each bracketing operation and a
// list of what was pending at each outermost EndUpdate or FlushAndClose.

#include <cstdint>
#include <map>
#include <utility>

#include "hux/app_context.h"
#include "hux/cstring.h"

namespace hux_test {

class MemoryAppContext : public Hux::IQVXAppContext {
 public:
  using Key = std::pair<Hux::CStringW, Hux::CStringW>;  // section, key

  bool ReadString(const char16_t* key, Hux::CStringW& value, const char16_t* section) override;
  bool WriteString(const char16_t* key, const char16_t* value, const char16_t* section) override;
  bool ReadInt64(const char16_t* key, int64_t& value, const char16_t* section) override;
  bool WriteInt64(const char16_t* key, int64_t value, const char16_t* section) override;
  bool FlushAndClose() override;
  void BeginUpdate() override;
  bool EndUpdate() override;

  const std::map<Key, Hux::CStringW>& values() const { return values_; }
  Hux::CStringW Get(const char16_t* section, const char16_t* key) const;
  bool Has(const char16_t* section, const char16_t* key) const;

  int flushCount = 0;  // FlushAndClose, 10
  int beginCount = 0;  // BeginUpdate, 13
  int endCount = 0;    // EndUpdate, 14
  int writeCount = 0;
  int depth = 0;
  // Writes made since the last outermost EndUpdate or FlushAndClose.
  std::map<Key, Hux::CStringW> pending;

 private:
  std::map<Key, Hux::CStringW> values_;
};

}  // namespace hux_test
