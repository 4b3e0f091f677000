/*
 * Offers read-only access to the buddies by position, jid or text, along with the user's own item
 * and an unread total. Results are plain pointers, and a search fills the caller's vector.
 */
#pragma once
// The legacy chat buddy list as the user interface reads it.

#include <vector>

#include "hux/cstring.h"

class IQVXBuddyItem;

class IQVXPTBuddyHelper {
 public:
  virtual int GetBuddyCount() const = 0;                                                              // 0
  virtual IQVXBuddyItem* GetBuddyAt(int index) const = 0;                                             // 1
  virtual int IndexOfBuddy(const IQVXBuddyItem* buddy) const = 0;                                     // 2
  virtual IQVXBuddyItem* FindBuddy(const Hux::CStringW& jid, const Hux::CStringW& second) const = 0;  // 3
  virtual int SearchBuddies(const Hux::CStringW& text, std::vector<IQVXBuddyItem*>& out) const = 0;   // 4
  virtual IQVXBuddyItem* GetOwnItem() const = 0;                                                      // 5
  virtual int GetUnreadCount() const = 0;                                                             // 6

 protected:
  // Users of the interface cannot delete the helper through it.
  ~IQVXPTBuddyHelper() = default;
};
