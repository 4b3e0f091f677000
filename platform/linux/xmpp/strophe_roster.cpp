// What the stock roster says about a contact: its groups and how far our subscription to it got.

#include <string>

#include "hux/string_convert.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

std::string StropheClient::RosterGroupsOf(xmpp_stanza_t* item) {
  std::string groups;
  for (xmpp_stanza_t* child = xmpp_stanza_get_children(item); child; child = xmpp_stanza_get_next(child)) {
    const char* name = xmpp_stanza_get_name(child);
    if (!name || std::string(name) != "group") continue;
    xmpp_stanza_t* node = xmpp_stanza_get_children(child);
    const char* text = node && xmpp_stanza_is_text(node) ? xmpp_stanza_get_text_ptr(node) : nullptr;
    if (!text) continue;
    const std::string group(text);
    // A line break would split one group into two.
    if (group.empty() || group.find('\n') != std::string::npos) continue;
    if (!groups.empty()) groups += '\n';
    groups += group;
  }
  return groups;
}

const RosterItemParam* StropheClient::RosterItemOf(const std::string& bare) const {
  const Hux::CStringW jid = Hux::FromUtf8(bare.c_str());
  for (const RosterItemParam& item : roster_) {
    if (item.jid == jid) return &item;
  }
  return nullptr;
}

bool StropheClient::AskedForSubscription(const std::string& bare) const {
  const RosterItemParam* item = RosterItemOf(bare);
  if (!item) return false;
  return item->text3 == u"to" || item->text3 == u"both" || item->text5 == u"subscribe";
}

}  // namespace qvx_xmpp
