#pragma once
// Turns a chat message record into one message stanza (UTF-8) and back. The base fields follow the
// server's message format (attributes of "message", "body", and the "klext" extension with its
// "from", "to" and "obj" children); every payload is a child element in one of the module's own
// namespaces; a fed history stanza carries the "bp" envelope. It is the one parser of chat input,
// so it checks size, text and nesting before parsing.
//
// Output is always well-formed XML 1.0: characters XML forbids (C0 controls but tab, LF and CR; U+FFFE,
// U+FFFF) become U+FFFD on encode and on decode, and an encode over the decoder's size bound fails.

#include <cstddef>
#include <string>
#include <string_view>

#include "hux/export.h"
#include "qvx_xmpp/im_message_param.h"

namespace qvx_xmpp {

enum class StanzaError {
  kNone = 0,
  kEmpty,       // no text
  kTooLarge,    // more than kMaxStanzaBytes (decoding, or the encoded form)
  kBadText,     // a NUL byte, invalid UTF-8, or a reference to NUL, a surrogate or past U+10FFFF
  kTooDeep,     // elements nested deeper than kMaxDepth
  kNotXml,      // does not parse, or holds an XML declaration
  kNotMessage,  // the root is not a "message" element
  // An element with more than kMaxAttributes: the parser compares each attribute with all before it.
  kTooManyAttributes,
};

// Where a decoded stanza comes from: only the server's history carries the real sender ("realfrom")
// of a room message; on any other path that attribute is ignored.
enum class StanzaPath { kLive = 0, kHistory };

class HUX_API StanzaCodec {
 public:
  static constexpr size_t kMaxStanzaBytes = 256 * 1024;
  static constexpr int kMaxDepth = 16;
  static constexpr int kMaxAttributes = 64;

  // Narrow texts are written as UTF-8 (an invalid sequence becomes U+FFFD), as are wide texts (a lone
  // surrogate becomes U+FFFD). Reserved fields are not carried. Fails with kTooLarge (and an empty
  // stanza) when the result would be more than kMaxStanzaBytes.
  static StanzaError Encode(const IMMessageParam& message, std::string* stanza);

  // On success the record holds the stanza's fields over the initial values; on failure it is left
  // as the initial record and the error says why.
  static StanzaError Decode(std::string_view stanza, IMMessageParam* message, StanzaPath path = StanzaPath::kLive);

  // The checks Decode makes before parsing.
  static StanzaError CheckBounds(std::string_view stanza);

  // A text as a receiver reads it back after Encode: what XML cannot carry is U+FFFD already, so a sender
  // can keep exactly the text that went on the wire.
  static Hux::CStringW CarriableText(const Hux::CStringW& text);
};

}  // namespace qvx_xmpp
