/*
 * Applies what the XMPP session reports about contacts, presence and roster groups to the store in
 * data_, then tells ui_ when an interface is attached. Group versions steer the group traffic:
 * OnRosterReceived compares them to choose which groups to fetch whole, while
 * ApplyRosterGroupChange applies a member change in place if it starts at the stored version and
 * otherwise asks for the full group. Both hand removals to RemoveBuddyGroups. BeginDataTransaction
 * and EndDataTransaction must be paired, because a stack of depths decides when batched contacts
 * are written.
 */
#include <algorithm>

#include "hux/number.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger/roster_member_text.h"
#include "messenger_store/group_sync_record.h"
#include "messenger_store/kelu_buddy.h"

// Roster, presence and buddy callbacks of the XMPP session, and its questions about local folders.

namespace ns_kelu_messager {

namespace {
constexpr int kResourceOriginPresence = 5;
// Has to be tested before the bits are read: -1 has every bit set and would otherwise mark a
// contact as being on both a mobile and a pad.
constexpr int64_t kDeviceFlagsNotGiven = -1;
// A group carrying this version text counts as changed even when the stored text is the same, so
// it is fetched each time.
constexpr char16_t kUnknownVersion[] = u"-1";
// Kinds of a roster group change.
constexpr int32_t kRosterGroupAdded = 0;
constexpr int32_t kRosterGroupRemoved = 1;
constexpr int32_t kRosterGroupUpdated = 2;
// Handled exactly like kRosterGroupRemoved.
constexpr int32_t kRosterGroupRemoved2 = 3;
constexpr int32_t kRosterMembersRemoved = 4;
constexpr int32_t kRosterMembersAdded = 5;
}  // namespace

int32_t CKeluMessenger::NotifyUserDataReady() {
  // The roster is in, the sign-in's bulk work over: its memory goes back before the user sees the contacts.
  signInRelease_.AtRosterIn();
  if (ui_) ui_->OnUserDataReady();
  return 0;
}

// Collects in changed the jid of each contact it finds, whether or not a value really moved, and a
// jid listed twice is collected twice. Records of unknown jids are skipped; unlike
// OnBuddyPresenceChanged, no contact is created for them.
void CKeluMessenger::ApplyPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>& records,
                                        std::vector<Hux::CStringW>* changed) {
  for (const qvx_xmpp::BuddyPresenceRecord& record : records) {
    auto* buddy = dynamic_cast<CKeluBuddy*>(data_.GetBuddy(record.jid, 1));
    // A found contact of the last search takes presence too, but is not stored.
    const bool stored = buddy != nullptr;
    if (!buddy) buddy = dynamic_cast<CKeluBuddy*>(searchData_.FindResult(record.jid));
    if (!buddy) continue;
    if (changed) changed->push_back(buddy->GetJid());
    // Given flags win over record.value: 3 sets mobile and pad, 2 sets the pad alone, and 0 sets
    // neither even if value is non-zero. The value counts just when the flags are -1.
    if (record.value2 != kDeviceFlagsNotGiven) {
      if (record.value2 & 1) buddy->SetOnMobile();
      if (record.value2 & 2) buddy->SetOnPad();
    } else if (record.value) {
      buddy->SetOnMobile();
    }
    bool touched = false;
    for (const qvx_xmpp::PresenceResourceRecord& resource : record.resources) {
      BuddyChange change = buddy->AddResource(kResourceOriginPresence, resource.resource, resource.statusText,
                                              resource.state, resource.secondText);
      // AddResource runs in its own statement, so each resource is applied even after an earlier
      // one has already set touched.
      touched = touched || change.first != 0 || change.second != 0;
    }
    // Device flags alone do not lead to a save; a changed resource does. Search results are left
    // out because they are not contacts of the store.
    if (touched && stored) data_.SaveBuddy(buddy);
  }
}

