/*
 * Converts between decimal text and integers, for narrow and UTF-16 strings alike. Parsing strips
 * an optional sign, turns the bounds into an unsigned limit and reads the digits against it;
 * spaces and trailing characters are refused, and the output is written only on success.
 * Formatting works on an unsigned magnitude plus a sign flag.
 */
#include "hux/number.h"

#include <string>

namespace Hux {

namespace {

// Magnitude of the digits after an optional sign; false for an empty or non-digit text or one above limit.
template <typename CharT>
bool ParseMagnitude(std::basic_string_view<CharT> digits, uint64_t limit, uint64_t* out) {
  if (digits.empty()) return false;
  uint64_t v = 0;
  // Up to 19 digits never overflow 64 bits (server times have 13): read unchecked, compare once.
  if (digits.size() <= 19) {
    for (CharT ch : digits) {
      // A character below '0' wraps to a huge value, so the single test d > 9 rejects both sides
      // of the digit range.
      const uint64_t d = static_cast<uint64_t>(ch) - static_cast<uint64_t>(CharT('0'));
      if (d > 9) return false;
      v = v * 10 + d;
    }
    if (v > limit) return false;
    *out = v;
    return true;
  }
  for (CharT ch : digits) {
    if (ch < CharT('0') || ch > CharT('9')) return false;
    const uint64_t d = static_cast<uint64_t>(ch - CharT('0'));
    // Tests before multiplying, so v cannot wrap. With the limit at 18446744073709551615 and v at
    // 1844674407370955161, a final 5 gives a bound equal to v and passes, while a 6 lowers the
    // bound by one and fails.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

template <typename CharT>
bool ParseSignedImpl(std::basic_string_view<CharT> text, int64_t min, int64_t max, int64_t* out) {
  bool negative = false;
  // Takes one sign at most; in "+-5" the second sign reaches ParseMagnitude and fails as a
  // non-digit.
  if (!text.empty() && (text[0] == CharT('-') || text[0] == CharT('+'))) {
    negative = text[0] == CharT('-');
    text.remove_prefix(1);
  }
  // The negative side reaches one further than the positive: a minimum of -128 gives a limit of
  // 128. Unsigned negation also handles the lowest int64_t.
  const uint64_t limit = negative ? uint64_t(0) - static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
  uint64_t magnitude;
  if (!ParseMagnitude(text, limit, &magnitude)) return false;
  *out = negative ? static_cast<int64_t>(uint64_t(0) - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

template <typename CharT>
bool ParseUnsignedImpl(std::basic_string_view<CharT> text, uint64_t max, uint64_t* out) {
  // Only a plus is dropped, so text with a minus fails, even "-0".
  if (!text.empty() && text[0] == CharT('+')) text.remove_prefix(1);
  return ParseMagnitude(text, max, out);
}

template <typename CharT>
std::basic_string<CharT> Decimal(uint64_t magnitude, bool negative) {
  // The longest result is 20 digits, or 19 and a sign, which fits in 24 units.
  CharT buffer[24];
  CharT* end = buffer + 24;
  CharT* p = end;
  do {
    *--p = static_cast<CharT>(CharT('0') + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = CharT('-');
  return std::basic_string<CharT>(p, end);
}

template <typename CharT>
std::basic_string<CharT> SignedDecimal(int64_t v) {
  // Unsigned negation gives the lowest int64_t its magnitude of 2^63 without signed overflow.
  const uint64_t magnitude = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return Decimal<CharT>(magnitude, v < 0);
}

}  // namespace

namespace number_internal {
bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* out) {
  return ParseSignedImpl(text, min, max, out);
}
bool ParseSigned(std::u16string_view text, int64_t min, int64_t max, int64_t* out) {
  return ParseSignedImpl(text, min, max, out);
}
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* out) { return ParseUnsignedImpl(text, max, out); }
bool ParseUnsigned(std::u16string_view text, uint64_t max, uint64_t* out) { return ParseUnsignedImpl(text, max, out); }
}  // namespace number_internal

CStringA IntToString(int32_t value) { return CStringA(SignedDecimal<char>(value)); }
CStringW IntToStringW(int32_t value) { return CStringW(SignedDecimal<char16_t>(value)); }
CStringA Int64ToString(int64_t value) { return CStringA(SignedDecimal<char>(value)); }
CStringW Int64ToStringW(int64_t value) { return CStringW(SignedDecimal<char16_t>(value)); }
CStringA UInt64ToString(uint64_t value) { return CStringA(Decimal<char>(value, false)); }
CStringW UInt64ToStringW(uint64_t value) { return CStringW(Decimal<char16_t>(value, false)); }

}  // namespace Hux
