/*
 * Turns UTF-8 text into a form that stays on one output line: control characters and line
 * separators become backslash escapes, other bytes are copied unchanged.
 */
#include "tools/kchat-host/shown_text.h"

#include <cstdio>

std::string ShownText(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  char code[8];
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      // A backslash in the text is doubled, so a typed backslash and n do not read like an escaped
      // line break.
      case '\\':
        shown += "\\\\";
        continue;
      case '\n':
        shown += "\\n";
        continue;
      case '\r':
        shown += "\\r";
        continue;
      case '\t':
        shown += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
      continue;
    }
    // U+0080..U+009F (C2 80..9F) and U+2028, U+2029 (E2 80 A8, E2 80 A9): line breaks to some readers.
    if (c == 0xc2 && i + 1 < utf8.size()) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        std::snprintf(code, sizeof code, "\\u%04x", next);
        shown += code;
        ++i;
        continue;
      }
    }
    if (c == 0xe2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80) {
      const unsigned char last = static_cast<unsigned char>(utf8[i + 2]);
      if (last == 0xa8 || last == 0xa9) {
        std::snprintf(code, sizeof code, "\\u%04x", 0x2000 + last - 0x80);
        shown += code;
        i += 2;
        continue;
      }
    }
    shown += static_cast<char>(c);
  }
  return shown;
}