// Takes one presence update and reads it in one of three ways: device flags that parse, the mobile
// text "1", or the state of a single resource. An unknown sender is first recorded as a bare
// contact and its vCard requested; the presence itself is not applied in that call.
int32_t CKeluMessenger::OnBuddyPresenceChanged(const Hux::CStringW& jid, const Hux::CStringW& resource, int32_t state,
                                               const qvx_xmpp::PresenceResourceRecord& status, int32_t live) {
  if (jid.IsEmpty() || jid == GetMyJID()) return 0;
  auto* buddy = dynamic_cast<CKeluBuddy*>(data_.GetBuddy(jid, 1));
  if (!buddy) {
    OnUnknownBuddySeen(Hux::CStringW(), jid, Hux::CStringW(), Hux::CStringW(), 0);
    xmpp_.RequestVCard(jid);
    return 0;
  }
  bool changed = false;
  int64_t flags = 0;
  if (!status.deviceFlags.IsEmpty() && Hux::StringToInt64(status.deviceFlags, &flags)) {
    // Device flags are all such an update says; flags that do not parse are not read.
    if (flags & 1) buddy->SetOnMobile();
    if (flags & 2) buddy->SetOnPad();
    // Any known flag counts as a change, even if the contact already had it: flags 4 gives false,
    // flags 1 or 6 gives true.
    changed = (flags & 3) != 0;
  } else if (status.mobileText == u"1") {
    buddy->SetOnMobile();
    changed = true;
  } else {
    const BuddyChange change = buddy->UpdateResourcePresence(resource, status.statusText, state, status.secondText);
    changed = change.first != 0 || change.second != 0;
    if (changed) data_.SaveBuddy(buddy);
  }
  // With live at 0 the update is applied without the interface being told.
  if (live && changed && ui_) ui_->OnBuddyPresenceChanged(jid);
  return 0;
}

int32_t CKeluMessenger::OnBuddiesPresenceBatch(const std::vector<qvx_xmpp::BuddyPresenceRecord>& list,
                                               std::vector<Hux::CStringW>* jids) {
  if (list.empty()) return 0;
  std::vector<Hux::CStringW> changed;
  ApplyPresenceBatch(list, &changed);
  if (ui_ && !changed.empty()) ui_->OnBuddiesPresenceChanged(changed);
  // Appended, so jids the caller already collected stay in place.
  if (jids) jids->insert(jids->end(), changed.begin(), changed.end());
  return 0;
}

// Compares the server's group list with the stored groups, lists in toFetch the names whose
// content is out of date and removes groups the server no longer names. The caller must pass the
// whole list, since a group left out of it counts as gone. An empty list returns early and so
// removes nothing.
int32_t CKeluMessenger::OnRosterReceived(const std::vector<qvx_xmpp::RosterItemParam>& entries,
                                         int32_t* defaultChanged, std::vector<Hux::CStringW>* toFetch) {
  if (entries.empty()) return 0;
  // The host gives no restricted-roster option here: every changed group is fetched.
  const bool restricted = false;
  std::set<Hux::CStringW> received;
  for (const qvx_xmpp::RosterItemParam& entry : entries) {
    // In these entries the name field carries the group's version and the jid field carries the
    // group's name.
    const Hux::CStringW& version = entry.name;
    const Hux::CStringW& name = entry.jid;
    if (!name.IsEmpty()) received.insert(name);
    if (entry.value != 0) {
      // Looked up before GetFriendsGroup is called, so a friends group that was absent counts as
      // changed whatever that call returns.
      bool missing = data_.FindBuddyGroup(kFriendsGroupKey, {}) == nullptr;
      CMessengerBuddyGroup* friends = data_.GetFriendsGroup();
      if (missing || !friends || friends->GetExtra() != version || version == kUnknownVersion) {
        if (defaultChanged) *defaultChanged = 1;
      }
      continue;
    }
    CMessengerBuddyGroup* group = data_.FindBuddyGroupByName(name);
    int32_t type = 0;
    bool typeGiven = !entry.text5.IsEmpty() && Hux::StringToInt(entry.text5, &type);
    // With "12" stored, a received "12" of the same type is skipped, while "13", a different type
    // or an unknown group leads to a fetch. A type text that is empty or does not parse is not
    // compared.
    bool changed = !group || group->GetExtra() != version || version == kUnknownVersion ||
                   (typeGiven && type != group->GetType());
    if (!changed || !toFetch) continue;
    int groupType = group ? group->GetType() : type;
    bool wanted = !restricted || groupType == kBuddyGroupDefault || groupType == kBuddyGroupFavorites ||
                  std::find(rosterGroupNames_.begin(), rosterGroupNames_.end(), name) != rosterGroupNames_.end();
    if (wanted) toFetch->push_back(name);
  }
  // Collected first and removed after the loop, so that the walk by index does not run over a list
  // that is shrinking. The four built-in types stay even when the server does not name them.
  std::map<int32_t, Hux::CStringW> gone;
  for (int i = 0; i < data_.GetBuddyGroupCount(); ++i) {
    CMessengerBuddyGroup* group = data_.GetBuddyGroupAt(i);
    if (!group || group->GetName().IsEmpty() || received.count(group->GetName())) continue;
    switch (group->GetType()) {
      case kBuddyGroupDefault: case kBuddyGroupFavorites: case kBuddyGroupAddressBook: case kBuddyGroupAutoAccept:
        continue;
      default:
        gone.emplace(group->GetRowId(), group->GetIdText());
    }
  }
  RemoveBuddyGroups(gone);
  return 0;
}

