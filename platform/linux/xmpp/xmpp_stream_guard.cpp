#include "qvx_xmpp/xmpp_stream_guard.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace qvx_xmpp {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a run of bytes from `i` that holds neither `stop` nor a byte past ASCII ends: eight bytes are passed at a time.
size_t ScanTo(const char* data, size_t i, size_t size, char stop) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t stops = kOnes * static_cast<unsigned char>(stop);
  size_t end = i;
  while (size - end >= 8) {
    uint64_t word;
    std::memcpy(&word, data + end, 8);
    const uint64_t matched = word ^ stops;  // a zero byte where the stop is
    if ((((matched - kOnes) & ~matched) | word) & kHighs) break;
    end += 8;
  }
  while (end < size && static_cast<unsigned char>(data[end]) < 0x80 && data[end] != stop) ++end;
  return end;
}

// The bytes a start tag acts on: kTagStop always (bytes past ASCII among them), kBlank while its name is under way.
constexpr uint8_t kTagStop = 1;
constexpr uint8_t kBlank = 2;
constexpr std::array<uint8_t, 256> kTagBytes = [] {
  std::array<uint8_t, 256> bytes{};
  for (int c = 0x80; c < 0x100; ++c) bytes[c] = kTagStop;
  bytes['>'] = bytes['/'] = bytes['"'] = bytes['\''] = kTagStop;
  bytes[' '] = bytes['\t'] = bytes['\r'] = bytes['\n'] = kBlank;
  return bytes;
}();

// The stream element under any prefix: its header at the top level restarts the stream.
bool IsStreamName(const std::string& name) {
  return name == "stream" || (name.size() > 7 && name.compare(name.size() - 7, 7, ":stream") == 0);
}

}  // namespace

const char* XmppStreamGuard::Describe(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "within bounds";
    case Verdict::kTooLarge:
      return "a stanza over the size bound";
    case Verdict::kDeclaration:
      return "a DOCTYPE or markup declaration";
    case Verdict::kTooDeep:
      return "elements nested too deep";
    case Verdict::kBadUtf8:
      return "invalid UTF-8";
  }
  return "unknown";
}

bool XmppStreamGuard::Utf8Byte(unsigned char c) {
  if (utf8Due_ > 0) {
    if (c < utf8Low_ || c > utf8High_) return false;
    --utf8Due_;
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
    return true;
  }
  if (c < 0x80) return true;
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    utf8Due_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    utf8Due_ = 2;
    if (c == 0xE0) utf8Low_ = 0xA0;   // overlong
    if (c == 0xED) utf8High_ = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    utf8Due_ = 3;
    if (c == 0xF0) utf8Low_ = 0x90;   // overlong
    if (c == 0xF4) utf8High_ = 0x8F;  // past U+10FFFF
  } else {
    return false;
  }
  return true;
}

void XmppStreamGuard::CloseStartTag() {
  state_ = State::kText;
  textBytes_ = 0;
  if (selfClosing_) return;
  if (depth_ == 1 && IsStreamName(name_)) return;
  if (++depth_ > kMaxDepth) Fail(Verdict::kTooDeep);
  if (depth_ == 2 && allowLarge_ && name_ == "iq") limit_ = kMaxAnswerBytes;
}

// Where the run of bytes from `i` on ends that the state passes without acting on any: ASCII bytes other than
// the few it looks for (a start tag's name is taken along). Called only with no UTF-8 sequence under way.
[[gnu::always_inline]] inline size_t XmppStreamGuard::QuietRunEnd(const char* data, size_t i, size_t size) {
  auto scan = [&](auto stops) {
    size_t end = i;
    while (end < size && static_cast<unsigned char>(data[end]) < 0x80 && !stops(data[end])) ++end;
    return end;
  };
  switch (state_) {
    case State::kText:
      return ScanTo(data, i, size, '<');
    case State::kAttrValue:
      return ScanTo(data, i, size, quote_);
    case State::kStartTag: {
      // Each byte but '/' undoes a '/' before it; a blank ends the name. A quoted value whose closing quote comes
      // before any byte past ASCII is passed with its quotes, as the steps for them would pass it.
      size_t end = i;
      size_t nameFrom = i;
      for (;;) {
        const uint8_t stops = nameDone_ ? kTagStop : kTagStop | kBlank;
        while (end < size && !(kTagBytes[static_cast<unsigned char>(data[end])] & stops)) ++end;
        if (!nameDone_ && name_.size() < 64) {
          name_.append(data + nameFrom, std::min(end - nameFrom, 64 - name_.size()));
        }
        if (end == size || (data[end] != '"' && data[end] != '\'')) break;
        const size_t close = ScanTo(data, end + 1, size, data[end]);
        if (close == size || data[close] != data[end]) break;
        nameDone_ = true;
        end = close + 1;
        nameFrom = end;
      }
      if (end > i) selfClosing_ = false;
      return end;
    }
    case State::kEndTag:
    case State::kComment:
    case State::kCData:
    case State::kInstruction:
      return scan([](char c) { return c == '>'; });
    default:
      return i;
  }
}

