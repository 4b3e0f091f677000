#pragma once
// Arguments of the type-safe printf-style formatting: each argument is captured with its C++ type,
// so a conversion never reads an argument of another size or width than the one passed.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "hux/export.h"

namespace Hux {

template <typename CharT>
class CStringT;

namespace format_internal {

struct FormatArg {
  enum class Kind : uint8_t { kNone, kSigned, kUnsigned, kDouble, kChar, kText8, kText16, kPointer };
  Kind kind = Kind::kNone;
  uint8_t size = 0;  // bytes of the integer passed; "%x" of a negative value is taken at this width
  union {
    int64_t i;
    uint64_t u;
    double d;
    char32_t c;
    const void* p;
    struct {
      const char* data;
      size_t length;
    } text8;
    struct {
      const char16_t* data;
      size_t length;
    } text16;
  };
  FormatArg() : u(0) {}
};

inline FormatArg MakeChar(char32_t c) {
  FormatArg a;
  a.kind = FormatArg::Kind::kChar;
  a.c = c;
  return a;
}
inline FormatArg MakeText(std::string_view s) {
  FormatArg a;
  a.kind = FormatArg::Kind::kText8;
  a.text8.data = s.data();
  a.text8.length = s.size();
  return a;
}
inline FormatArg MakeText(std::u16string_view s) {
  FormatArg a;
  a.kind = FormatArg::Kind::kText16;
  a.text16.data = s.data();
  a.text16.length = s.size();
  return a;
}

inline FormatArg MakeFormatArg(char c) { return MakeChar(static_cast<unsigned char>(c)); }
inline FormatArg MakeFormatArg(char8_t c) { return MakeChar(c); }
inline FormatArg MakeFormatArg(char16_t c) { return MakeChar(c); }
inline FormatArg MakeFormatArg(char32_t c) { return MakeChar(c); }
inline FormatArg MakeFormatArg(wchar_t c) { return MakeChar(static_cast<char32_t>(c)); }
inline FormatArg MakeFormatArg(bool b) {
  FormatArg a;
  a.kind = FormatArg::Kind::kSigned;
  a.size = sizeof(int);
  a.i = b ? 1 : 0;
  return a;
}
template <std::signed_integral T>
FormatArg MakeFormatArg(T v) {
  FormatArg a;
  a.kind = FormatArg::Kind::kSigned;
  a.size = sizeof(T) < sizeof(int) ? sizeof(int) : sizeof(T);
  a.i = v;
  return a;
}
template <std::unsigned_integral T>
FormatArg MakeFormatArg(T v) {
  FormatArg a;
  a.kind = FormatArg::Kind::kUnsigned;
  a.size = sizeof(T) < sizeof(int) ? sizeof(int) : sizeof(T);
  a.u = v;
  return a;
}
template <typename T>
requires std::is_enum_v<T> FormatArg MakeFormatArg(T v) {
  return MakeFormatArg(static_cast<std::underlying_type_t<T>>(v));
}
template <std::floating_point T>
FormatArg MakeFormatArg(T v) {
  FormatArg a;
  a.kind = FormatArg::Kind::kDouble;
  a.d = static_cast<double>(v);
  return a;
}
inline FormatArg MakeFormatArg(const char* s) { return MakeText(s ? std::string_view(s) : std::string_view()); }
inline FormatArg MakeFormatArg(const char16_t* s) {
  return MakeText(s ? std::u16string_view(s) : std::u16string_view());
}
inline FormatArg MakeFormatArg(std::string_view s) { return MakeText(s); }
inline FormatArg MakeFormatArg(std::u16string_view s) { return MakeText(s); }
inline FormatArg MakeFormatArg(const std::string& s) { return MakeText(std::string_view(s)); }
inline FormatArg MakeFormatArg(const std::u16string& s) { return MakeText(std::u16string_view(s)); }
template <typename CharT>
FormatArg MakeFormatArg(const CStringT<CharT>& s) {
  return MakeText(s.view());
}
inline FormatArg MakeFormatArg(const void* p) {
  FormatArg a;
  a.kind = FormatArg::Kind::kPointer;
  a.p = p;
  return a;
}
inline FormatArg MakeFormatArg(std::nullptr_t) { return MakeFormatArg(static_cast<const void*>(nullptr)); }

// Appends the formatted text to out. Supports the conversions d i u x X o c s S p f F e E g G and %%,
// with flags (- 0 + space #), width and precision (digits or *), and any length modifier
// (h hh l ll L j z t I I32 I64), which is accepted and ignored: the argument's own type decides.
// A conversion whose argument kind differs formats the argument by its kind; a missing argument
// writes nothing.
HUX_API void FormatAppend(std::string& out, const char* format, const FormatArg* args, size_t count);
HUX_API void FormatAppend(std::u16string& out, const char16_t* format, const FormatArg* args, size_t count);

}  // namespace format_internal
}  // namespace Hux
