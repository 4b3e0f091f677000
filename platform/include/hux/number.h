#pragma once
// Decimal numbers in text. Parsing is strict: the whole text is the number (an optional sign, then
// digits; no blanks, no other characters), and a value out of the type's range fails. On failure the
// output is left untouched and the caller applies its own fallback.

#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

namespace number_internal {
HUX_API bool ParseSigned(std::string_view text, int64_t min, int64_t max, int64_t* out);
HUX_API bool ParseSigned(std::u16string_view text, int64_t min, int64_t max, int64_t* out);
HUX_API bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* out);
HUX_API bool ParseUnsigned(std::u16string_view text, uint64_t max, uint64_t* out);

template <typename T, typename View>
bool Parse(View text, T* out) {
  if constexpr (std::is_signed_v<T>) {
    int64_t v;
    if (!ParseSigned(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v)) return false;
    if (out) *out = static_cast<T>(v);
  } else {
    uint64_t v;
    if (!ParseUnsigned(text, std::numeric_limits<T>::max(), &v)) return false;
    if (out) *out = static_cast<T>(v);
  }
  return true;
}
}  // namespace number_internal

#define HUX_DECLARE_STRING_TO(Name, T)                                                                   \
  inline bool Name(const CStringA& text, T* out) { return number_internal::Parse<T>(text.view(), out); } \
  inline bool Name(const CStringW& text, T* out) { return number_internal::Parse<T>(text.view(), out); } \
  inline bool Name(const char* text, T* out) {                                                           \
    return number_internal::Parse<T>(text ? std::string_view(text) : std::string_view(), out);           \
  }                                                                                                      \
  inline bool Name(const char16_t* text, T* out) {                                                       \
    return number_internal::Parse<T>(text ? std::u16string_view(text) : std::u16string_view(), out);     \
  }

HUX_DECLARE_STRING_TO(StringToInt, int32_t)
HUX_DECLARE_STRING_TO(StringToInt64, int64_t)
HUX_DECLARE_STRING_TO(StringToUInt, uint32_t)
HUX_DECLARE_STRING_TO(StringToUInt64, uint64_t)

#undef HUX_DECLARE_STRING_TO

HUX_API CStringA IntToString(int32_t value);
HUX_API CStringW IntToStringW(int32_t value);
HUX_API CStringA Int64ToString(int64_t value);
HUX_API CStringW Int64ToStringW(int64_t value);
HUX_API CStringA UInt64ToString(uint64_t value);
HUX_API CStringW UInt64ToStringW(uint64_t value);

}  // namespace Hux
