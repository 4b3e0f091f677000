#pragma once
// The roster a chat client last stood at, with its roster version (XEP-0237), kept on disk between runs so the
// next start can ask with that version and hear "unchanged" instead of downloading the whole roster again.
// One JSON object per account: {"version": text, "items": [{"jid", "name", "subscription", "groups", "ask"}]}.
// The file is read as outside input: anything out of shape (or over the bounds) is refused whole, and the client
// then asks without a version, as a new client does.

#include <string>
#include <string_view>
#include <vector>

#include "hux/export.h"
#include "qvx_xmpp/session_records.h"

namespace qvx_xmpp {

struct RosterCacheRecord {
  std::string version;  // not empty in a record that is read back
  // jid, name, text3 subscription, text4 groups (one per line), text5 ask
  std::vector<RosterItemParam> items;
};

inline constexpr size_t kRosterCacheMaxItems = 100000;
inline constexpr size_t kRosterCacheMaxText = 3072;  // bytes of one text

HUX_API std::string EncodeRosterCache(const RosterCacheRecord& record);
// False (record untouched) for a text that is not one well-formed record within the bounds.
HUX_API bool DecodeRosterCache(std::string_view text, RosterCacheRecord* record);

}  // namespace qvx_xmpp
