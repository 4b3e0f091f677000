// Roster group texts ("key##type##name"), roster items' groups, and the group-member journal fold.

#include <algorithm>
#include <map>
#include <set>

#include "hux/number.h"
#include "messenger_store/group_sync_record.h"
#include "messenger_store/kelu_buddy.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/roster_group_text.h"

namespace ns_kelu_messager {

namespace {

// Saving, reading and clearing the session id share this key; changing it would leave an id
// already stored out of reach.
constexpr char16_t kKeySyncGroupBuddiesSession[] = u"key_sync_group_buddies_session_id";
constexpr char16_t kRosterGroupSeparator[] = u"##";

// One group's journal: each jid's last record decides, so a member removed and added again within one sync
// stays and one added and removed again goes. The lists keep the order of those last records, the order the
// cached group has them in.
void FoldGroupJournal(const std::vector<GroupBuddyChange>& changes, WideList& added, WideList& removed) {
  // Read from the newest record back, a jid is new to the set only at its last record, so it lands
  // in exactly one of the two lists. The records b+, a-, c+, a+ give a, c, b, which the reversal
  // below turns into b, c, a.
  std::set<Hux::CStringW> decided;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it)
    if (decided.insert(it->jid).second) (it->removed == 0 ? added : removed).push_back(it->jid);
  // The whole lists are turned round, so the caller must hand them in empty.
  std::reverse(added.begin(), added.end());
  std::reverse(removed.begin(), removed.end());
}

// A replace makes the listed members all the group has: members journalled as added before it are journalled
// as removed, or the fold would bring them back.
void WithdrawJournalledAdds(IMessengerDB& db, int32_t rowId) {
  std::map<int32_t, std::vector<GroupBuddyChange>> journal;
  if (!db.LoadGroupBuddyChanges(journal)) return;
  auto group = journal.find(rowId);
  if (group == journal.end()) return;
  WideList added, removed;
  FoldGroupJournal(group->second, added, removed);
  // The 1 journals a removal. Being the newest record for the jid, it wins when the journal is
  // folded.
  for (const auto& jid : added) db.SaveBuddyGroupMember(rowId, jid, 1);
}

}  // namespace

// Splits into at most three pieces: "k1##2##Work" gives key k1, type 2 and name Work. A text
// without a separator is all key. The third piece ends at a further separator, so "k1##2##a##b" is
// named "a".
int ParseRosterGroupText(const Hux::CStringW& text, RosterGroupEntry& entry) {
  if (text.IsEmpty()) return 0;
  std::vector<Hux::CStringW> pieces;
  int start = 0;
  while (pieces.size() < 3) {
    int at = text.Find(kRosterGroupSeparator, start);
    if (at < 0) {
      pieces.push_back(text.Mid(start));
      break;
    }
    pieces.push_back(text.Mid(start, at - start));
    start = at + 2;
  }
  // Starts from defaults so that pieces the text lacks, or a type that is not a number, do not
  // keep what the caller's entry held before. Empty text returns earlier and leaves the entry as
  // it was.
  entry = RosterGroupEntry();
  entry.key = pieces[0];
  int32_t type = 0;
  if (pieces.size() > 1 && Hux::StringToInt(pieces[1], &type)) entry.type = type;
  if (pieces.size() > 2) entry.name = pieces[2];
  return 1;
}

int CKeluMessengerData::ParseRosterGroup(const Hux::CStringW& text, RosterGroupEntry& entry) {
  if (text.IsEmpty()) return 0;
  // The result depends on the text alone, so a cached entry cannot go stale.
  auto cached = rosterGroupCache_.find(text);
  if (cached != rosterGroupCache_.end()) {
    entry = cached->second;
    return 1;
  }
  if (!ParseRosterGroupText(text, entry)) return 0;
  rosterGroupCache_.emplace(text, entry);
  return 1;
}

// Files the first group of that name under a new key. The map's key and the group's own key are
// changed together, as look-ups go by the one and stored rows are made from the other.
void CKeluMessengerData::ReKeyBuddyGroup(const Hux::CStringW& name, const Hux::CStringW& key) {
  for (auto it = buddyGroupsByKey_.begin(); it != buddyGroupsByKey_.end(); ++it) {
    if (it->second->GetName() != name) continue;
    // Taken out before the erase, which makes the iterator unusable; for the same reason the loop
    // is left right after the change.
    CMessengerBuddyGroup* group = it->second;
    if (it->first == key) return;
    buddyGroupsByKey_.erase(it);
    group->SetKey(key);
    buddyGroupsByKey_[key] = group;
    return;
  }
}