// A group sync record as the session hands it over: the built-in marker, the group's texts, its flags and the
// replace flag; member sync records do not travel in it. The store applies it, so a replace also withdraws the
// members its journal holds as added.
void CKeluMessenger::ApplyGroupSyncItem(const qvx_xmpp::RosterItemParam& item, std::vector<GroupBuddyChangeSet>* out) {
  GroupSyncRecord record;
  record.builtIn = item.value;
  record.text1 = item.name;
  record.name = item.jid;
  record.rosterGroupText = item.text3;
  record.text4 = item.text4;
  record.nameAndExtra = item.text5;
  record.flags = static_cast<uint32_t>(item.value2);
  record.replace = item.value3;
  std::vector<GroupSyncChange> changes;
  data_.ApplyGroupSyncRecord(record, changes);
  const auto jids = [](const std::vector<MemberSyncRecord>& members) {
    std::vector<Hux::CStringW> out;
    for (const MemberSyncRecord& member : members) out.push_back(member.jid);
    return out;
  };
  for (const GroupSyncChange& change : changes)
    out->push_back({change.groupId, jids(change.added), jids(change.removed), jids(change.updated)});
}

int32_t CKeluMessenger::OnGroupBuddiesSynced(const std::vector<qvx_xmpp::RosterItemParam>& items,
                                             const Hux::CStringW& syncId, int32_t complete) {
  std::vector<GroupBuddyChangeSet> changes;
  for (const qvx_xmpp::RosterItemParam& item : items) ApplyGroupSyncItem(item, &changes);
  int final = 0;
  // Three outcomes: complete at 0 resets the sync; a complete answer with items and a sync id
  // saves that id and is not yet final; a complete answer without items or without an id closes
  // the sync, and the interface gets final as 1.
  if (complete == 0) {
    data_.ResetGroupBuddySync();
  } else if (items.empty() || syncId.IsEmpty()) {
    data_.SyncGroupBuddies(xmpp_.rosterVersionRequested() ? 0 : 1);
    final = 1;
  } else {
    data_.SaveSyncSessionId(syncId);
  }
  if (ui_) ui_->OnGroupBuddiesSynced(changes, final);
  return 0;
}