void XmppStreamGuard::TakeMarkupByte(char c) {
  if (c == '/') {
    state_ = State::kEndTag;
  } else if (c == '!') {
    state_ = State::kBang;
    bang_.clear();
  } else if (c == '?') {
    state_ = State::kInstruction;
    tail_ = 0;
  } else {
    state_ = State::kStartTag;
    name_.assign(1, c);
    nameDone_ = false;
    selfClosing_ = false;
    if (c == '>') CloseStartTag();
  }
}

XmppStreamGuard::Verdict XmppStreamGuard::Feed(const char* data, size_t size) {
  for (size_t i = 0; i < size && verdict_ == Verdict::kOk; ++i) {
    // A run of bytes the state does not act on changes only the counts: it is passed in one step.
    if (utf8Due_ == 0) {
      const bool counted = depth_ >= 2 || state_ != State::kText;
      // The byte past the bound is left to the step below, which fails on it.
      size_t room = counted ? (unitBytes_ < limit_ ? limit_ - unitBytes_ : 0) : size - i;
      const bool answerText = InAnswerText();
      if (answerText) room = std::min(room, textBytes_ < kMaxAnswerTextBytes ? kMaxAnswerTextBytes - textBytes_ : 0);
      const size_t run = std::min(QuietRunEnd(data, i, std::min(size, i + room)) - i, room);
      if (run > 0) {
        bytesSeen_ += run;
        if (counted) unitBytes_ += run;
        if (answerText) textBytes_ += run;
        if (WatchesTail()) {
          for (size_t k = run > 4 ? run - 4 : 0; k < run; ++k) {
            tail_ = (tail_ << 8) | static_cast<unsigned char>(data[i + k]);
          }
        }
        i += run;
        if (i == size) break;
      }
    }
    const char c = data[i];
    ++bytesSeen_;
    if ((utf8Due_ > 0 || static_cast<unsigned char>(c) >= 0x80) && !Utf8Byte(static_cast<unsigned char>(c)))
      return Fail(Verdict::kBadUtf8);
    if ((depth_ >= 2 || state_ != State::kText) && ++unitBytes_ > limit_) return Fail(Verdict::kTooLarge);
    if (InAnswerText() && ++textBytes_ > kMaxAnswerTextBytes) return Fail(Verdict::kTooLarge);
    if (WatchesTail()) tail_ = (tail_ << 8) | static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText:
        if (c != '<') break;
        state_ = State::kMarkup;
        // The byte after '<' mostly starts a name or an end tag: it is taken here as its own step would take it,
        // counted within the bound.
        if (i + 1 < size && unitBytes_ < limit_) {
          const char next = data[i + 1];
          if (static_cast<unsigned char>(next) < 0x80 && next != '!' && next != '?' && next != '>') {
            ++i;
            ++bytesSeen_;
            ++unitBytes_;
            TakeMarkupByte(next);
          }
        }
        break;
      case State::kMarkup:
        TakeMarkupByte(c);
        break;
      case State::kStartTag:
        if (c == '>') {
          CloseStartTag();
        } else if (c == '/') {
          selfClosing_ = true;
        } else {
          selfClosing_ = false;
          if (c == '"' || c == '\'') {
            quote_ = c;
            state_ = State::kAttrValue;
            nameDone_ = true;
          } else if (IsSpace(c)) {
            nameDone_ = true;
          } else if (!nameDone_ && name_.size() < 64) {
            name_.push_back(c);
          }
        }
        break;
      case State::kAttrValue:
        if (c == quote_) state_ = State::kStartTag;
        break;
      case State::kEndTag:
        if (c == '>') {
          if (depth_ > 0) --depth_;
          state_ = State::kText;
          textBytes_ = 0;
        }
        break;
      case State::kBang: {
        static constexpr char kCDataOpen[] = "[CDATA[";
        bang_.push_back(c);
        if (bang_ == "--") {
          state_ = State::kComment;
          tail_ = 0;
        } else if (bang_ == kCDataOpen) {
          state_ = State::kCData;
          tail_ = 0;
        } else if (bang_ != "-" && std::string(kCDataOpen).compare(0, bang_.size(), bang_) != 0) {
          return Fail(Verdict::kDeclaration);
        }
        break;
      }
      case State::kComment:
        if ((tail_ & 0xFFFFFF) == ('-' << 16 | '-' << 8 | '>')) state_ = State::kText;
        break;
      case State::kCData:
        if ((tail_ & 0xFFFFFF) == (']' << 16 | ']' << 8 | '>')) state_ = State::kText;
        break;
      case State::kInstruction:
        if ((tail_ & 0xFFFF) == ('?' << 8 | '>')) state_ = State::kText;
        break;
    }
    if (state_ == State::kText && depth_ <= 1) {
      unitBytes_ = 0;
      limit_ = kMaxStanzaBytes;
    }
  }
  return verdict_;
}

}  // namespace qvx_xmpp
