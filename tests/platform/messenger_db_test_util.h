#pragma once
// Texts and values that the messenger database must keep exactly.

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "hux/cstring.h"

namespace msgdb_test {

struct ValueCase {
  const char* name;
  std::u16string text;  // every text field starts with this, followed by a field mark
  std::string bytes;    // every 8-bit field starts with this
  int32_t i32;
  int64_t i64;
};

inline std::vector<ValueCase> ValueCases() {
  return {
      {"ascii", u"plain", "plain", 7, 77},
      {"non_bmp", u"\U0001F600\U00010348", "\xF0\x9F\x98\x80", INT32_MAX, INT64_MAX},
      {"lone_high_surrogate", std::u16string{0xD83D, u'x'}, std::string("\xFF\xFE", 2), INT32_MIN, INT64_MIN},
      {"lone_low_surrogate", std::u16string{0xDE00}, std::string("\x80", 1), -1, -1},
      {"leading_bom", std::u16string{0xFEFF, u'a'}, "\xEF\xBB\xBF", 1, 1},
      {"swapped_bom", std::u16string{0xFFFE, u'b'}, "\xFE\xFF", -2, -2},
      {"sql_and_nul", std::u16string(u"'\";--\0x", 7), std::string("a\0b';", 5), 42, 1LL << 40},
  };
}

// The text of field k: distinct per field so swapped columns show.
inline Hux::CStringW T(const ValueCase& c, int k) { return Hux::CStringW(c.text + static_cast<char16_t>(u'A' + k)); }

inline Hux::CStringA B(const ValueCase& c, int k) { return Hux::CStringA(c.bytes + static_cast<char>('A' + k)); }

}  // namespace msgdb_test

namespace msgdb_test {
inline void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
}  // namespace msgdb_test