// Splits a version step at its first colon: "12:15" gives before 12 and after 15. Text without a
// colon or with nothing behind it, such as "12" or "12:", fails, and the outputs are written just
// when both halves parse.
bool CKeluMessenger::ParseVersionChange(const Hux::CStringW& text, int64_t* before, int64_t* after) {
  int colon = text.Find(u':');
  if (colon < 0 || colon + 1 >= text.GetLength()) return false;
  int64_t first = 0;
  int64_t second = 0;
  if (!Hux::StringToInt64(text.Left(colon), &first) || !Hux::StringToInt64(text.Mid(colon + 1), &second)) return false;
  if (before) *before = first;
  if (after) *after = second;
  return true;
}

namespace {

// The group's stored version, when it reads as a number, matches the change's starting version.
bool AppliesIncrementally(CMessengerBuddyGroup* group, const Hux::CStringW& versionText, int64_t* after) {
  // With "12" stored, "12:15" applies and "13:15" does not, because the changes between 12 and 13
  // would be lost. The parse can fill after even when the answer is false, so callers must not use
  // it then.
  int64_t before = 0;
  int64_t stored = 0;
  return CKeluMessenger::ParseVersionChange(versionText, &before, after) &&
         Hux::StringToInt64(group->GetExtra(), &stored) && stored == before;
}

// A full fetch is requested by group name, so a group without one can merely be reported through
// noName.
void MarkForFullFetch(CMessengerBuddyGroup* group, int32_t* noName, std::vector<Hux::CStringW>* names) {
  if (group->GetName().IsEmpty()) {
    if (noName) *noName = 1;
  } else if (names) {
    names->push_back(group->GetName());
  }
}

}  // namespace

// Applies one group change and returns 0 if no group could be found or made for groupText. Groups
// that need a full fetch are appended to names, which may already hold entries of the caller.
int CKeluMessenger::ApplyRosterGroupChange(int32_t kind, const Hux::CStringW& groupText, int32_t* noName,
                                           const std::vector<GroupMemberRecord>& members,
                                           std::vector<Hux::CStringW>* names, const Hux::CStringW& versionText,
                                           std::vector<Hux::CStringW>* versions) {
  CMessengerBuddyGroup* group = data_.GetOrCreateRosterGroup(groupText);
  if (!group) return 0;
  // Copied because the interface is told the id after RemoveBuddyGroups may have taken the group
  // away.
  const Hux::CStringW groupId = group->GetIdText();
  const Hux::CStringW me = GetMyJID();
  switch (kind) {
    case kRosterGroupAdded:
    case kRosterGroupUpdated:
      MarkForFullFetch(group, noName, names);
      if (ui_) kind == kRosterGroupAdded ? ui_->OnRosterGroupAdded(groupId) : ui_->OnRosterGroupUpdated(groupId);
      break;
    case kRosterGroupRemoved:
    case kRosterGroupRemoved2:
      RemoveBuddyGroups({{group->GetRowId(), groupId}});
      group = nullptr;
      break;
    case kRosterMembersAdded: {
      std::vector<Hux::CStringW> added;
      int64_t after = 0;
      if (AppliesIncrementally(group, versionText, &after)) {
        for (const GroupMemberRecord& member : members) {
          if (member.jid.IsEmpty()) continue;
          // First and last name are used as a pair if either is given; otherwise text2 stands in
          // as the first name and the last name stays empty.
          bool named = !member.firstName.IsEmpty() || !member.lastName.IsEmpty();
          CKeluBuddy* buddy = data_.AddOrUpdateBuddy(member.jid, {}, {}, named ? member.firstName : member.text2,
                                                     named ? member.lastName : Hux::CStringW(), 0, 0, {}, {}, 0, 0);
          if (!buddy) continue;
          added.push_back(member.jid);
          data_.AddBuddyToGroupIfNew(group, buddy);
        }
        // The group moves to the end of the step, for example from 12 to 15, so the next change
        // has to start at 15 to be applied in place.
        group->SetExtra(Hux::Int64ToStringW(after));
        data_.SaveBuddyGroup(group);
      } else {
        MarkForFullFetch(group, noName, names);
      }
      if (ui_) ui_->OnBuddyAddedToGroup(groupId, added);
      break;
    }
    case kRosterMembersRemoved: {
      // Lists each named jid for the interface, also when the version did not match and nothing
      // was removed here.
      std::vector<Hux::CStringW> given;
      bool left = false;
      int64_t after = 0;
      bool incremental = AppliesIncrementally(group, versionText, &after);
      for (const GroupMemberRecord& member : members) {
        if (member.jid.IsEmpty()) continue;
        given.push_back(member.jid);
        if (incremental) data_.RemoveBuddyFromGroup(group, member.jid);
        if (member.jid == me && group->IsType3PlainGroup()) left = true;
      }
      // Leaving comes first: once the user's own jid is among the removed of such a group, the
      // whole group goes and neither a new version nor a fetch matters.
      if (left) {
        RemoveBuddyGroups({{group->GetRowId(), groupId}});
        group = nullptr;
      } else if (incremental) {
        group->SetExtra(Hux::Int64ToStringW(after));
        data_.SaveBuddyGroup(group);
      } else {
        MarkForFullFetch(group, noName, names);
      }
      if (ui_) ui_->OnBuddyRemovedFromGroup(groupId, given);
      break;
    }
    default:
      break;
  }
  // Adds one version for each entry of names, in the same order, so the two lists line up if
  // versions starts out empty. A name without a stored group gets an empty text, which keeps the
  // positions matched.
  if (names && versions) {
    for (const Hux::CStringW& name : *names) {
      CMessengerBuddyGroup* named = data_.FindBuddyGroup({}, name);
      versions->push_back(named ? named->GetExtra() : Hux::CStringW());
    }
  }
  return 1;
}

