// The codec's checks on a stanza as libstrophe's parser built it, and the reading of a message stanza given as
// text the way the chat stream reads it (for the tests and the fuzz target).

#include <cstring>
#include <string>

#include "qvx_xmpp/strophe_answers.h"
#include "strophe_stanza.h"

namespace qvx_xmpp::strophe {

namespace {

// What the stanza's printed form would hold, markup aside: names, attribute values and text.
struct TreeWalk {
  size_t maxBytes = StanzaCodec::kMaxStanzaBytes;
  size_t bytes = 0;
  StanzaError error = StanzaError::kNone;
};

void Walk(xmpp_stanza_t* element, int depth, TreeWalk* walk) {
  if (depth > StanzaCodec::kMaxDepth) {
    walk->error = StanzaError::kTooDeep;
    return;
  }
  const int attributes = xmpp_stanza_get_attribute_count(element);
  if (attributes > StanzaCodec::kMaxAttributes) {
    walk->error = StanzaError::kTooManyAttributes;
    return;
  }
  // The walk of libstrophe's attribute hash allocates an iterator: an element whose one attribute is its
  // namespace (most children) is counted by a look-up.
  const char* ns = attributes == 1 ? xmpp_stanza_get_attribute(element, "xmlns") : nullptr;
  if (ns) {
    walk->bytes += std::strlen("xmlns") + std::strlen(ns) + 4;
  } else if (attributes > 0) {
    const char* pairs[2 * StanzaCodec::kMaxAttributes];
    const int filled = xmpp_stanza_get_attributes(element, pairs, 2 * StanzaCodec::kMaxAttributes);
    for (int i = 0; i + 1 < filled; i += 2) walk->bytes += std::strlen(pairs[i]) + std::strlen(pairs[i + 1]) + 4;
  }
  const char* name = xmpp_stanza_get_name(element);
  walk->bytes += 2 * (name ? std::strlen(name) : 0) + 5;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(element); c && walk->error == StanzaError::kNone;
       c = xmpp_stanza_get_next(c)) {
    if (xmpp_stanza_is_text(c)) {
      const char* text = xmpp_stanza_get_text_ptr(c);
      walk->bytes += text ? std::strlen(text) : 0;
    } else {
      Walk(c, depth + 1, walk);
    }
    if (walk->bytes > walk->maxBytes) walk->error = StanzaError::kTooLarge;
  }
}

}  // namespace

StanzaError CheckStanzaTree(xmpp_stanza_t* stanza, size_t maxBytes) {
  if (!stanza) return StanzaError::kEmpty;
  TreeWalk walk;
  walk.maxBytes = maxBytes;
  Walk(stanza, 1, &walk);
  return walk.error;
}

}  // namespace qvx_xmpp::strophe

namespace qvx_xmpp {

StanzaError ReadMessageStanza(const std::string& stanza, IMMessageParam* record, StanzaPath path) {
  if (!record) return StanzaError::kEmpty;
  *record = IMMessageParam();
  StanzaError error = StanzaError::kNotXml;
  strophe::ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) {
    error = strophe::CheckStanzaTree(parsed);
    if (error == StanzaError::kNone) error = strophe::DecodeStanzaTree(parsed, record, path);
    return true;
  });
  return error;
}

}  // namespace qvx_xmpp
