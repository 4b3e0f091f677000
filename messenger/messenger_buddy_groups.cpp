// The named contact groups ("Friends", "Favorites", "AutoAccept"): who enters and leaves them, which of
// those changes reach the roster on the chat server, and the roster groups the session publishes.

#include <algorithm>
#include <set>

#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"
#include "qvx_xmpp/xmpp_client.h"

namespace ns_kelu_messager {

namespace {
// These are the names as callers pass them and as the roster's group lines carry them. The store's
// groups are looked up by the separate k...GroupKey values, so the two sets must not be mixed.
constexpr char16_t kFriendsName[] = u"Friends";
constexpr char16_t kFavoritesName[] = u"Favorites";
constexpr char16_t kAutoAcceptName[] = u"AutoAccept";
}  // namespace

// Membership alone is not enough: a member of the Friends group whose stored buddy has contact
// type 1 is no friend yet. A member with no stored buddy counts as one.
int CKeluMessenger::IsFriend(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  CMessengerBuddyGroup* friends = data_.FindBuddyGroup(kFriendsGroupKey, {});
  if (!friends || !friends->HasMember(jid)) return 0;
  const IKeluBuddy* buddy = data_.GetBuddy(jid, 0);
  return buddy && buddy->IsContactType1() ? 0 : 1;
}

// groupName is a store key here, not one of the names above. Callers report after the store has
// changed, and a group that is not found is reported with an empty id.
void CKeluMessenger::ReportAddedToGroup(const Hux::CStringW& groupName, const Hux::CStringW& jid) {
  if (!ui_) return;
  CMessengerBuddyGroup* group = data_.FindBuddyGroup(groupName, {});
  ui_->OnBuddyAddedToGroup(group ? group->GetIdText() : Hux::CStringW(), {jid});
}

// The branch is chosen by exact name. Anything other than Favorites and AutoAccept, Friends
// included, takes the last path: an ordinary add to the roster, then AcceptAsFriend.
int CKeluMessenger::AddBuddyToGroup(const Hux::CStringW& jid, int value, const Hux::CStringW& groupName) {
  if (jid.IsEmpty()) return 0;
  if (groupName == kFavoritesName) {
    // The list holds the groups the contact ends up in, not just the new one: a friend is sent as
    // Favorites plus Friends, and the removal below sends Friends alone.
    std::vector<Hux::CStringW> groups{kFavoritesName};
    if (IsFriend(jid)) groups.push_back(kFriendsName);
    // The server is asked before the store changes, so a refused request leaves the local
    // Favorites as they were.
    if (!xmpp_.RosterGroupOp(jid, groups, value)) return 0;
    if (!data_.AddToFavorites(jid)) return 0;
    ReportAddedToGroup(kFavoritesGroupKey, jid);
    return 1;
  }
  if (groupName == kAutoAcceptName) {
    // Kept on this device only: the chat server never hears of it.
    if (!data_.AddToAutoAccept(jid)) return 0;
    ReportAddedToGroup(kAutoAcceptGroupKey, jid);
    return 1;
  }
  if (!xmpp_.AddBuddy(jid, value)) return 0;
  AcceptAsFriend(jid, Hux::CStringW());
  return 1;
}

// Only Favorites and AutoAccept can be left this way; any other name returns 0 and changes
// nothing. Leaving Friends goes through RemoveBuddy.
int CKeluMessenger::RemoveBuddyFromGroup(const Hux::CStringW& jid, const Hux::CStringW& groupName) {
  if (jid.IsEmpty()) return 0;
  CMessengerBuddyGroup* group = nullptr;
  if (groupName == kFavoritesName) {
    // A friend stays on the roster with Friends as the remaining group. A contact who was only a
    // favorite has no group left, so the whole roster item is removed.
    const bool sent = IsFriend(jid) ? xmpp_.RosterGroupOp(jid, {kFriendsName}, 0) : xmpp_.RemoveBuddy(jid, 0);
    if (!sent || !data_.RemoveFromFavorites(jid)) return 0;
    group = data_.GetFavoritesGroup(0);
  } else if (groupName == kAutoAcceptName) {
    if (!data_.RemoveFromAutoAccept(jid)) return 0;
    group = data_.GetAutoAcceptGroup(0);
  } else {
    return 0;
  }
  if (ui_) ui_->OnBuddyRemovedFromGroup(group ? group->GetIdText() : Hux::CStringW(), {jid});
  return 1;
}

// The contact leaves both local groups only after the roster removal was accepted. The results of
// the two store calls are ignored, since a friend need not be a favorite.
int CKeluMessenger::RemoveBuddy(const Hux::CStringW& jid) {
  if (!IsFriendJID(jid) || !xmpp_.RemoveBuddy(jid, 0)) return 0;
  data_.RemoveFromFavorites(jid);
  data_.RemoveFromFriends(jid);
  if (ui_) ui_->OnBuddyRemoved(jid, 0);
  return 1;
}

// Changes the store and the UI only; no roster request is sent from here. An empty JID or the
// user's own is ignored, and the UI hears nothing if the buddy could not be stored.
void CKeluMessenger::AddBuddyAsFriend(const Hux::CStringW& jid, const Hux::CStringW& email,
                                      const Hux::CStringW& avatarUrl, const Hux::CStringW& firstName,
                                      const Hux::CStringW& lastName, int32_t value) {
  if (jid.IsEmpty() || jid == GetMyJID()) return;
  CKeluBuddy* buddy = data_.AddOrUpdateBuddy(jid, email, avatarUrl, firstName, lastName, 0, value, {}, {}, 0, 0);
  if (!buddy) return;
  std::vector<Hux::CStringW> groupIds;
  data_.ApplyRosterGroups(jid, {}, 0, groupIds);
  if (ui_) ui_->OnBuddyAddedToFriends(jid, 0, data_.GetFriendsGroup()->GetIdText());
}

// Drops only contacts of type 1, the ones IsFriend refuses to count, so a call for an established
// friend does nothing. Unlike RemoveBuddy it leaves the roster and Favorites alone.
void CKeluMessenger::DropFromFriends(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return;
  const IKeluBuddy* buddy = data_.GetBuddy(jid, 0);
  if (!buddy || !buddy->IsContactType1()) return;
  data_.RemoveFromFriends(jid);
  if (ui_) ui_->OnBuddyRemoved(jid, 0);
}

// The stock roster names each contact's groups; the session reads them back at every login, so groups
// changed on another device reach this one.
int32_t CKeluMessenger::OnRosterRead(const std::set<Hux::CStringW>&,
                                     const std::vector<qvx_xmpp::RosterItemParam>& items) {
  // Only Favorites is brought in line, and only for contacts already stored. A contact absent from
  // items keeps its local state, because absence is not read as removal.
  for (const qvx_xmpp::RosterItemParam& item : items) {
    if (item.jid.IsEmpty() || item.jid == GetMyJID() || !data_.GetBuddy(item.jid, 0)) continue;
    const bool favorite = RosterItemHasGroup(item, kFavoritesName);
    if (favorite && !IsInFavorites(item.jid)) {
      if (data_.AddToFavorites(item.jid)) ReportAddedToGroup(kFavoritesGroupKey, item.jid);
    } else if (!favorite && IsInFavorites(item.jid) && data_.RemoveFromFavorites(item.jid) && ui_) {
      // The removal stands before the ui_ test in the condition, so the store is updated even when
      // no UI is attached.
      CMessengerBuddyGroup* group = data_.GetFavoritesGroup(0);
      ui_->OnBuddyRemovedFromGroup(group ? group->GetIdText() : Hux::CStringW(), {item.jid});
    }
  }
  return 0;
}

// Returns an empty list both when the item has no groups and when it could not be read, so callers
// cannot tell the two apart.
std::vector<Hux::CStringW> CKeluMessenger::RosterGroupsOf(const Hux::CStringW& jid) {
  std::vector<Hux::CStringW> groups;
  qvx_xmpp::IQVXXmppClient* client = xmpp_.client();
  qvx_xmpp::IQVXXmppBuddyListMgr* list = nullptr;
  qvx_xmpp::RosterItemParam item;
  // One item, not the whole roster: a sign-in asks this once per contact.
  if (!client || client->GetBuddyListMgr(&list) != 0 || !list || list->ReadRosterItem(jid, &item) != 0) {
    return groups;
  }
  // Splits text4 at line feeds and skips empty lines. With "Friends\nFavorites" (17 characters) it
  // takes 0 to 7, then 8 to 17, and start becomes 18, which ends the loop.
  int start = 0;
  while (start < item.text4.GetLength()) {
    int end = item.text4.Find(u'\n', start);
    if (end < 0) end = item.text4.GetLength();
    if (end > start) groups.push_back(item.text4.Mid(start, end - start));
    start = end + 1;
  }
  return groups;
}

// Compares whole lines, so a group whose name merely contains the wanted one does not match.
bool CKeluMessenger::RosterItemHasGroup(const qvx_xmpp::RosterItemParam& item, const Hux::CStringW& group) {
  // text4 carries the item's groups, one per line.
  int start = 0;
  const Hux::CStringW& groups = item.text4;
  while (start <= groups.GetLength()) {
    int end = groups.Find(u'\n', start);
    if (end < 0) end = groups.GetLength();
    if (groups.Mid(start, end - start) == group) return true;
    start = end + 1;
  }
  return false;
}

// Fills out with one record per name in rosterGroupNames_, in that order, then one record with a
// nonzero value. With names A, B, A and stored value-0 records B and C, it gives a new A, the
// stored B and a new record of value 1, and deletes C by its value4.
int32_t CKeluMessenger::GetRosterGroupsToSync(std::vector<qvx_xmpp::RosterItemParam>* out) {
  if (!out) return 1;
  const std::list<qvx_xmpp::RosterItemParam>& stored = data_.GetRosterGroupList();
  std::set<Hux::CStringW> taken;
  for (const Hux::CStringW& name : rosterGroupNames_) {
    if (taken.count(name)) continue;
    // For these records the jid field holds the group's name. A stored record is reused whole, so
    // its other fields survive; a new one gets only the name.
    auto found = std::find_if(stored.begin(), stored.end(),
                              [&](const qvx_xmpp::RosterItemParam& record) { return record.jid == name; });
    if (found != stored.end()) {
      out->push_back(*found);
    } else {
      qvx_xmpp::RosterItemParam record;
      record.jid = name;
      out->push_back(record);
    }
    taken.insert(name);
  }
  std::set<int32_t> gone;
  bool special = false;
  for (const qvx_xmpp::RosterItemParam& record : stored) {
    if (record.value == 0) {
      if (!taken.count(record.jid)) gone.insert(record.value4);
    } else if (!special) {
      // Only the first stored record with a nonzero value is passed on; later ones are left out
      // but not deleted.
      out->push_back(record);
      special = true;
    }
  }
  if (!special) {
    qvx_xmpp::RosterItemParam record;
    record.value = 1;
    out->push_back(record);
  }
  // Deleting waits until the loop is done, since stored may refer to the very list the deletion
  // changes.
  if (!gone.empty()) data_.DeleteBuddyGroups(gone);
  return 1;
}

}  // namespace ns_kelu_messager