int32_t CKeluMessenger::OnRosterGroupsChanged(int32_t kind, const Hux::CStringW& groupText, int32_t* noName,
                                              const Hux::CStringW& memberText, std::vector<Hux::CStringW>* names,
                                              const Hux::CStringW& versionText, std::vector<Hux::CStringW>* versions) {
  ApplyRosterGroupChange(kind, groupText, noName, ParseRosterMemberText(memberText), names, versionText, versions);
  return 0;
}

// Creates or updates one contact, then its group memberships. The user's own jid is refused, so
// the user never becomes a contact through this path. The added flag also picks the interface
// call: contact info changed, or added to groups.
int CKeluMessenger::ApplyRosterItem(const RosterItemRecord& item, int added) {
  if (item.jid.IsEmpty() || item.jid == GetMyJID()) return 0;
  CKeluBuddy* buddy = data_.AddOrUpdateBuddy(item.jid, {}, {}, item.name, {}, item.contactType, item.secondState,
                                             item.extraText1, item.phone, 0, 0);
  std::vector<Hux::CStringW> groupIds;
  if (buddy) data_.ApplyRosterGroups(item.jid, item.groups, added ? 1 : 0, groupIds);
  if (!ui_) return buddy ? 1 : 0;
  if (added) {
    ui_->OnBuddyInfoChanged(item.jid);
  } else {
    ui_->OnBuddyAddedToGroups(item.jid, groupIds);
  }
  return buddy ? 1 : 0;
}

// The session names only the jid; its roster groups come from the session's roster, the other fields stay empty.
int32_t CKeluMessenger::OnRosterItemAdded(const Hux::CStringW& jid) {
  RosterItemRecord item;
  item.jid = jid;
  item.groups = RosterGroupsOf(jid);
  ApplyRosterItem(item, 1);
  return 0;
}

int32_t CKeluMessenger::OnBuddyAddedToGroups(const Hux::CStringW& jid) {
  RosterItemRecord item;
  item.jid = jid;
  ApplyRosterItem(item, 0);
  return 0;
}

int32_t CKeluMessenger::OnRosterItemRemoved(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  // Favorites are cleared in any case, but the interface hears of a removal just when the jid was
  // among the friends.
  data_.RemoveFromFavorites(jid);
  if (data_.RemoveFromFriends(jid) && ui_) ui_->OnBuddyRemoved(jid, 0);
  return 0;
}

