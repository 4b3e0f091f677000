#include "plain_stanza_parser.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "hux/string_convert.h"
#include "qvx_xmpp/stanza_codec.h"

namespace qvx_xmpp {
namespace {

// Byte classes in texts and attribute values.
enum : uint8_t {
  kOrdinary,
  kQuote,  // '"' and '\''
  kSpace,  // tab, LF, CR and space
  kLess,
  kAmpersand,
  // C0 controls but tab, LF and CR (TinyXML skips some as white space), and 0xEF, the lead byte of U+FEFF, U+FFFE
  // and U+FFFF (which TinyXML skips as white space too).
  kOdd,
};

constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> c{};
  for (int b = 0; b < 0x20; ++b) c[b] = kOdd;
  c['\t'] = c['\n'] = c['\r'] = c[' '] = kSpace;
  c['"'] = c['\''] = kQuote;
  c['<'] = kLess;
  c['&'] = kAmpersand;
  c[0xEF] = kOdd;
  return c;
}();

// Names as TinyXML reads them, ASCII only: TinyXML counts every byte from 127 up as a letter, so a name holding
// one is left to it.
constexpr std::array<bool, 256> kNameStart = [] {
  std::array<bool, 256> s{};
  for (int b = 'a'; b <= 'z'; ++b) s[b] = s[b - 'a' + 'A'] = true;
  s['_'] = true;
  return s;
}();

constexpr std::array<bool, 256> kNameByte = [] {
  std::array<bool, 256> s = kNameStart;
  for (int b = '0'; b <= '9'; ++b) s[b] = true;
  s['-'] = s['.'] = s[':'] = true;
  return s;
}();

unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

const char* SkipSpace(const char* p, const char* end) {
  while (p != end && kClass[Byte(p)] == kSpace) ++p;
  return p;
}

// The end of the name starting at `p` (a name's first byte), or null when it runs into the end or into a byte
// TinyXML would read on.
const char* ReadName(const char* p, const char* end) {
  while (p != end && kNameByte[Byte(p)]) ++p;
  return p == end || Byte(p) >= 127 ? nullptr : p;
}

// An 0xEF that leads any character but U+FEFF, U+FFFE and U+FFFF.
bool IsPlainEF(const char* p, const char* end) {
  if (end - p < 3 || Byte(p) != 0xEF) return false;
  const unsigned char b1 = Byte(p + 1), b2 = Byte(p + 2);
  return !(b1 == 0xBB && b2 == 0xBF) && !(b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF));
}

