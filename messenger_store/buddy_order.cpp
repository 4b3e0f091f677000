/*
 * Compares contacts for sorting, given only their jids. Both comparators look the jids up in the
 * container on each call and let CompareKnown settle pairs with a missing buddy, which leaves the
 * caller's flag untouched. Pairs of known buddies are decided by BuddyOrderKey or by keyword and
 * name, and that answer passes through Record, which may raise the flag.
 */
#include "messenger_store/buddy_order.h"

#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/buddy_presence.h"
#include "messenger_store/containers.h"

namespace ns_kelu_messager {
namespace {

Hux::CStringW SortName(const IKeluBuddy* buddy) {
  Hux::CStringW name = buddy->GetDisplayName();
  if (name.IsEmpty()) name = buddy->GetScreenName();
  if (name.IsEmpty()) name = buddy->GetJid();
  return name;
}

// A buddy who is offline but on a mobile device sorts among the online ones.
int SortPresence(const IKeluBuddy* buddy) {
  int presence = buddy->GetPresence();
  return presence == kPresenceOffline && buddy->IsOnMobileDevice() ? kPresenceOnline : presence;
}

// Known buddies come before missing ones; two missing ones are equal. Returns -1 when both are known.
int CompareKnown(const IKeluBuddy* a, const IKeluBuddy* b, bool* less) {
  if (a && b) return -1;
  *less = a != nullptr;
  return 0;
}

// Equal pairs raise the flag too, since neither is less. It is never set back to 0 here, so the
// caller has to clear it before a sort.
bool Record(bool less, int* flag) {
  if (!less && flag) *flag = 1;
  return less;
}

}  // namespace

BuddyOrderKey BuddyOrderKey::Of(const IKeluBuddy* buddy) {
  BuddyOrderKey key;
  if (!buddy) return key;
  key.known = true;
  key.priority = buddy->GetSortPriority();
  key.presence = SortPresence(buddy);
  key.name = SortName(buddy);
  return key;
}

bool BuddyOrderKey::operator<(const BuddyOrderKey& other) const {
  // True only for known against missing; two missing keys give false both ways and so count as
  // equal.
  if (!known || !other.known) return known && !other.known;
  if (priority != other.priority) return priority < other.priority;
  if (presence != other.presence) return presence > other.presence;
  return name.CompareNoCase(other.name) < 0;
}

bool BuddyLessByPriority::operator()(const Hux::CStringW& a, const Hux::CStringW& b) const {
  if (!buddies_) return false;
  const IKeluBuddy* left = buddies_->GetBuddy(a, 1);
  const IKeluBuddy* right = buddies_->GetBuddy(b, 1);
  bool less = false;
  if (CompareKnown(left, right, &less) == 0) return less;
  return Record(BuddyOrderKey::Of(left) < BuddyOrderKey::Of(right), flag_);
}

bool BuddyLessByKeyword::operator()(const Hux::CStringW& a, const Hux::CStringW& b) const {
  if (!buddies_) return false;
  const IKeluBuddy* left = buddies_->GetBuddy(a, 1);
  const IKeluBuddy* right = buddies_->GetBuddy(b, 1);
  bool less = false;
  if (CompareKnown(left, right, &less) == 0) return less;
  Hux::CStringW leftName = SortName(left);
  Hux::CStringW rightName = SortName(right);
  // The keyword is compared as it stands with lowered copies of the names, so it must already be
  // lower case. With "an", "Anna" comes before "Abe"; "Anna" and "Andy" both match and fall
  // through to the name order.
  if (!keyword_.IsEmpty()) {
    Hux::CStringW leftLower = leftName;
    Hux::CStringW rightLower = rightName;
    bool leftStarts = leftLower.MakeLower().Find(keyword_) == 0;
    bool rightStarts = rightLower.MakeLower().Find(keyword_) == 0;
    if (leftStarts != rightStarts) return Record(leftStarts, flag_);
  }
  return Record(leftName.CompareNoCase(rightName) < 0, flag_);
}

}  // namespace ns_kelu_messager
