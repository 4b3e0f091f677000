#pragma once
// One roster entry of the legacy chat client as the data helper keeps it: names, subscription and the
// presence of each resource. The client's roster records (RosterItemParam) carry the display name in
// `name`, the jid in `jid`, the roster's own name in `text3` and the subscription state in `value`.

#include <map>

#include "hux/cstring.h"
#include "qvx_xmpp/session_records.h"

class LegacyRosterItem {
 public:
  static constexpr int kNoPresence = 5;

  LegacyRosterItem() = default;
  explicit LegacyRosterItem(const qvx_xmpp::RosterItemParam& param);

  const Hux::CStringW& GetJid() const { return jid_; }
  const Hux::CStringW& GetDisplayName() const { return displayName_; }
  const Hux::CStringW& GetRosterName() const { return rosterName_; }
  int GetSubscription() const { return subscription_; }
  void SetRosterName(const Hux::CStringW& name) { rosterName_ = name; }
  void SetDisplayName(const Hux::CStringW& name) { displayName_ = name; }

  // Records a resource's presence; true when the set of resources changed (one came or went).
  // Presence 6 and above means the resource went offline.
  bool RecordPresence(const Hux::CStringW& resource, int state);
  int GetResourceCount() const { return static_cast<int>(resources_.size()); }
  // The smallest presence among the resources, kNoPresence without any.
  int MinPresence() const;

 private:
  Hux::CStringW jid_;
  Hux::CStringW displayName_;
  Hux::CStringW rosterName_;
  int subscription_ = 0;
  std::map<Hux::CStringW, int> resources_;
};