CMessengerBuddyGroup* CKeluMessengerData::GetOrCreateRosterGroup(const Hux::CStringW& text) {
  RosterGroupEntry entry;
  // A group without a key could never be found again: each roster push would make another.
  if (!ParseRosterGroup(text, entry) || entry.key.IsEmpty()) return nullptr;
  CMessengerBuddyGroup* group = FindBuddyGroup(entry.key, entry.name);
  if (!group) return CreateBuddyGroup(entry.key, entry.type, entry.name, {});
  // A type of 0, as from a text that names none, leaves the group's type alone.
  if (entry.type != 0 && entry.type != group->GetType()) group->SetType(entry.type);
  ReKeyBuddyGroup(entry.name, entry.key);
  return group;
}

void CKeluMessengerData::ApplyRosterGroups(const Hux::CStringW& jid, const std::vector<Hux::CStringW>& texts, int keep,
                                           std::vector<Hux::CStringW>& outGroupIds) {
  // With keep set, an empty list does not put the contact among the friends but runs on to the
  // favourites check below, which takes it out of that group. This branch adds nothing to
  // outGroupIds.
  if (!keep && texts.empty()) {
    CMessengerBuddyGroup* friends = GetFriendsGroup();
    if (friends->AddMember(jid, 1)) SaveMembership(friends, jid);
    return;
  }
  bool namesFavorites = false;
  for (const auto& text : texts) {
    RosterGroupEntry entry;
    if (!ParseRosterGroup(text, entry)) continue;
    // Looked up by key alone and not created: a text naming an unknown group is skipped, except
    // for the favourites.
    CMessengerBuddyGroup* group = FindBuddyGroup(entry.key, {});
    if (!group && entry.key == kFavoritesGroupKey) group = GetFavoritesGroup(1);
    if (!group) continue;
    outGroupIds.push_back(group->GetIdText());
    if (group->GetType() == kBuddyGroupFavorites) namesFavorites = true;
    // Only a membership AddMember reports as new is stored, so a repeated roster item causes no
    // further write.
    if (group->AddMember(jid, 1)) SaveMembership(group, jid);
  }
  // Only the favourites are withdrawn when the texts do not name them; other groups that go
  // unnamed keep the contact.
  CMessengerBuddyGroup* favorites = GetFavoritesGroup(0);
  if (favorites && !namesFavorites && favorites->HasMember(jid)) {
    favorites->RemoveMember(jid);
    DeleteMembership(favorites, jid);
  }
}

CMessengerBuddyGroup* CKeluMessengerData::GroupOfSyncRecord(const GroupSyncRecord& record) {
  if (record.builtIn == 0) return GetOrCreateRosterGroup(record.rosterGroupText);
  // Favourites without members are asked for with 0, which may give null; the caller then drops
  // the record.
  if (record.rosterGroupText == kFavoritesGroupKey) return GetFavoritesGroup(record.members.empty() ? 0 : 1);
  return GetFriendsGroup();
}

// A nonzero answer puts the member into the change list that ApplyGroupSyncRecord builds, so
// adding somebody already in the group answers 0.
int CKeluMessengerData::ApplyMemberSyncRecord(CMessengerBuddyGroup* group, const MemberSyncRecord& member) {
  switch (member.operation) {
    case kMemberSyncAdd:
    case kMemberSyncAddToo: {
      if (!group || member.jid.IsEmpty()) return 0;
      // When both names are missing, text2 stands in as the first name and the last name stays
      // empty.
      const bool noNames = member.firstName.IsEmpty() && member.lastName.IsEmpty();
      CKeluBuddy* buddy = AddOrUpdateBuddy(member.jid, member.email, {}, noNames ? member.text2 : member.firstName,
                                           noNames ? Hux::CStringW() : member.lastName, member.contactType,
                                           member.secondState, member.extraText, member.phone, 0,
                                           group->IsDirectoryGroup());
      // Checked after the buddy was updated, so a contact already in the group still gets its new
      // details.
      if (!buddy || group->HasMember(member.jid)) return 0;
      group->AddMember(member.jid, 0);
      if (db_) db_->SaveBuddyGroupMember(group->GetRowId(), member.jid, 0);
      return 1;
    }
    case kMemberSyncRemove:
      if (!group) return 0;
      group->RemoveMember(member.jid);
      return db_ ? db_->SaveBuddyGroupMember(group->GetRowId(), member.jid, 1) : 0;
    // Concerns the contact, not the membership: the group is not looked at.
    case kMemberSyncVCardChanged: {
      auto* buddy = static_cast<CKeluBuddy*>(GetBuddy(member.jid, 1));
      if (!buddy) return 0;
      // A null fetch time makes the vCard refresh fetch it again.
      buddy->SetVCardTime(Hux::Time());
      return 1;
    }
    default:
      return 0;
  }
}

