/*
 * Keeps one contact's presence per resource; the map holds only states below 6, so its size is the
 * number of resources not offline.
 */
#include "chat_transport/legacy_roster_item.h"

#include <algorithm>

LegacyRosterItem::LegacyRosterItem(const qvx_xmpp::RosterItemParam& param)
    : jid_(param.jid), displayName_(param.name), rosterName_(param.text3), subscription_(param.value) {}

bool LegacyRosterItem::RecordPresence(const Hux::CStringW& resource, int state) {
  static constexpr int kOffline = 6;
  auto it = resources_.find(resource);
  if (state >= kOffline) {
    if (it == resources_.end()) return false;
    resources_.erase(it);
    return true;
  }
  if (it != resources_.end()) {
    it->second = state;
    // A new state for a known resource still answers false, since the set is unchanged;
    // MinPresence shows the difference.
    return false;
  }
  resources_.emplace(resource, state);
  return true;
}

int LegacyRosterItem::MinPresence() const {
  int lowest = kNoPresence;
  for (const auto& [resource, state] : resources_) lowest = std::min(lowest, state);
  return lowest;
}
