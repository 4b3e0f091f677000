#pragma once
// The stanza codec's two parsing paths apart, for the tests and the differential fuzz target: Decode reads a
// stanza with its own plain parser where that parser answers, else with TinyXML, and both must give the same.

#include <optional>
#include <string_view>

#include "hux/export.h"
#include "qvx_xmpp/stanza_codec.h"

namespace qvx_xmpp {

// StanzaCodec::Decode through TinyXML only.
HUX_API StanzaError DecodeWithTinyXml(std::string_view stanza, IMMessageParam* message,
                                      StanzaPath path = StanzaPath::kLive);

// StanzaCodec::Decode through the plain parser only: nothing (and the record initial) when the stanza passes the
// checks but the parser leaves it to TinyXML.
HUX_API std::optional<StanzaError> DecodeWithPlainParser(std::string_view stanza, IMMessageParam* message,
                                                         StanzaPath path = StanzaPath::kLive);

}  // namespace qvx_xmpp
