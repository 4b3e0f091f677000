#pragma once
// Readers of chat-server answers the XMPP client over libstrophe takes apart, open to the fuzz targets.
// Each reads one stanza given as XML text; false for a stanza it does not accept, leaving the outs empty.

#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"

namespace qvx_xmpp {

// A private-storage answer (jabber:iq:private) holding the element of `ns`: its items' texts in order. A
// list keeps each non-empty text once; the stored value (`list` false) keeps every text as it stands.
HUX_API bool ReadStoredListAnswer(const std::string& stanza, const std::string& ns, bool list,
                                  std::vector<Hux::CStringW>* items);

}  // namespace qvx_xmpp
