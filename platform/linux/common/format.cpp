/*
 * Expands printf-style format strings into narrow or UTF-16 output, using arguments that carry
 * their own kind and size. FormatAppendImpl walks the format, parses each conversion into a Spec,
 * takes the next argument and hands both to FormatOne, which picks the integer, floating or text
 * formatter. Those build a sign or prefix and a body, and Pad joins them to reach the width. The
 * argument's kind outranks the conversion letter, so a mismatch such as text under %d still prints
 * the text. Output is appended, so what the caller's string already holds stays.
 */
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "hux/format_arg.h"
#include "hux/string_convert.h"

namespace Hux {
namespace format_internal {

namespace {

using Kind = FormatArg::Kind;

constexpr int kMaxWidth = 1 << 20;  // widths and precisions beyond this are format errors, not requests

// One parsed conversion. Width 0 asks for no padding, and precision -1 means none was given, which
// is different from an explicit 0.
struct Spec {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int width = 0;
  int precision = -1;
  char conversion = 0;
};

template <typename CharT>
void AppendAscii(std::basic_string<CharT>& out, std::string_view ascii) {
  for (char c : ascii) out += static_cast<CharT>(c);
}

// Text in the output's own encoding is copied by length, so embedded NULs survive; the other
// encoding is converted first.
void AppendText(std::string& out, const FormatArg& a) {
  if (a.kind == Kind::kText8)
    out.append(a.text8.data, a.text8.length);
  else
    out += Utf16ToUtf8(std::u16string_view(a.text16.data, a.text16.length));
}
void AppendText(std::u16string& out, const FormatArg& a) {
  if (a.kind == Kind::kText16)
    out.append(a.text16.data, a.text16.length);
  else
    out += Utf8ToUtf16(std::string_view(a.text8.data, a.text8.length));
}

// Declared ahead because the narrow overload below calls this one.
void AppendChar(std::u16string& out, const FormatArg& a);

// A narrow `char` is a byte of UTF-8 text: copied into narrow output, invalid alone in wide output when it
// is not ASCII. Wider characters are code points.
void AppendChar(std::string& out, const FormatArg& a) {
  if (a.size == 1 || a.c < 0x80) {
    out += static_cast<char>(a.c);
  } else {
    // Going through UTF-16 reuses the wide overload's range check, so a value above 0x10FFFF comes
    // out as U+FFFD encoded in UTF-8.
    std::u16string wide;
    AppendChar(wide, a);
    out += Utf16ToUtf8(wide);
  }
}
void AppendChar(std::u16string& out, const FormatArg& a) {
  if (a.size == 1 && a.c >= 0x80) {
    out += static_cast<char16_t>(0xFFFD);
  } else if (a.c < 0x10000) {
    out += static_cast<char16_t>(a.c);
  } else if (a.c <= 0x10FFFF) {
    // Splits a code point above 0xFFFF into a surrogate pair: U+1F600 leaves 0xF600, whose high
    // ten bits give 0xD83D and low ten bits 0xDE00.
    const char32_t v = a.c - 0x10000;
    out += static_cast<char16_t>(0xD800 | (v >> 10));
    out += static_cast<char16_t>(0xDC00 | (v & 0x3FF));
  } else {
    out += static_cast<char16_t>(0xFFFD);
  }
}

// Writes digits backwards from the end of the buffer. The longest case, a 64-bit value in octal,
// takes 22 of the 24 bytes.
std::string Digits(uint64_t v, int base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buffer[24];
  char* end = buffer + sizeof(buffer);
  char* p = end;
  // The body runs before the test so that zero still yields one digit.
  do {
    *--p = digits[v % static_cast<uint64_t>(base)];
    v /= static_cast<uint64_t>(base);
  } while (v != 0);
  return std::string(p, end);
}

// Value for %d, %i and star arguments. A 4-byte unsigned 4294967295 becomes -1, while the same
// number held in 8 bytes stays positive. Text and doubles give 0.
int64_t AsSigned(const FormatArg& a) {
  switch (a.kind) {
    case Kind::kSigned:
      return a.i;
    case Kind::kUnsigned:  // taken at its own width, as printf would
      return a.size <= 4 ? static_cast<int32_t>(static_cast<uint32_t>(a.u)) : static_cast<int64_t>(a.u);
    case Kind::kChar:
      return a.c;
    case Kind::kPointer:
      return static_cast<int64_t>(reinterpret_cast<uintptr_t>(a.p));
    default:
      return 0;
  }
}

// Value for the unsigned conversions. A signed argument of up to 4 bytes is cut to 32 bits first,
// so -1 under %x prints ffffffff and not sixteen f digits.
uint64_t AsUnsigned(const FormatArg& a) {
  switch (a.kind) {
    case Kind::kSigned:
      return a.size <= 4 ? static_cast<uint32_t>(a.i) : static_cast<uint64_t>(a.i);
    case Kind::kUnsigned:
      return a.u;
    case Kind::kChar:
      return a.c;
    case Kind::kPointer:
      return reinterpret_cast<uintptr_t>(a.p);
    default:
      return 0;
  }
}

// Lets integers and characters be used with the floating conversions; FormatOne sends text and
// pointers elsewhere before calling this.
double AsDouble(const FormatArg& a) {
  switch (a.kind) {
    case Kind::kDouble:
      return a.d;
    case Kind::kSigned:
      return static_cast<double>(a.i);
    case Kind::kUnsigned:
      return static_cast<double>(a.u);
    case Kind::kChar:
      return static_cast<double>(a.c);
    default:
      return 0;
  }
}

// Sign or prefix, then the body; zero-padding goes between them.
template <typename CharT>
void Pad(std::basic_string<CharT>& out, const Spec& spec, std::string_view prefix, const std::basic_string<CharT>& body,
         bool zero_pad) {
  const size_t length = prefix.size() + body.size();
  // The comparison comes before the subtraction so the unsigned result cannot wrap when the
  // content is already wider than the field. For %05d and -42 the length is 3 and the fill 2,
  // giving -0042.
  const size_t fill = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
  if (spec.left) {
    AppendAscii(out, prefix);
    out += body;
    out.append(fill, CharT(' '));
  } else if (zero_pad) {
    AppendAscii(out, prefix);
    out.append(fill, CharT('0'));
    out += body;
  } else {
    out.append(fill, CharT(' '));
    AppendAscii(out, prefix);
    out += body;
  }
}

template <typename CharT>
std::basic_string<CharT> Widen(std::string_view ascii) {
  std::basic_string<CharT> s;
  AppendAscii(s, ascii);
  return s;
}

// Builds digits and prefix separately, so that precision zeros and width zeros both land between
// the sign or 0x and the number.
template <typename CharT>
void FormatInteger(std::basic_string<CharT>& out, const Spec& spec, const FormatArg& a) {
  std::string prefix;
  std::string digits;
  const char c = spec.conversion;
  if (c == 'd' || c == 'i') {
    const int64_t v = AsSigned(a);
    // Negating in unsigned arithmetic keeps the lowest int64_t defined: its magnitude, 2^63, does
    // not fit in the signed type.
    const uint64_t magnitude = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (v < 0)
      prefix = "-";
    else if (spec.plus)
      prefix = "+";
    else if (spec.space)
      prefix = " ";
    digits = Digits(magnitude, 10, false);
  } else {
    const uint64_t v = AsUnsigned(a);
    const int base = c == 'o' ? 8 : (c == 'u' ? 10 : 16);
    digits = Digits(v, base, c == 'X');
    if (spec.alternate && v != 0 && base == 16) prefix = c == 'X' ? "0X" : "0x";
    if (spec.alternate && base == 8) digits.insert(digits.begin(), '0');
  }
  if (spec.precision >= 0) {
    // An explicit precision of 0 prints the value zero as no digits at all; width padding still
    // applies.
    if (spec.precision == 0 && digits == "0") digits.clear();
    // Precision is a minimum digit count: %.5d with 42 gives 00042.
    if (digits.size() < static_cast<size_t>(spec.precision)) digits.insert(0, spec.precision - digits.size(), '0');
  }
  // A given precision or left alignment switches off the 0 flag, so %08.3d with 5 is padded with
  // spaces before 005.
  Pad(out, spec, prefix, Widen<CharT>(digits), spec.zero && !spec.left && spec.precision < 0);
}

// Formats through std::to_chars, which ignores the locale, so the decimal separator is a point
// whatever locale the process has set.
template <typename CharT>
void FormatFloating(std::basic_string<CharT>& out, const Spec& spec, double v) {
  const char c = spec.conversion;
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  std::chars_format style = std::chars_format::general;
  if (c == 'f' || c == 'F') style = std::chars_format::fixed;
  if (c == 'e' || c == 'E') style = std::chars_format::scientific;
  // A double has at most 309 digits before the point, so 400 extra bytes cover them, the sign, the
  // point and an exponent on top of the requested precision.
  std::string text(static_cast<size_t>(precision) + 400, '\0');
  auto result = std::to_chars(text.data(), text.data() + text.size(), v, style, precision);
  text.resize(result.ec == std::errc() ? static_cast<size_t>(result.ptr - text.data()) : 0);
  if (c == 'F' || c == 'E' || c == 'G') std::transform(text.begin(), text.end(), text.begin(), ::toupper);
  std::string prefix;
  // The minus is taken off the text and passed as a prefix, so zero-padding goes after it.
  if (!text.empty() && text[0] == '-') {
    prefix = "-";
    text.erase(0, 1);
  } else if (spec.plus) {
    prefix = "+";
  } else if (spec.space) {
    prefix = " ";
  }
  // Infinity and NaN start with a letter; they are padded with spaces even under the 0 flag.
  const bool finite = !text.empty() && text[0] >= '0' && text[0] <= '9';
  Pad(out, spec, prefix, Widen<CharT>(text), spec.zero && !spec.left && finite);
}

// Prints an argument in the natural form of its kind and is also the fallback when kind and
// conversion disagree. Only width, left alignment and, for text, precision are taken from the
// spec; the 0 flag has no effect here.
template <typename CharT>
void FormatText(std::basic_string<CharT>& out, const Spec& spec, const FormatArg& a) {
  std::basic_string<CharT> body;
  switch (a.kind) {
    case Kind::kText8:
    case Kind::kText16:
      AppendText(body, a);
      // Precision limits text in code units of the output, counted after any conversion between
      // encodings.
      if (spec.precision >= 0 && body.size() > static_cast<size_t>(spec.precision)) body.resize(spec.precision);
      break;
    case Kind::kChar:
      AppendChar(body, a);
      break;
    case Kind::kDouble: {
      // A fresh Spec keeps the outer width out of the inner call; otherwise the number would be
      // padded here and again by Pad below.
      Spec g;
      g.conversion = 'g';
      FormatFloating(body, g, a.d);
      break;
    }
    case Kind::kSigned:
      if (a.i < 0) body.push_back('-');
      AppendAscii(body, Digits(a.i < 0 ? uint64_t(0) - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i), 10, false));
      break;
    case Kind::kUnsigned:
      AppendAscii(body, Digits(a.u, 10, false));
      break;
    case Kind::kPointer:
      AppendAscii(body, "0x" + Digits(reinterpret_cast<uintptr_t>(a.p), 16, false));
      break;
    case Kind::kNone:
      break;
  }
  Pad(out, spec, "", body, false);
}

// Chooses the formatter from the conversion letter and the argument's kind together, so an
// argument is read through the field that matches its kind.
template <typename CharT>
void FormatOne(std::basic_string<CharT>& out, const Spec& spec, const FormatArg& a) {
  const bool is_text = a.kind == Kind::kText8 || a.kind == Kind::kText16;
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (is_text || a.kind == Kind::kDouble) {
        // Precision means minimum digits for an integer conversion but a cut-off for text.
        // Dropping it keeps %.3d from shortening a string argument to three units.
        Spec plain = spec;
        plain.precision = -1;
        FormatText(out, plain, a);
      } else {
        FormatInteger(out, spec, a);
      }
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (is_text || a.kind == Kind::kPointer)
        FormatText(out, spec, a);
      else
        FormatFloating(out, spec, AsDouble(a));
      break;
    case 'c':
      if (a.kind == Kind::kSigned || a.kind == Kind::kUnsigned) {
        // An integer under %c is treated as a code point. Size 4 keeps AppendChar from taking it
        // for a single UTF-8 byte, so 0xE9 prints as U+00E9. Of the flags only left alignment is
        // kept, along with the width.
        FormatArg ch = a;
        ch.kind = Kind::kChar;
        ch.c = static_cast<char32_t>(AsUnsigned(a));
        ch.size = 4;
        FormatText(out, Spec{spec.left, false, false, false, false, spec.width, -1, 's'}, ch);
      } else {
        FormatText(out, spec, a);
      }
      break;
    case 'p': {
      Spec plain = spec;
      plain.precision = -1;
      FormatText(out, plain, a);
      break;
    }
    default:  // s, S
      FormatText(out, spec, a);
      break;
  }
}

// Length modifiers are skipped without effect, because FormatArg already records the argument's
// size.
bool IsLengthModifier(char c) {
  return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't';
}

template <typename CharT>
void FormatAppendImpl(std::basic_string<CharT>& out, const CharT* format, const FormatArg* args, size_t count) {
  size_t next = 0;
  // Hands out arguments in order, star widths and precisions included, and gives null once they
  // run out.
  auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };
  // Maps the terminator and non-ASCII units to NUL, which matches no flag, modifier or conversion,
  // so the scanning loops stop there.
  auto ascii = [](CharT c) -> char { return c > 0 && c < 0x80 ? static_cast<char>(c) : '\0'; };
  auto number = [&](const CharT*& p) {
    int v = 0;
    while (*p >= CharT('0') && *p <= CharT('9')) {
      // Clamping at each digit keeps v * 10 within int however long the digit run is.
      v = std::min(kMaxWidth, v * 10 + static_cast<int>(*p - CharT('0')));
      ++p;
    }
    return v;
  };
  auto star = [&]() {
    const FormatArg* a = take();
    if (!a) return 0;
    const int64_t v = AsSigned(*a);
    // The symmetric clamp also makes the negation of a negative width below free of overflow.
    return static_cast<int>(std::clamp<int64_t>(v, -kMaxWidth, kMaxWidth));
  };

