// What the stock roster says about a contact: its groups and how far our subscription to it got.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/roster_cache.h"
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
  // Keyed as the items' jids read back in UTF-8, which is what a jid that is no UTF-8 compared as.
  return roster_.Find(Hux::ToUtf8String(Hux::FromUtf8(bare.c_str())));
}

bool StropheClient::AskedForSubscription(const std::string& bare) const {
  const RosterItemParam* item = RosterItemOf(bare);
  if (!item) return false;
  return item->text3 == u"to" || item->text3 == u"both" || item->text5 == u"subscribe";
}

std::string StropheClient::RosterCachePath() const {
  if (settings_.stateDir.empty() || ownBareJid_.empty()) return std::string();
  // The jid in hex: no character of it can leave the folder.
  std::string name = "roster-";
  for (unsigned char c : ownBareJid_) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    name += hex;
  }
  return settings_.stateDir + "/" + name + ".json";
}

void StropheClient::LoadRosterCache() {
  const std::string path = RosterCachePath();
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  // Bounded before it is read: a file larger than any roster the client writes is not one of its own.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > (64u << 20)) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RosterCacheRecord record;
  if (!DecodeRosterCache(text, &record)) {
    Hux::LogWarning("xmpp", "the stored roster of %s is unreadable; the whole roster is asked for", ownBareJid_);
    return;
  }
  keptRoster_ = std::move(record.items);
  keptVersion_ = record.version;
}

void StropheClient::SaveRosterCacheIfDue() {
  if (!rosterCacheDue_) return;
  rosterCacheDue_ = false;
  SaveRosterCache();
}

void StropheClient::SaveRosterCache() {
  const std::string path = RosterCachePath();
  if (path.empty() || rosterVersion_.empty()) return;
  RosterCacheRecord record;
  record.version = rosterVersion_;
  record.items = roster_.Items();
  // Written beside (private to the user) and renamed over: a crash or a full disk leaves the last whole file.
  const std::string temp = path + ".new";
  const std::string text = EncodeRosterCache(record);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) written = false;
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    Hux::LogWarning("xmpp", "the roster of %s could not be stored", ownBareJid_);
    ::unlink(temp.c_str());
  }
}

}  // namespace qvx_xmpp
