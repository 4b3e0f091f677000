// The stanza codec's own parser of plain stanzas against TinyXML, on any input: where the plain parser answers,
// the record and the error are what the TinyXML path gives; where it leaves the stanza to TinyXML, the record is
// untouched; and Decode gives the TinyXML path's answer either way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/linux/xmpp/stanza_codec_internal.h"
#include "qvx_xmpp/stanza_codec.h"

namespace {

void Check(std::string_view input, qvx_xmpp::StanzaPath path) {
  using qvx_xmpp::IMMessageParam;
  using qvx_xmpp::StanzaError;
  IMMessageParam viaTinyXml;
  const StanzaError tinyXml = qvx_xmpp::DecodeWithTinyXml(input, &viaTinyXml, path);
  IMMessageParam viaPlain;
  const std::optional<StanzaError> plain = qvx_xmpp::DecodeWithPlainParser(input, &viaPlain, path);
  if (plain ? *plain != tinyXml || !(viaPlain == viaTinyXml) : !(viaPlain == IMMessageParam())) std::abort();
  IMMessageParam decoded;
  if (qvx_xmpp::StanzaCodec::Decode(input, &decoded, path) != tinyXml || !(decoded == viaTinyXml)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(input, qvx_xmpp::StanzaPath::kLive);
  Check(input, qvx_xmpp::StanzaPath::kHistory);
  return 0;
}