  const CharT* p = format;
  while (*p) {
    if (*p != CharT('%')) {
      const CharT* start = p;
      while (*p && *p != CharT('%')) ++p;
      out.append(start, p);
      continue;
    }
    // Remembers the percent sign so that an unrecognised sequence can be copied out whole.
    const CharT* start = p++;
    if (*p == CharT('%')) {
      out += CharT('%');
      ++p;
      continue;
    }
    Spec spec;
    for (;; ++p) {
      const char f = ascii(*p);
      if (f == '-')
        spec.left = true;
      else if (f == '+')
        spec.plus = true;
      else if (f == ' ')
        spec.space = true;
      else if (f == '#')
        spec.alternate = true;
      else if (f == '0')
        spec.zero = true;
      else
        break;
    }
    if (*p == CharT('*')) {
      ++p;
      spec.width = star();
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
    } else {
      spec.width = number(p);
    }
    if (*p == CharT('.')) {
      ++p;
      if (*p == CharT('*')) {
        ++p;
        spec.precision = star();
        // A negative star precision counts as no precision given.
        if (spec.precision < 0) spec.precision = -1;
      } else {
        spec.precision = number(p);
      }
    }
    while (IsLengthModifier(ascii(*p))) ++p;
    if (*p == CharT('I')) {  // I, I32, I64
      ++p;
      // The second character is read only after the first has matched, so the check does not run
      // past the terminator.
      if ((p[0] == CharT('3') && p[1] == CharT('2')) || (p[0] == CharT('6') && p[1] == CharT('4'))) p += 2;
    }
    const char conversion = ascii(*p);
    // Sequences such as %y, or a lone percent at the end, are copied unchanged and take no
    // argument for the conversion itself, though a star in them has already used one.
    if (conversion == '\0' || std::string_view("diuxXocsSpfFeEgG").find(conversion) == std::string_view::npos) {
      // Not a conversion: the text stands as written.
      if (*p) ++p;
      out.append(start, p);
      continue;
    }
    ++p;
    spec.conversion = conversion;
    // With no argument left the conversion prints nothing and scanning goes on; surplus arguments
    // are ignored.
    if (const FormatArg* a = take()) FormatOne(out, spec, *a);
  }
}

}  // namespace

void FormatAppend(std::string& out, const char* format, const FormatArg* args, size_t count) {
  // A null format appends nothing.
  if (format) FormatAppendImpl(out, format, args, count);
}

void FormatAppend(std::u16string& out, const char16_t* format, const FormatArg* args, size_t count) {
  if (format) FormatAppendImpl(out, format, args, count);
}

}  // namespace format_internal
}  // namespace Hux
