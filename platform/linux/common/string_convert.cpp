/*
 * Converts between UTF-8 and UTF-16, encodes and decodes URL text, and copies or splits strings
 * given by ranges and positions. ReadUtf8 decodes one code point and holds the rules for
 * ill-formed input; Utf8ToUtf16 calls it wherever a run of ASCII stops and turns a failure into
 * U+FFFD, as Utf16ToUtf8 does with an unpaired surrogate. Neither conversion reports an error, so
 * a caller cannot tell a replaced part from a U+FFFD that was in the input.
 */
#include "hux/string_convert.h"

namespace Hux {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(PutUtf8(c, bytes) - bytes));
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // U+1F600 becomes 0xF600 here; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
    // give 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // One byte per unit is only a first guess, since a unit from 0x800 up can take three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 0x80) {
      // A run of ASCII narrows in one step.
      size_t end = i + 1;
      while (end < text.size() && text[end] < 0x80) ++end;
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      i = end - 1;
      continue;
    }
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Each ill-formed part (the longest prefix of a sequence that could still have become valid) gives one
// U+FFFD, so n bytes never give more than n units.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      // A run of ASCII widens in one step.
      size_t end = i + 1;
      while (end < n && static_cast<unsigned char>(text[end]) < 0x80) ++end;
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char16_t>(static_cast<unsigned char>(text[k]));
      i = end;
      continue;
    }
    size_t length = 0;
    const char32_t c = ReadUtf8(text, i, &length);
    AppendUtf16(out, c == kIllFormedUtf8 ? kReplacement : c);
    i += length;
  }
  return out;
}

// at must lie below text.size(), since the first byte is read unchecked. length is at least 1 even
// on failure, so a caller's loop always moves on. E2 82 AC starts as 2, grows to 0x82 and then
// 0x20AC, with length 3.
char32_t ReadUtf8(std::string_view text, size_t at, size_t* length) {
  const unsigned char b0 = static_cast<unsigned char>(text[at]);
  *length = 1;
  if (b0 < 0x80) return b0;
  int need;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF start no sequence; length stays 1.
    return kIllFormedUtf8;
  }
  size_t j = at + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= text.size()) {
      *length = j - at;
      return kIllFormedUtf8;
    }
    const unsigned char b = static_cast<unsigned char>(text[j]);
    const unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    // The byte that breaks the sequence is not counted, so E2 41 gives length 1 and the 41 is read
    // next on its own.
    if (b < min || b > max) {
      *length = j - at;
      return kIllFormedUtf8;
    }
    c = (c << 6) | (b & 0x3F);
  }
  *length = j - at;
  return c;
}

// Works byte by byte, so a character beyond ASCII gives one %HH for each of its UTF-8 bytes. The
// text a b/ becomes a+b%2F.
std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// A % without two hex digits after it is kept as it stands, so decoding never fails: 100% comes
// back unchanged, while a%2Fb becomes a/b.
std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

CStringW ConstructWideStringFromRange(const char16_t* first, const char16_t* last) {
  CStringW s;
  AssignWideStringFromRange(s, first, last);
  return s;
}

// last is excluded. A null, empty or reversed range empties target.
void AssignWideStringFromRange(CStringW& target, const char16_t* first, const char16_t* last) {
  if (first && last && last > first) {
    target.str().assign(first, last);
  } else {
    target.Empty();
  }
}

CStringA ConstructNarrowStringFromRange(const char* first, const char* last) {
  CStringA s;
  AssignNarrowStringFromRange(s, first, last);
  return s;
}

void AssignNarrowStringFromRange(CStringA& target, const char* first, const char* last) {
  if (first && last && last > first) {
    target.str().assign(first, last);
  } else {
    target.Empty();
  }
}

// Returns the position to pass to the next call, or 0 at the end with token untouched. For a;b the
// calls return 2 with a, 3 with b, then 0. A separator at the very end gives no further empty
// token.
int TokenizeWideString(const CStringW& text, int position, char16_t separator, CStringW& token) {
  const int length = text.GetLength();
  if (length == 0 || position < 0 || position >= length) return 0;
  const int found = text.Find(separator, position);
  if (found < 0) {
    token = text.Mid(position);
    return length;
  }
  token = text.Mid(position, found - position);
  return found + 1;
}

// Swapping with a temporary releases the storage too, which clearing the string need not do.
void DestroyWideString(CStringW& text) { CStringW::std_string().swap(text.str()); }

}  // namespace Hux
