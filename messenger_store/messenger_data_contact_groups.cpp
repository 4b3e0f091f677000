// Contact groups: look-ups, the built-in groups, membership writes and their events.

#include <algorithm>

#include "chat_transport/msg_event_listener.h"
#include "hux/number.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/temporary_row_id.h"
#include "messenger_store/text_split.h"

namespace ns_kelu_messager {

namespace {

// Covers types 1 and 2 but not 3, although SendMembershipEvent below sends one and the same event
// for types 1 to 3.
bool IsCustomType(int type) { return type == 1 || type == 2; }

}  // namespace

// The pointer is borrowed: buddyGroups_ owns the group, and DeleteBuddyGroups destroys it and
// shifts the later indexes. Keep a row id, not an index, across a deletion. The sign is tested
// before the cast, since -1 as size_t would become a huge index.
CMessengerBuddyGroup* CKeluMessengerData::GetBuddyGroupAt(int index) const {
  if (index < 0 || index >= GetBuddyGroupCount()) return nullptr;
  return buddyGroups_[static_cast<size_t>(index)].get();
}

int CKeluMessengerData::HasHiddenBuddyGroup() const {
  return std::any_of(buddyGroups_.begin(), buddyGroups_.end(), [](const auto& g) { return g->IsHidden() != 0; });
}

// -1 is the mark of a refused write (see CreateBuddyGroup), not the id of a group, so it matches
// nothing.
CMessengerBuddyGroup* CKeluMessengerData::FindBuddyGroupByRowId(int32_t rowId) const {
  if (rowId == -1) return nullptr;
  for (const auto& group : buddyGroups_)
    if (group->GetRowId() == rowId) return group.get();
  return nullptr;
}

// Takes a row id in text form: "12" looks up row 12. Text that does not parse gives nullptr
// instead of falling through to row 0.
CMessengerBuddyGroup* CKeluMessengerData::GetBuddyGroupById(const Hux::CStringW& text) const {
  int32_t rowId = 0;
  if (text.IsEmpty() || !Hux::StringToInt(text, &rowId)) return nullptr;
  return FindBuddyGroupByRowId(rowId);
}

// An empty name is refused because the built-in groups are created without a name and would match
// it. If two groups share a name, the first in list order is returned.
CMessengerBuddyGroup* CKeluMessengerData::FindBuddyGroupByName(const Hux::CStringW& name) const {
  if (name.IsEmpty()) return nullptr;
  for (const auto& group : buddyGroups_)
    if (group->GetName() == name) return group.get();
  return nullptr;
}

// The key decides when it is known, and the name is then not compared at all. The name is a
// fallback for an empty or unknown key; that scan follows the map's order, so with duplicate names
// it may pick another group than FindBuddyGroupByName.
CMessengerBuddyGroup* CKeluMessengerData::FindBuddyGroup(const Hux::CStringW& key, const Hux::CStringW& name) const {
  if (!key.IsEmpty()) {
    auto it = buddyGroupsByKey_.find(key);
    if (it != buddyGroupsByKey_.end()) return it->second;
  }
  // The built-in getters pass an empty name, so an unknown key ends here and lets them create the
  // group.
  if (name.IsEmpty()) return nullptr;
  for (const auto& [groupKey, group] : buddyGroupsByKey_)
    if (group->GetName() == name) return group;
  return nullptr;
}

// The directory group is remembered in directoryGroup_ after the first hit, and from then on it is
// returned without a look at organisationId. Other types are searched afresh on each call, and the
// first match in list order is returned.
CMessengerBuddyGroup* CKeluMessengerData::GetBuddyGroupOfType(int type, const Hux::CStringW& organisationId) {
  if (type == kBuddyGroupDirectory && directoryGroup_) return directoryGroup_;
  Hux::CStringW directoryName = Hux::CStringW(u"kl.") + organisationId;
  for (const auto& group : buddyGroups_) {
    // With organisationId "42" a group named "kl.42" is accepted whatever its type. An empty id is
    // left out, as it would match a group called just "kl.".
    bool named = type == kBuddyGroupDirectory && !organisationId.IsEmpty() && group->GetName() == directoryName;
    if (group->GetType() != type && !named) continue;
    if (type == kBuddyGroupDirectory) directoryGroup_ = group.get();
    return group.get();
  }
  return nullptr;
}

// Appends to out without clearing it, and returns 1 even if nothing was found, so the caller has
// to look at out. A group of type 3 counts only with the "kl." name prefix.
int CKeluMessengerData::CollectDirectoryGroups(std::vector<CMessengerBuddyGroup*>& out) const {
  for (const auto& group : buddyGroups_) {
    int type = group->GetType();
    if (type == kBuddyGroupDirectory || (type == kBuddyGroupType3 && group->GetName().Left(3) == u"kl."))
      out.push_back(group.get());
  }
  return 1;
}

// Matches are appended to what out already holds, and the result speaks for this call alone: 2
// entries before and 2 after give 0, 3 after give 1.
int CKeluMessengerData::CollectGroupsWithMember(const Hux::CStringW& jid,
                                                std::vector<CMessengerBuddyGroup*>& out) const {
  size_t before = out.size();
  for (const auto& group : buddyGroups_)
    if (group->HasMember(jid)) out.push_back(group.get());
  return out.size() > before ? 1 : 0;
}

// Stops at the first match, and writes outKey only then; outKey may be null. Address book groups
// are passed over whatever the flags say, so a jid found in such a group alone counts as being in
// none.
int CKeluMessengerData::IsInAnyBuddyGroup(const Hux::CStringW& jid, Hux::CStringW* outKey, int includeHidden,
                                          int includeDirectory) const {
  if (jid.IsEmpty()) return 0;
  for (const auto& group : buddyGroups_) {
    if (group->GetType() == kBuddyGroupAddressBook) continue;
    if (!includeHidden && group->IsHidden()) continue;
    if (!includeDirectory && group->IsDirectoryGroup()) continue;
    if (!group->HasMember(jid)) continue;
    if (outKey) *outKey = group->GetGroupId();
    return 1;
  }
  return 0;
}

// Membership of a group of type 1 or 2 is tested first and needs no buddy object. Failing that,
// the semicolon lists in the own and the buddy's kProfileText9 are compared, and one common item
// is enough: "a;b" and "b;c" share "b" and give 1.
int CKeluMessengerData::IsInDirectoryGroup(const Hux::CStringW& jid) {
  for (const auto& group : buddyGroups_)
    if (IsCustomType(group->GetType()) && group->HasMember(jid)) return 1;
  // The cast has no runtime check and relies on GetBuddy handing out CKeluBuddy objects. A null
  // result stays null through it.
  auto* buddy = static_cast<CKeluBuddy*>(GetBuddy(jid, 1));
  if (!buddy) return 0;
  auto mine = SplitNonEmpty(ownProfile_.texts[kProfileText9], u';', true);
  auto theirs = SplitNonEmpty(Hux::CStringW(buddy->ProfileView(kProfileText9)), u';', true);
  for (const auto& item : mine)
    if (std::find(theirs.begin(), theirs.end(), item) != theirs.end()) return 1;
  return 0;
}

int CKeluMessengerData::IsInType5Group(const Hux::CStringW& jid) const {
  return std::any_of(buddyGroups_.begin(), buddyGroups_.end(),
                     [&jid](const auto& g) { return g->GetType() == 5 && g->HasMember(jid); });
}

// Stricter than IsInDirectoryGroup: a jid without a buddy gives 0 even if a group lists it, and
// profile texts play no part.
int CKeluMessengerData::IsInCustomGroup(const Hux::CStringW& jid) {
  if (!GetBuddy(jid, 1)) return 0;
  return std::any_of(buddyGroups_.begin(), buddyGroups_.end(),
                     [&jid](const auto& g) { return IsCustomType(g->GetType()) && g->HasMember(jid); });
}

// Callers look the key up first. Creating a group under a key already in use would point the map
// at the new group while the old one stayed in the list.
CMessengerBuddyGroup* CKeluMessengerData::CreateBuddyGroup(const Hux::CStringW& key, int type,
                                                           const Hux::CStringW& name, const Hux::CStringW& extra) {
  BuddyGroupRow row;
  row.key = key;
  row.name = name;
  row.extra = extra;
  row.type = type;
  if (db_) row.row_id = db_->AddBuddyGroup(row);
  // A group always has a row id: a refused write gets a temporary one.
  if (row.row_id == -1) row.row_id = NextTemporaryRowId();
  auto group = std::make_unique<CMessengerBuddyGroup>(this);
  group->FromRow(row);
  // Taken before the move, which leaves the unique_ptr empty. The list owns the group and the map
  // holds this bare pointer; it stays valid when the list grows, because only the unique_ptr
  // moves.
  CMessengerBuddyGroup* raw = group.get();
  buddyGroups_.push_back(std::move(group));
  buddyGroupsByKey_[key] = raw;
  return raw;
}

// Creates the group on first use, so the result is not null and even a mere look-up may write a
// row.
CMessengerBuddyGroup* CKeluMessengerData::GetFriendsGroup() {
  if (CMessengerBuddyGroup* group = FindBuddyGroup(kFriendsGroupKey, {})) return group;
  return CreateBuddyGroup(kFriendsGroupKey, kBuddyGroupDefault, {}, {});
}

// Pass 0 to look without creating, as the remove methods do. With a nonzero create the result is
// not null, which AddBuddyToBuiltInGroup relies on.
CMessengerBuddyGroup* CKeluMessengerData::GetFavoritesGroup(int create) {
  if (CMessengerBuddyGroup* group = FindBuddyGroup(kFavoritesGroupKey, {})) return group;
  return create ? CreateBuddyGroup(kFavoritesGroupKey, kBuddyGroupFavorites, {}, {}) : nullptr;
}

CMessengerBuddyGroup* CKeluMessengerData::GetAutoAcceptGroup(int create) {
  if (CMessengerBuddyGroup* group = FindBuddyGroup(kAutoAcceptGroupKey, {})) return group;
  return create ? CreateBuddyGroup(kAutoAcceptGroupKey, kBuddyGroupAutoAccept, {}, {}) : nullptr;
}

CMessengerBuddyGroup* CKeluMessengerData::GetAddressBookGroup() {
  if (CMessengerBuddyGroup* group = FindBuddyGroup(kAddressBookGroupKey, {})) return group;
  return CreateBuddyGroup(kAddressBookGroupKey, kBuddyGroupAddressBook, {}, {});
}

// The group's type picks the event: default and favourites are tested first, then 1 to 3 count as
// directory changes. Any other type is silent.
void CKeluMessengerData::SendMembershipEvent(const CMessengerBuddyGroup* group, const Hux::CStringW& jid, int change) {
  if (!messageEvents_ || !group) return;
  int type = group->GetType();
  if (type == kBuddyGroupDefault || type == kBuddyGroupFavorites)
    messageEvents_->OnContactGroupMembershipChanged(jid, change);
  else if (type >= 1 && type <= 3)
    messageEvents_->OnDirectoryMembershipChanged(jid, change);
}

// Writes the row and sends the event, but leaves the group object alone: the caller has already
// changed it with AddMember. Without a database there is no event either.
void CKeluMessengerData::SaveMembership(CMessengerBuddyGroup* group, const Hux::CStringW& jid) {
  if (!db_ || !group) return;
  db_->AddBuddyToGroupRow(group->GetRowId(), jid);
  SendMembershipEvent(group, jid, kMemberAdded);
}

void CKeluMessengerData::DeleteMembership(CMessengerBuddyGroup* group, const Hux::CStringW& jid) {
  if (!db_ || !group) return;
  db_->RemoveBuddyFromGroupRow(group->GetRowId(), jid);
  SendMembershipEvent(group, jid, kMemberRemoved);
}

// The result of AddMember guards the write, so an add that it turns down causes neither a row nor
// an event.
void CKeluMessengerData::AddBuddyToGroupIfNew(CMessengerBuddyGroup* group, IKeluBuddy* buddy) {
  if (!group || !buddy) return;
  if (group->AddMember(buddy->GetJid(), 1)) SaveMembership(group, buddy->GetJid());
}

// The buddy is looked up first, so an unknown jid does not leave a newly created empty group
// behind. The getter is called with 1 and therefore returns a group, which is why the pointer is
// used untested.
int CKeluMessengerData::AddBuddyToBuiltInGroup(const Hux::CStringW& jid,
                                               CMessengerBuddyGroup* (CKeluMessengerData::*get)(int)) {
  IKeluBuddyExt* buddy = GetBuddy(jid, 1);
  if (!buddy) return 0;
  CMessengerBuddyGroup* group = (this->*get)(1);
  if (!group->AddMember(buddy->GetJid(), 1)) return 0;
  SaveMembership(group, buddy->GetJid());
  return 1;
}

int CKeluMessengerData::AddToFavorites(const Hux::CStringW& jid) {
  return AddBuddyToBuiltInGroup(jid, &CKeluMessengerData::GetFavoritesGroup);
}

int CKeluMessengerData::AddToAutoAccept(const Hux::CStringW& jid) {
  return AddBuddyToBuiltInGroup(jid, &CKeluMessengerData::GetAutoAcceptGroup);
}

// The getter is called with 0, so a removal does not create the group just to find it empty.
int CKeluMessengerData::RemoveFromFavorites(const Hux::CStringW& jid) {
  IKeluBuddyExt* buddy = GetBuddy(jid, 1);
  CMessengerBuddyGroup* group = GetFavoritesGroup(0);
  if (!buddy || !group || !group->HasMember(buddy->GetJid())) return 0;
  group->RemoveMember(buddy->GetJid());
  DeleteMembership(group, buddy->GetJid());
  return 1;
}

// Unlike RemoveFromFavorites this needs no buddy object and uses the jid as given, so an entry can
// be removed after its buddy is gone.
int CKeluMessengerData::RemoveFromAutoAccept(const Hux::CStringW& jid) {
  CMessengerBuddyGroup* group = GetAutoAcceptGroup(0);
  if (!group || !group->HasMember(jid)) return 0;
  group->RemoveMember(jid);
  DeleteMembership(group, jid);
  return 1;
}

// Takes the buddy out of one group and, if that was the last one, resets its contact type to 0 and
// saves it. A buddy in both friends and favourites keeps its type when removed from friends.
int CKeluMessengerData::RemoveBuddyFromGroup(CMessengerBuddyGroup* group, const Hux::CStringW& jid) {
  auto* buddy = static_cast<CKeluBuddy*>(GetBuddy(jid, 1));
  if (!group || !buddy) return 0;
  Hux::CStringW buddyJid = buddy->GetJid();
  if (!group->RemoveMember(buddyJid)) return 0;
  DeleteMembership(group, buddyJid);
  // Must come after RemoveMember, or the group just left would still count. Hidden and directory
  // groups count as well, address book groups do not.
  if (!IsInAnyBuddyGroup(buddyJid, nullptr, 1, 1)) {
    buddy->SetContactType(0);
    SaveBuddy(buddy);
  }
  return 1;
}

int CKeluMessengerData::RemoveFromFriends(const Hux::CStringW& jid) {
  return RemoveBuddyFromGroup(GetFriendsGroup(), jid);
}

// Row ids that match no group are ignored. For each match, all work that needs the group object is
// done before the erase at the end of the loop, which destroys it.
void CKeluMessengerData::DeleteBuddyGroups(const std::set<int32_t>& rowIds) {
  if (rowIds.empty()) return;
  // A deleted group's members are read before its rows go, for the events below.
  ReadWaitingMembers();
  for (auto it = buddyGroups_.begin(); it != buddyGroups_.end();) {
    CMessengerBuddyGroup* group = it->get();
    if (!rowIds.count(group->GetRowId())) {
      ++it;
      continue;
    }
    if (db_) db_->DeleteBuddyGroup(group->GetRowId());
    // The event reads the type from the group, so the object has to be alive here. Members without
    // a buddy object get no event.
    for (const auto& jid : group->GetMembers())
      if (GetBuddy(jid, 1)) SendMembershipEvent(group, jid, kMemberRemoved);
    // Entries are found by pointer, not by key, so no map entry is left pointing at the destroyed
    // group.
    std::erase_if(buddyGroupsByKey_, [group](const auto& entry) { return entry.second == group; });
    if (directoryGroup_ == group) directoryGroup_ = nullptr;
    it = buddyGroups_.erase(it);
  }
}

// Writes the group's present state as a whole row; change the object first, then call this.
void CKeluMessengerData::SaveBuddyGroup(CMessengerBuddyGroup* group) {
  if (!db_ || !group) return;
  BuddyGroupRow row;
  group->ToRow(row);
  db_->UpdateBuddyGroup(row);
}

// Unlike SaveMembership, the event goes out even without a database. It carries the member's jid
// but not the group's, so a listener cannot tell from it which group changed.
int CKeluMessengerData::SaveChatGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& memberJid) {
  if (db_) db_->AddGroupMember(groupJid, memberJid);
  if (messageEvents_) messageEvents_->OnSharedGroupChanged(memberJid, kMemberAdded);
  return 1;
}

int CKeluMessengerData::DeleteChatGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& memberJid) {
  if (db_) db_->RemoveGroupMember(groupJid, memberJid);
  if (messageEvents_) messageEvents_->OnSharedGroupChanged(memberJid, kMemberRemoved);
  return 1;
}

}  // namespace ns_kelu_messager
