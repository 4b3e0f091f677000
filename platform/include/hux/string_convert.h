#pragma once
// Converters between the wide (UTF-16) and 8-bit (UTF-8) strings, URL encoding, ranges and the tokenizer.
// Each converter is itself a string of the target width, filled in its constructor:
//   Hux::A2BT<65001, char16_t, char>  UTF-8 -> UTF-16     (target first, then source)
//   Hux::A2BT<65001, char, char16_t>  UTF-16 -> UTF-8
//   Hux::A2Hux<65001, 0>              8-bit text of the default code page (UTF-8 here) -> UTF-8
//   Hux::A2URL / Hux::URL2A           URL-encode / URL-decode 8-bit text
// A null text gives an empty result. Invalid UTF-8 and lone surrogates become U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

constexpr int kCodePageUtf8 = 65001;
constexpr int kCodePageDefault = 0;

// The conversions themselves. The UTF-8 result of n UTF-16 units holds at most 3 x n bytes; the UTF-16
// result of n UTF-8 bytes holds at most n units.
HUX_API std::string Utf16ToUtf8(std::u16string_view text);
HUX_API std::u16string Utf8ToUtf16(std::string_view text);

// One code point (a Unicode scalar value) as UTF-8, one to four bytes written at `out`; answers their end.
inline char* PutUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The code point of the well-formed UTF-8 sequence at text[at], with its length in *length; kIllFormedUtf8 for an
// ill-formed part (a byte that starts no sequence, or the longest prefix of one that could still have become
// valid), with its length (at least one byte) in *length. `at` must be inside `text`.
inline constexpr char32_t kIllFormedUtf8 = 0xFFFFFFFF;
HUX_API char32_t ReadUtf8(std::string_view text, size_t at, size_t* length);

// A hexadecimal digit's value, either case; -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// URL encoding: A-Z a-z 0-9 - _ . copied, space to '+', every other byte %XX (upper-case).
HUX_API std::string UrlEncode(std::string_view text);
// URL decoding: %XX in either case, '+' to space; a '%' not followed by two hex digits is copied.
HUX_API std::string UrlDecode(std::string_view text);

template <int CodePage, typename TargetChar, typename SourceChar>
class A2BT;

template <>
class A2BT<kCodePageUtf8, char16_t, char> : public CStringT<char16_t> {
 public:
  explicit A2BT(const CStringT<char>& text) : CStringT<char16_t>(Utf8ToUtf16(text.view())) {}
  explicit A2BT(const char* text)
      : CStringT<char16_t>(Utf8ToUtf16(text ? std::string_view(text) : std::string_view())) {}
  A2BT(const char* text, int length)
      : CStringT<char16_t>(Utf8ToUtf16(text && length > 0 ? std::string_view(text, static_cast<size_t>(length))
                                                          : std::string_view())) {}
};

template <>
class A2BT<kCodePageUtf8, char, char16_t> : public CStringT<char> {
 public:
  explicit A2BT(const CStringT<char16_t>& text) : CStringT<char>(Utf16ToUtf8(text.view())) {}
  explicit A2BT(const char16_t* text)
      : CStringT<char>(Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view())) {}
  A2BT(const char16_t* text, int length)
      : CStringT<char>(Utf16ToUtf8(text && length > 0 ? std::u16string_view(text, static_cast<size_t>(length))
                                                      : std::u16string_view())) {}
};

using Utf8ToWide = A2BT<kCodePageUtf8, char16_t, char>;
using WideToUtf8 = A2BT<kCodePageUtf8, char, char16_t>;

// 8-bit text of a source code page to 8-bit text of a target one. Only the default code page to UTF-8
// exists; the default code page is UTF-8 here, so the text is copied.
template <int TargetCodePage, int SourceCodePage>
class A2Hux;

template <>
class A2Hux<kCodePageUtf8, kCodePageDefault> : public CStringT<char> {
 public:
  explicit A2Hux(const CStringT<char>& text) : CStringT<char>(text) {}
  explicit A2Hux(const char* text) : CStringT<char>(text) {}
};

class A2URL : public CStringT<char> {
 public:
  explicit A2URL(const CStringT<char>& text) : CStringT<char>(UrlEncode(text.view())) {}
  explicit A2URL(const char* text) : CStringT<char>(UrlEncode(text ? std::string_view(text) : std::string_view())) {}
};

class URL2A : public CStringT<char> {
 public:
  explicit URL2A(const CStringT<char>& text) : CStringT<char>(UrlDecode(text.view())) {}
  explicit URL2A(const char* text) : CStringT<char>(UrlDecode(text ? std::string_view(text) : std::string_view())) {}
};

// Short forms for the conversions every subsystem makes.
inline CStringA ToUtf8(const CStringW& text) { return CStringA(Utf16ToUtf8(text.view())); }
inline CStringA ToUtf8(const char16_t* text) { return WideToUtf8(text); }
inline CStringA ToUtf8(std::u16string_view text) { return CStringA(Utf16ToUtf8(text)); }
inline CStringW FromUtf8(const CStringA& text) { return CStringW(Utf8ToUtf16(text.view())); }
inline CStringW FromUtf8(const char* text) { return Utf8ToWide(text); }
inline CStringW FromUtf8(std::string_view text) { return CStringW(Utf8ToUtf16(text)); }
inline CStringW FromUtf8(const std::string& text) { return CStringW(Utf8ToUtf16(text)); }
inline std::string ToUtf8String(const CStringW& text) { return Utf16ToUtf8(text.view()); }

// A text from the characters in [first, last); empty when either is null or last is before first.
HUX_API CStringW ConstructWideStringFromRange(const char16_t* first, const char16_t* last);
HUX_API void AssignWideStringFromRange(CStringW& target, const char16_t* first, const char16_t* last);
HUX_API CStringA ConstructNarrowStringFromRange(const char* first, const char* last);
HUX_API void AssignNarrowStringFromRange(CStringA& target, const char* first, const char* last);

// Puts the text from position up to the next separator (or the end) into token and answers the position
// after the separator (the text's length after the last token). Answers 0 and leaves token unchanged when
// the text is empty or the position is outside it. Loop while the answer is not 0: consecutive
// separators give empty tokens; a final separator gives no empty token after it.
HUX_API int TokenizeWideString(const CStringW& text, int position, char16_t separator, CStringW& token);

// Empties the string and gives its storage back.
HUX_API void DestroyWideString(CStringW& text);

}  // namespace Hux
