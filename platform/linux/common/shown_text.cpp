#include "hux/shown_text.h"

#include "hux/string_convert.h"

namespace Hux {

namespace {

// Code points that break a line to some readers, or reorder what follows them on it.
bool IsShownAsCode(char32_t c) {
  return (c >= 0x80 && c <= 0x9f)          // C1 controls (U+0085 next line among them)
         || c == 0x2028 || c == 0x2029     // line and paragraph separators
         || (c >= 0x202a && c <= 0x202e)   // embeddings and overrides
         || (c >= 0x2066 && c <= 0x2069);  // isolates
}

// \xHH or \uHHHH.
void AppendCode(std::string& shown, char kind, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  shown += '\\';
  shown += kind;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) shown += kHex[(value >> shift) & 0xf];
}

}  // namespace

std::string ShownText(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 0;
    const char32_t c = ReadUtf8(utf8, i, &length);
    if (c == kIllFormedUtf8) {
      for (size_t k = 0; k < length; ++k) AppendCode(shown, 'x', static_cast<unsigned char>(utf8[i + k]), 2);
    } else if (c == '\\' || c == '"') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      AppendCode(shown, 'x', c, 2);
    } else if (IsShownAsCode(c)) {
      AppendCode(shown, 'u', c, 4);
    } else {
      shown.append(utf8, i, length);
    }
    i += length;
  }
  return shown;
}

std::string ShownText(const CStringW& text) { return ShownText(Utf16ToUtf8(text.view())); }

}  // namespace Hux
