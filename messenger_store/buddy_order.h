#pragma once
// Orders of contact lists and search results over jids. Both are strict weak orders even when a jid has
// no buddy: missing buddies are equal to each other and come after every known one, and without a
// container every jid is equal. The caller's flag (may be null) turns 1 when a comparison of two known
// buddies answered false; the store reads it.

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluBuddy;
class IKeluBuddyContainer;

// What the contact order compares of one buddy, read once (a list is sorted over these).
struct BuddyOrderKey {
  bool known = false;
  int priority = 0;
  int presence = 0;
  Hux::CStringW name;

  // Null: a missing buddy, after every known one.
  static BuddyOrderKey Of(const IKeluBuddy* buddy);
  // Known first; then sort priority (smaller first), presence (higher first), name without case.
  bool operator<(const BuddyOrderKey& other) const;
};

class BuddyLessByPriority {
 public:
  BuddyLessByPriority(IKeluBuddyContainer* buddies, int* flag) : buddies_(buddies), flag_(flag) {}
  // Sort priority, then presence (higher first), then display name without case.
  bool operator()(const Hux::CStringW& a, const Hux::CStringW& b) const;

 private:
  IKeluBuddyContainer* buddies_;
  int* flag_;
};

class BuddyLessByKeyword {
 public:
  BuddyLessByKeyword(IKeluBuddyContainer* buddies, const Hux::CStringW& keyword, int* flag)
      : buddies_(buddies), keyword_(keyword), flag_(flag) {}
  // Display names that start with the keyword first, then display name without case.
  bool operator()(const Hux::CStringW& a, const Hux::CStringW& b) const;

 private:
  IKeluBuddyContainer* buddies_;
  Hux::CStringW keyword_;
  int* flag_;
};

}  // namespace ns_kelu_messager
