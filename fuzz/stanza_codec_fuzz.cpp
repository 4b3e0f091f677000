// The stanza codec on any input: no crash, a clean refusal, or a record whose stanza is well-formed
// XML 1.0 (checked by a second parser) and encodes the same after another decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qvx_xmpp/stanza_codec.h"
#include "xml_check.h"

namespace {

void Check(std::string_view input, qvx_xmpp::StanzaPath path) {
  using qvx_xmpp::StanzaCodec;
  using qvx_xmpp::StanzaError;
  qvx_xmpp::IMMessageParam m;
  if (StanzaCodec::Decode(input, &m, path) != StanzaError::kNone) {
    if (!m.body.IsEmpty() || m.type != qvx_xmpp::kMessageTypeUnset) std::abort();
    return;
  }
  std::string once;
  const StanzaError encoded = StanzaCodec::Encode(m, &once);
  if (encoded == StanzaError::kTooLarge) return;  // escaping can grow a stanza past the bound
  if (encoded != StanzaError::kNone || !hux_test::XmlWellFormedError(once).empty()) std::abort();
  qvx_xmpp::IMMessageParam again;
  std::string twice;
  if (StanzaCodec::Decode(once, &again, path) != StanzaError::kNone) std::abort();
  if (StanzaCodec::Encode(again, &twice) != StanzaError::kNone || twice != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(input, qvx_xmpp::StanzaPath::kLive);
  Check(input, qvx_xmpp::StanzaPath::kHistory);
  return 0;
}