int DigitValue(char c, bool hex) {
  if (hex) return Hux::HexDigitValue(c);
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

struct NamedEntity {
  std::string_view text;
  char c;
};
constexpr NamedEntity kNamedEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

// The reference at `p` ('&') decoded into `out` as TinyXML decodes it, both moved past it; `space` when it is
// white space (which counts towards a blank text). False for any other reference, and for the ones TinyXML
// reads otherwise than they are written: "&#X" (read as decimal), no digits (read as NUL), digits not closed by
// ';' (TinyXML looks for the next ';' anywhere), and more digits than U+10FFFF needs.
bool DecodeReference(const char*& p, const char* end, char*& out, bool* space) {
  const size_t left = static_cast<size_t>(end - p);
  if (left >= 3 && p[1] == '#') {
    const bool hex = p[2] == 'x';
    const char* const first = p + (hex ? 3 : 2);
    const size_t maxDigits = hex ? 6 : 7;
    const char* d = first;
    uint32_t cp = 0;
    for (; d != end && static_cast<size_t>(d - first) < maxDigits; ++d) {
      const int v = DigitValue(*d, hex);
      if (v < 0) break;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    if (d == first || d == end || *d != ';') return false;
    // Refused before parsing; kept out here as well.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    *space = cp == ' ' || (cp >= '\t' && cp <= '\r');
    out = Hux::PutUtf8(cp, out);
    p = d + 1;
    return true;
  }
  for (const NamedEntity& n : kNamedEntities) {
    if (left >= n.text.size() && std::memcmp(p, n.text.data(), n.text.size()) == 0) {
      *space = false;
      *out++ = n.c;
      p += n.text.size();
      return true;
    }
  }
  return false;
}

constexpr size_t kKeptDecodedBytes = 16 * 1024;

}  // namespace

// The characters of one text or value: a view of the stanza until the first reference, from there on a copy with
// the references decoded, written to the parser's buffer at `out`.
class PlainStanzaParser::Chars {
 public:
  Chars(const char* start, char* out) : start_(start), pending_(start), first_(out), out_(out) {}

  // The reference at `p`, decoded after what came before it; `p` is moved past it.
  bool Decode(const char*& p, const char* end, bool* space) {
    Copy(p);
    decoding_ = true;
    if (!DecodeReference(p, end, out_, space)) return false;
    pending_ = p;
    return true;
  }
  // The characters up to `p`; `out` is moved past what the copy used.
  std::string_view Finish(const char* p, char*& out) {
    if (!decoding_) return std::string_view(start_, static_cast<size_t>(p - start_));
    Copy(p);
    out = out_;
    return std::string_view(first_, static_cast<size_t>(out_ - first_));
  }

 private:
  void Copy(const char* p) {
    std::memcpy(out_, pending_, static_cast<size_t>(p - pending_));
    out_ += p - pending_;
  }
  const char* start_;
  const char* pending_;  // read but not yet copied
  char* first_;
  char* out_;
  bool decoding_ = false;
};

// Character data from `p` up to the next '<' (where `p` is left), references decoded; `blank` when it is white
// space only, which TinyXML leaves out.
bool PlainStanzaParser::ReadText(const char*& p, std::string_view* text, bool* blank) {
  Chars chars(p, decodedEnd_);
  bool isBlank = true;
  for (;;) {
    if (p == end_) return false;
    const uint8_t k = kClass[Byte(p)];
    if (k == kSpace) {
      ++p;
    } else if (k == kOrdinary || k == kQuote) {
      // Past the first byte of any other kind, white space is only text.
      isBlank = false;
      ++p;
      while (p != end_ && kClass[Byte(p)] <= kSpace) ++p;
    } else if (k == kLess) {
      break;
    } else if (k == kAmpersand) {
      bool space = false;
      if (!chars.Decode(p, end_, &space)) return false;
      isBlank = isBlank && space;
    } else if (IsPlainEF(p, end_)) {
      isBlank = false;
      ++p;
    } else {
      return false;
    }
  }
  *blank = isBlank;
  *text = chars.Finish(p, decodedEnd_);
  return true;
}

// An attribute's value from `p` (after its opening quote) to the closing `quote` (`p` is left after it), white
// space kept and references decoded.
bool PlainStanzaParser::ReadValue(const char*& p, char quote, std::string_view* value) {
  Chars chars(p, decodedEnd_);
  for (;;) {
    while (p != end_ && kClass[Byte(p)] <= kLess && *p != quote) ++p;
    if (p == end_) return false;
    const uint8_t k = kClass[Byte(p)];
    if (k == kQuote) {
      break;
    } else if (k == kAmpersand) {
      bool space = false;
      if (!chars.Decode(p, end_, &space)) return false;
    } else if (IsPlainEF(p, end_)) {
      ++p;
    } else {
      return false;
    }
  }
  *value = chars.Finish(p, decodedEnd_);
  ++p;
  return true;
}

// The start tag at `p` ('<' and a name's first byte) with its attributes; `p` is left after its '>'.
PlainElement* PlainStanzaParser::ReadStartTag(const char*& p, bool* closed) {
  const char* const name = p + 1;
  p = ReadName(name, end_);
  if (!p) return nullptr;
  PlainElement* e = elements_.Add();
  *e = {std::string_view(name, static_cast<size_t>(p - name)), nullptr, nullptr, nullptr, nullptr};
  PlainAttribute* last = nullptr;
  int count = 0;
  for (;;) {
    p = SkipSpace(p, end_);
    if (p == end_) return nullptr;
    if (*p == '>') {
      ++p;
      *closed = false;
      return e;
    }
    if (*p == '/') {
      if (end_ - p < 2 || p[1] != '>') return nullptr;
      p += 2;
      *closed = true;
      return e;
    }
    // TinyXML reads attributes with or without white space between them.
    if (!kNameStart[Byte(p)]) return nullptr;
    const char* const attributeName = p;
    p = ReadName(p, end_);
    if (!p) return nullptr;
    const std::string_view n(attributeName, static_cast<size_t>(p - attributeName));
    p = SkipSpace(p, end_);
    if (p == end_ || *p != '=') return nullptr;
    p = SkipSpace(p + 1, end_);
    // An unquoted value is left to TinyXML, which reads it up to white space, '/' or '>'.
    if (p == end_ || (*p != '"' && *p != '\'')) return nullptr;
    const char quote = *p++;
    std::string_view value;
    if (!ReadValue(p, quote, &value)) return nullptr;
    if (++count > StanzaCodec::kMaxAttributes) return nullptr;
    // TinyXML refuses a repeated attribute.
    for (const PlainAttribute* a = e->attributes; a; a = a->next) {
      if (a->name == n) return nullptr;
    }
    PlainAttribute* a = attributes_.Add();
    *a = {n, value, nullptr};
    (last ? last->next : e->attributes) = a;
    last = a;
  }
}

const PlainElement* PlainStanzaParser::Parse(std::string_view stanza) {
  elements_.Clear();
  attributes_.Clear();
  texts_.Clear();
  if (decodedSize_ < stanza.size()) {
    decoded_ = std::make_unique_for_overwrite<char[]>(stanza.size());
    decodedSize_ = stanza.size();
  }
  decodedEnd_ = decoded_.get();
  const char* p = stanza.data();
  end_ = p + stanza.size();

  // The elements open around `p`; the bound is the one the codec checks before parsing.
  struct Open {
    PlainElement* element;
    PlainElement* lastChild;
    PlainText* lastText;
  };
  Open open[StanzaCodec::kMaxDepth];
  int depth = 0;
  PlainElement* root = nullptr;
  p = SkipSpace(p, end_);
  for (;;) {
    // At a start tag; any other markup is left to TinyXML.
    if (end_ - p < 2 || *p != '<' || !kNameStart[Byte(p + 1)]) return nullptr;
    bool closed = false;
    PlainElement* e = ReadStartTag(p, &closed);
    if (!e) return nullptr;
    if (depth == 0) {
      root = e;
    } else {
      Open& parent = open[depth - 1];
      (parent.lastChild ? parent.lastChild->next : parent.element->firstChild) = e;
      parent.lastChild = e;
    }
    if (!closed) {
      if (depth == StanzaCodec::kMaxDepth) return nullptr;
      open[depth++] = {e, nullptr, nullptr};
    }
    // Texts and end tags up to the next start tag.
    while (depth > 0) {
      std::string_view text;
      bool blank = false;
      if (!ReadText(p, &text, &blank)) return nullptr;
      Open& current = open[depth - 1];
      if (!blank) {
        PlainText* t = texts_.Add();
        *t = {text, nullptr};
        (current.lastText ? current.lastText->next : current.element->texts) = t;
        current.lastText = t;
      }
      if (end_ - p < 2) return nullptr;
      if (p[1] != '/') break;
      // TinyXML matches the end tag's name as a prefix and then wants white space and '>'.
      const std::string_view name = current.element->name;
      const char* q = p + 2;
      if (static_cast<size_t>(end_ - q) < name.size() || std::memcmp(q, name.data(), name.size()) != 0) return nullptr;
      q = SkipSpace(q + name.size(), end_);
      if (q == end_ || *q != '>') return nullptr;
      p = q + 1;
      --depth;
    }
    if (depth == 0) break;
  }
  // TinyXML ignores some of what may follow the root and parses the rest: only white space is plain.
  return SkipSpace(p, end_) == end_ ? root : nullptr;
}

void PlainStanzaParser::Release() {
  elements_.Release();
  attributes_.Release();
  texts_.Release();
  if (decodedSize_ > kKeptDecodedBytes) {
    decoded_.reset();
    decodedSize_ = 0;
  }
  decodedEnd_ = nullptr;
}

}  // namespace qvx_xmpp
