/*
 * Translates presence, device and encryption-policy values between their text or numeric forms and
 * the ones the store uses. E2EPolicyRecord reads and writes a policy as "key:value" items
 * separated by semicolons. The presence functions map show values to presences and back, and merge
 * two presences into one.
 */
#include "messenger_store/buddy_presence.h"

namespace ns_kelu_messager {

// "e2e:force;cid:7" gives mode 2 and client id "7". Items without a colon, with an empty key or
// value, or with an unknown key are skipped.
void E2EPolicyRecord::Parse(const Hux::CStringW& text) {
  if (text.IsEmpty()) {
    present = 0;
    return;
  }
  present = 1;
  int start = 0;
  // The last item has no semicolon, so its end becomes the text length; start then moves one past
  // that and ends the loop.
  while (start <= text.GetLength()) {
    int end = text.Find(u';', start);
    if (end < 0) end = text.GetLength();
    Hux::CStringW item = text.Mid(start, end - start);
    start = end + 1;
    int colon = item.Find(u':');
    if (colon < 0) continue;
    Hux::CStringW key = item.Left(colon);
    Hux::CStringW value = item.Mid(colon + 1);
    key.Trim();
    value.Trim();
    if (key.IsEmpty() || value.IsEmpty()) continue;
    if (key == u"e2e") {
      mode = value == u"force" ? 2 : (value == u"optional" ? 1 : 0);
    } else if (key == u"cid") {
      clientId = value;
    }
  }
}

Hux::CStringW E2EPolicyRecord::Format() const {
  Hux::CStringW text = u"e2e:";
  text += mode == 1 ? u"optional" : (mode == 2 ? u"force" : u"none");
  if (!clientId.IsEmpty()) {
    text += u";cid:";
    text += clientId;
  }
  return text;
}

// The first match wins: a name holding both "_pc" and "_pad" counts as a desktop. The match is
// case-sensitive and may be anywhere in the name.
int ResourceDeviceKind(const Hux::CStringW& name) {
  if (name.Find(u"_pc") >= 0) return kResourceDesktop;
  if (name.Find(u"_pad") >= 0) return kResourceTablet;
  if (name.Find(u"_mobile") >= 0) return kResourcePhone;
  return kResourceOther;
}

Hux::CStringW OwnResourceName() { return Hux::CStringW(u"KeluChat") + u"_" + u"pc"; }

ResourceRecord MakeOwnResourceRecord() {
  ResourceRecord record;
  record.origin = -1;
  record.name = OwnResourceName();
  return record;
}

int XmppShowToPresence(int show) {
  switch (show) {
    case 0:
    case 1:
      return kPresenceOnline;
    case 2:
      return kPresenceAway;
    case 3:
      return kPresenceExtendedAway;
    case 4:
      return kPresenceDoNotDisturb;
    default:
      return kPresenceOffline;
  }
}

// An offline incoming value never changes the result. Online outranks away and do-not-disturb in
// either order, but with extended away the later value wins, so the order of the calls matters.
int CombinePresence(int current, int incoming) {
  if (incoming == kPresenceOffline) return current;
  switch (current) {
    case kPresenceOffline:
    case kPresenceExtendedAway:
    case kPresenceDoNotDisturb:
      return incoming;
    case kPresenceAway:
      return incoming == kPresenceExtendedAway || incoming == kPresenceOnline ? incoming : kPresenceAway;
    case kPresenceOnline:
      return incoming == kPresenceExtendedAway ? kPresenceExtendedAway : kPresenceOnline;
    default:
      return current;
  }
}

// Not an exact inverse of XmppShowToPresence: shows 0 and 1 both become online, which maps back to
// 0. Away takes the default branch.
int MapPresenceToXmppValue(int presence) {
  switch (presence) {
    case kPresenceOffline:
      return 5;
    case kPresenceExtendedAway:
      return 3;
    case kPresenceOnline:
      return 0;
    case kPresenceDoNotDisturb:
      return 4;
    default:
      return 2;
  }
}

}  // namespace ns_kelu_messager
