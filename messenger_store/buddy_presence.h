#pragma once
// Presence values, the resources of a contact and their end-to-end policy texts.
// Presence: 0 offline, 1 away, 2 extended away, 3 online, 4 do not disturb.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

constexpr int kPresenceOffline = 0;
constexpr int kPresenceAway = 1;
constexpr int kPresenceExtendedAway = 2;
constexpr int kPresenceOnline = 3;
constexpr int kPresenceDoNotDisturb = 4;

// The policy a resource announces: "e2e:force;cid:<client id>".
struct E2EPolicyRecord {
  int32_t mode = 0;  // 0 none, 1 optional, 2 force
  Hux::CStringW clientId;
  int32_t present = 0;

  // An empty text only clears the present flag.
  void Parse(const Hux::CStringW& text);
  Hux::CStringW Format() const;
};

enum ResourceKind { kResourceOther = 0, kResourceDesktop = 1, kResourcePhone = 2, kResourceTablet = 3 };

int ResourceDeviceKind(const Hux::CStringW& name);
inline bool IsPcResource(const Hux::CStringW& name) { return ResourceDeviceKind(name) == kResourceDesktop; }
inline bool IsPadResource(const Hux::CStringW& name) { return ResourceDeviceKind(name) == kResourceTablet; }
inline bool IsMobileResource(const Hux::CStringW& name) { return ResourceDeviceKind(name) == kResourcePhone; }

struct ResourceRecord {
  int32_t origin = -1;  // 0 learnt from a presence, 5 listed with the roster
  Hux::CStringW name;
  int32_t reserved = 0;
  Hux::CStringW statusText;
  int32_t presence = kPresenceOffline;
  E2EPolicyRecord policy;
};

// The signed-in user's own resource.
ResourceRecord MakeOwnResourceRecord();
Hux::CStringW OwnResourceName();

int XmppShowToPresence(int show);
int CombinePresence(int current, int incoming);
int MapPresenceToXmppValue(int presence);

}  // namespace ns_kelu_messager