void CKeluMessengerData::ApplyGroupSyncRecord(const GroupSyncRecord& record, std::vector<GroupSyncChange>& changes) {
  CMessengerBuddyGroup* group = GroupOfSyncRecord(record);
  if (!group) return;
  Hux::CStringW extra;
  // Takes what follows the first colon: "x:abc" gives "abc". "x:" has nothing after it, so extra
  // stays empty and text1 is used.
  const int colon = record.nameAndExtra.Find(u":");
  if (colon >= 0 && colon + 1 < record.nameAndExtra.GetLength()) extra = record.nameAndExtra.Mid(colon + 1);
  group->SetName(record.name);
  group->SetExtra(extra.IsEmpty() ? record.text1 : extra);
  group->SetFlags(record.flags);
  StoreBuddyGroupRow(group);
  // Emptying must come before the member loop, or it would wipe the members this record brings.
  // Waiting members are read first, so that a later read cannot bring back stored ones. The
  // withdrawals are journalled ahead of the new adds, so a member listed again ends as added.
  if (record.replace) {
    ReadWaitingMembers();
    group->ClearMembers();
    if (db_) {
      db_->ClearBuddyGroupMembers(group->GetRowId());
      WithdrawJournalledAdds(*db_, group->GetRowId());
    }
  }
  GroupSyncChange change;
  change.groupId = group->GetIdText();
  for (const MemberSyncRecord& member : record.members) {
    if (!ApplyMemberSyncRecord(group, member)) continue;
    if (member.operation == kMemberSyncRemove)
      change.removed.push_back(member);
    else if (member.operation == kMemberSyncVCardChanged)
      change.updated.push_back(member);
    else
      change.added.push_back(member);
  }
  // Pushed even when no member changed, as the group's name, extra or flags may have.
  changes.push_back(std::move(change));
}

int CKeluMessengerData::SaveSyncSessionId(const Hux::CStringW& version) {
  return db_ ? db_->SaveSyncSessionId(kKeySyncGroupBuddiesSession, version) : 0;
}

int CKeluMessengerData::GetSyncSessionId(Hux::CStringW& out) {
  return db_ ? db_->ReadSyncSessionId(kKeySyncGroupBuddiesSession, out) : 0;
}

int CKeluMessengerData::ClearSyncSessionId() { return db_ ? db_->ClearSyncSessionId(kKeySyncGroupBuddiesSession) : 0; }

int64_t CKeluMessengerData::ResetGroupBuddySync() {
  ClearSyncSessionId();
  if (!db_) return 0;
  db_->BeginGroupBuddySync();
  return db_->EndGroupBuddySync();
}

int CKeluMessengerData::StoreBuddyGroupRow(CMessengerBuddyGroup* group) {
  if (!db_ || !group) return 0;
  BuddyGroupRow row;
  group->ToRow(row);
  return db_->StoreBuddyGroupRow(row);
}

// Carries the journal into the stored member lists, then updates the group rows and the roster
// items made from them. With apply at 0 the cached groups are left alone.
int CKeluMessengerData::SyncGroupBuddies(int apply) {
  if (!db_) return 0;
  // Members still unread are read as stored before the journal changes them.
  ReadWaitingMembers();
  std::map<int32_t, std::vector<GroupBuddyChange>> journal;
  db_->LoadGroupBuddyChanges(journal);
  for (const auto& [rowId, changes] : journal) {
    WideList added, removed;
    FoldGroupJournal(changes, added, removed);
    // Adding before removing is harmless, as the fold leaves no jid in both lists.
    db_->AddGroupBuddies(rowId, added);
    db_->RemoveGroupBuddies(rowId, removed);
    CMessengerBuddyGroup* group = apply ? FindBuddyGroupByRowId(rowId) : nullptr;
    if (!group) continue;
    group->RemoveMembers(removed);
    for (const auto& jid : added) group->AddMember(jid, 1);
  }
  std::vector<BuddyGroupRow> rows;
  db_->LoadGroupSyncRows(rows);
  for (const BuddyGroupRow& row : rows) {
    db_->UpdateBuddyGroup(row);
    // Items are tied to rows by value4, which holds the row id; a row without an item still
    // updates the database.
    auto item = std::find_if(rosterGroupList_.begin(), rosterGroupList_.end(),
                             [&row](const auto& i) { return i.value4 == row.row_id; });
    if (item == rosterGroupList_.end()) continue;
    item->name = row.extra;
    item->text3 = row.key;
    // The type travels as one character whose code is the type.
    item->text4 = Hux::CStringW(std::u16string(1, static_cast<char16_t>(row.type)));
    item->value2 = static_cast<int32_t>(row.flags);
  }
  // With no items to update, the list is built from the same rows. The reset comes last, once
  // journal and rows have been used.
  if (rosterGroupList_.empty()) BuildRosterGroupsToSync(rows);
  ResetGroupBuddySync();
  return 1;
}

}  // namespace ns_kelu_messager