int32_t CKeluMessenger::RefreshOwnProfile() {
  if (host_) host_->RefreshProfileViaWebService();
  Hux::CStringW me = GetMyJID();
  if (!me.IsEmpty()) xmpp_.RequestVCard(me);
  return 0;
}

int32_t CKeluMessenger::OnBuddyResourceText(const Hux::CStringW& jid, const Hux::CStringW& text) {
  if (jid.IsEmpty() || jid == GetMyJID()) return 0;
  auto* buddy = dynamic_cast<CKeluBuddy*>(data_.GetBuddy(jid, 1));
  if (!buddy) return 0;
  const BuddyChange change = buddy->ApplyPolicyText(text);
  if ((change.first || change.second) && ui_) ui_->OnBuddyPresenceChanged(jid);
  return 0;
}

int32_t CKeluMessenger::RequestBuddyVCard(const Hux::CStringW& jid) {
  return !jid.IsEmpty() && xmpp_.RequestVCard(jid) ? 1 : 0;
}

int32_t CKeluMessenger::BeginDataTransaction() {
  // The depth is 1 for the outermost transaction; 0 means none was begun, and nothing is pushed
  // for it.
  const int32_t depth = data_.BeginTransaction();
  if (depth) dataTransactions_.push_back(depth);
  return depth;
}

// Ends the innermost transaction. Contacts still waiting in a batch are written before the
// outermost one ends, so that they are part of its commit.
int32_t CKeluMessenger::EndDataTransaction() {
  const bool outermost = !dataTransactions_.empty() && dataTransactions_.back() == 1;
  if (!dataTransactions_.empty()) dataTransactions_.pop_back();
  if (outermost && contactBatchDue_) WriteContactBatch();
  // Counted before the commit so that just the messages this call gives back are handled: with 2
  // before and 5 after, entries 2, 3 and 4 are processed.
  const size_t before = data_.UnstoredMessages().size();
  const int32_t ended = data_.EndTransaction();
  // What a failed commit took back is fetched again, as any received message the store refused.
  const auto& unstored = data_.UnstoredMessages();
  for (size_t i = before; i < unstored.size(); ++i) {
    CKeluMessage* message = unstored[i].get();
    ++storeFailures_;
    OnReceivedNotStored(*message);
    DropPendingE2EFile(message);
    ForgetParkedMessage(message);
  }
  return ended;
}

int32_t CKeluMessenger::OnUnknownBuddySeen(const Hux::CStringW& email, const Hux::CStringW& jid,
                                           const Hux::CStringW& name, const Hux::CStringW&, int32_t) {
  // A contact that already exists is left alone, so these sparse fields never overwrite fuller
  // ones.
  if (jid.IsEmpty() || data_.GetBuddy(jid, 0)) return 0;
  data_.AddOrUpdateBuddy(jid, email, Hux::CStringW(), name, Hux::CStringW(), -1, 0, Hux::CStringW(), Hux::CStringW(),
                         0, 0);
  return 0;
}

int32_t CKeluMessenger::OnXmppTextEvent(const qvx_xmpp::TextValueRecord& record, int32_t value) {
  if (!record.text.IsEmpty() && ui_) ui_->OnXmppTextEvent(record.text, value);
  return 0;
}

int32_t CKeluMessenger::GetUserDataPathForXmpp(Hux::CStringW* folder, const Hux::CStringW& name) {
  if (!folder) return 0;
  GetUserDataPath(*folder, name);
  return folder->IsEmpty() ? 0 : 1;
}

int32_t CKeluMessenger::GetUserDataFolder(Hux::CStringW* folder) {
  if (!folder) return 0;
  *folder = data_.GetUserDataFolder(1);
  return folder->IsEmpty() ? 0 : 1;
}

}  // namespace ns_kelu_messager
