#pragma once
// Checks the bytes of an inbound XMPP stream before any XML parser sees them, so a hostile or broken
// server cannot make the client buffer or expand without limit. The verdict is sticky: once a rule is
// broken the stream must be closed.
//
// Rules (RFC 6120 section 11 restricts XMPP to a subset of XML):
// - one stanza (a top-level element of the stream, markup included) holds at most kMaxStanzaBytes:
//   4 times prosody's default c2s_stanza_size_limit (256 KiB) and 16 times the 65,536 bytes ejabberd and
//   MongooseIM document for max_stanza_size, far below Twisted's 10 MB cap, so no stanza a server relays
//   reaches it while a server's own large answers (archive pages) still do; the whole roster, which grows
//   with the account, is an iq allowed kMaxAnswerBytes while the client awaits it;
// - no DOCTYPE, entity or other markup declaration ("<!" other than a comment or a CDATA section);
// - elements nest at most kMaxDepth deep, the stream element included;
// - the bytes are UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
// A stream header at the top level is a stream restart (after STARTTLS and SASL), not a stanza.

#include <cstddef>
#include <cstdint>
#include <string>

#include "hux/export.h"

namespace qvx_xmpp {

class HUX_API XmppStreamGuard {
 public:
  static constexpr size_t kMaxStanzaBytes = 1024 * 1024;
  // While the client awaits the whole roster, an iq may hold kMaxAnswerBytes: an account's roster of tens of
  // thousands of contacts is one answer, past the bound of any other stanza. Its texts stay short (libstrophe
  // copies a text whole at each piece the parser hands it, so a long one costs its square).
  static constexpr size_t kMaxAnswerBytes = 8 * 1024 * 1024;
  static constexpr size_t kMaxAnswerTextBytes = 64 * 1024;
  static constexpr int kMaxDepth = 32;

  enum class Verdict { kOk = 0, kTooLarge, kDeclaration, kTooDeep, kBadUtf8 };

  // Takes the next bytes of the stream; kOk while every rule holds, else the first rule broken.
  Verdict Feed(const char* data, size_t size);
  Verdict verdict() const { return verdict_; }
  uint64_t bytesSeen() const { return bytesSeen_; }
  int depth() const { return depth_; }
  static const char* Describe(Verdict verdict);
  // An iq that begins while `allow` holds may hold kMaxAnswerBytes; every other stanza kMaxStanzaBytes.
  void AllowLargeAnswer(bool allow) { allowLarge_ = allow; }

 private:
  enum class State { kText, kMarkup, kStartTag, kAttrValue, kEndTag, kBang, kComment, kCData, kInstruction };
  Verdict Fail(Verdict verdict) { return verdict_ = verdict; }
  bool Utf8Byte(unsigned char c);
  void CloseStartTag();
  // The step for the byte after '<'.
  void TakeMarkupByte(char c);
  size_t QuietRunEnd(const char* data, size_t i, size_t size);
  // Only the ends of comments, CDATA sections and instructions are found on the last bytes; each of them starts
  // with no bytes kept.
  bool WatchesTail() const {
    return state_ == State::kComment || state_ == State::kCData || state_ == State::kInstruction;
  }

  Verdict verdict_ = Verdict::kOk;
  State state_ = State::kText;
  uint64_t bytesSeen_ = 0;
  int depth_ = 0;
  size_t unitBytes_ = 0;  // bytes of the stanza (or top-level markup) under way
  bool allowLarge_ = false;
  size_t limit_ = kMaxStanzaBytes;  // the bound of the stanza under way, set as its start tag closes
  size_t textBytes_ = 0;            // of the text under way in a large answer, since the last tag
  bool InAnswerText() const {
    return limit_ == kMaxAnswerBytes && ((state_ == State::kText && depth_ >= 2) || state_ == State::kCData);
  }
  std::string name_;      // the start tag's name so far (its first bytes)
  bool nameDone_ = false;
  bool selfClosing_ = false;
  char quote_ = 0;
  std::string bang_;   // what follows "<!", until it is known to be a comment or CDATA
  uint32_t tail_ = 0;  // the last bytes of a comment, CDATA section or instruction, to find its end
  // UTF-8 sequence under way: continuation bytes still due and the allowed range of the next one.
  int utf8Due_ = 0;
  unsigned char utf8Low_ = 0x80;
  unsigned char utf8High_ = 0xBF;
};

}  // namespace qvx_xmpp
