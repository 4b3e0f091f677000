// Group chats and their members, contact-group order, the roster-group list and request look-ups.

#include <algorithm>

#include "chat_transport/msg_event_listener.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/subscribe_request.h"

namespace ns_kelu_messager {

namespace {

// Fills a row for AddGroup and SaveGroup. A group without a jid has no key and gives false, and
// the callers then skip the write. The row's flags take the low 32 bits of the 64-bit word:
// 0x100000005 is written as 5.
bool GroupToRow(const CKeluGroup* group, GroupRow& row) {
  if (!group || group->GetJid().IsEmpty()) return false;
  row.jid = group->GetJid();
  row.name = group->GetName();
  row.owner_jid = group->GetOwnerJid();
  row.room_version = group->GetRoomVersion();
  row.flags = static_cast<int32_t>(static_cast<uint32_t>(group->GetFlags64()));
  row.admins = group->GetAdminSet();
  return true;
}

// Joins two halves into one word: low 5 and high 1 give 0x100000005. The cast must come before the
// shift, because shifting a 32-bit value by 32 is undefined.
uint64_t FlagWord(uint32_t low, uint32_t high) { return (static_cast<uint64_t>(high) << 32) | low; }

// Works on a copy, so the stored name keeps its spaces and case. " Team " and "team" both become
// "team".
Hux::CStringW Folded(const Hux::CStringW& text) {
  Hux::CStringW folded = text;
  folded.Trim();
  folded.MakeLower();
  return folded;
}

}  // namespace

// The index counts in the order of groups_, so adding or deleting a group can shift it.
// Out-of-range values give nullptr.
CKeluGroup* CKeluMessengerData::GetGroupAt(int index) const {
  if (index < 0 || index >= static_cast<int>(groups_.size())) return nullptr;
  return std::next(groups_.begin(), index)->second.get();
}

CKeluGroup* CKeluMessengerData::FindGroup(const Hux::CStringW& jid) const {
  if (jid.IsEmpty()) return nullptr;
  auto it = groups_.find(jid);
  return it == groups_.end() ? nullptr : it->second.get();
}

// Returns the first group whose name matches after trimming and lowercasing, so names that differ
// just in case or outer spaces count as the same.
CKeluGroup* CKeluMessengerData::IsGroupNameUsed(const Hux::CStringW& name) const {
  if (name.IsEmpty()) return nullptr;
  Hux::CStringW wanted = Folded(name);
  for (const auto& [jid, group] : groups_)
    if (Folded(group->GetName()) == wanted) return group.get();
  return nullptr;
}

// Updates a known group or creates a new one, making sure first that a new one has a chat session.
// Mind the argument order: roomVersion stands before the flags here, but after them in CreateGroup
// and UpdateGroup.
CKeluGroup* CKeluMessengerData::AddOrUpdateGroup(const Hux::CStringW& jid, const Hux::CStringW& owner,
                                                 const Hux::CStringW& name, const Hux::CStringW& roomVersion,
                                                 uint32_t flagsLow, uint32_t flagsHigh) {
  if (jid.IsEmpty()) return nullptr;
  if (CKeluGroup* group = FindGroup(jid)) {
    UpdateGroup(group, owner, name, flagsLow, flagsHigh, roomVersion);
    return group;
  }
  if (!FindSession(jid)) AppendGroupSession(jid);
  return CreateGroup(jid, owner, name, flagsLow, flagsHigh, roomVersion);
}

// A jid that is already known returns the existing group unchanged. The new group is kept in
// groups_ even without a database, and the result of the row write is not checked.
CKeluGroup* CKeluMessengerData::CreateGroup(const Hux::CStringW& jid, const Hux::CStringW& owner,
                                            const Hux::CStringW& name, uint32_t flagsLow, uint32_t flagsHigh,
                                            const Hux::CStringW& roomVersion) {
  if (jid.IsEmpty() || groups_.count(jid)) return FindGroup(jid);
  auto group = std::make_unique<CKeluGroup>(jid, this);
  group->SetOwner(owner);
  group->SetName(name);
  group->SetFlags(FlagWord(flagsLow, flagsHigh));
  group->SetRoomVersion(roomVersion);
  // The raw pointer is taken before the move, which leaves the smart pointer empty.
  CKeluGroup* raw = group.get();
  groups_.emplace(jid, std::move(group));
  GroupRow row;
  if (db_ && GroupToRow(raw, row)) db_->AddGroup(row);
  return raw;
}

// An empty owner or name means no news and keeps the old value, but an empty room version is taken
// as a value and replaces the old one. Changes are collected so that the row is written at most
// once, and not at all if nothing differs.
int CKeluMessengerData::UpdateGroup(CKeluGroup* group, const Hux::CStringW& owner, const Hux::CStringW& name,
                                    uint32_t flagsLow, uint32_t flagsHigh, const Hux::CStringW& roomVersion) {
  if (!group) return 0;
  bool changed = false;
  if (!owner.IsEmpty() && owner != group->GetOwnerJid()) {
    group->SetOwner(owner);
    changed = true;
  }
  if (!name.IsEmpty() && name != group->GetName()) {
    group->SetName(name);
    changed = true;
  }
  if (FlagWord(flagsLow, flagsHigh) != group->GetFlags64()) {
    group->SetFlags(FlagWord(flagsLow, flagsHigh));
    changed = true;
  }
  if (roomVersion != group->GetRoomVersion()) {
    group->SetRoomVersion(roomVersion);
    changed = true;
  }
  if (changed) SaveGroup(group);
  return 1;
}

int CKeluMessengerData::SaveGroup(CKeluGroup* group) {
  if (!group) return 0;
  GroupRow row;
  if (db_ && GroupToRow(group, row)) db_->SaveGroup(row);
  return 1;
}

int CKeluMessengerData::RenameGroup(const Hux::CStringW& jid, const Hux::CStringW& name) {
  CKeluGroup* group = FindGroup(jid);
  if (name.IsEmpty() || !group || group->GetName() == name) return 0;
  group->SetName(name);
  SaveGroup(group);
  return 1;
}

// AddMember decides whether anything is new; if it refuses, there is no row and no event.
int CKeluMessengerData::AddGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& memberJid) {
  CKeluGroup* group = FindGroup(groupJid);
  if (!group || !group->AddMember(memberJid)) return 0;
  if (db_) db_->AddGroupMember(groupJid, memberJid);
  if (messageEvents_) messageEvents_->OnSharedGroupChanged(memberJid, kMemberAdded);
  return 1;
}

int CKeluMessengerData::SetGroupMembers(const Hux::CStringW& groupJid, const std::vector<Hux::CStringW>& members,
                                        int* added) {
  return SetGroupMemberViews(groupJid, JidViews(members), added);
}

// ReplaceMemberViews swaps the member list and reports the difference: going from a, b to b, c
// gives c as joined and a as left. Rows and events are then limited to that difference, with
// removals sent before additions.
int CKeluMessengerData::SetGroupMemberViews(const Hux::CStringW& groupJid,
                                            const std::vector<std::u16string_view>& members, int* added) {
  CKeluGroup* group = FindGroup(groupJid);
  if (!group) return 0;
  std::vector<Hux::CStringW> joined, left;
  group->ReplaceMemberViews(members, joined, left);
  // The flag is set to 1 but not cleared when nobody joined, so the caller has to start it at 0.
  if (added && !joined.empty()) *added = 1;
  // Without a database the list in memory is still replaced, but no events are sent.
  if (!db_) return 1;
  if (!joined.empty()) db_->SaveGroupMembers(groupJid, joined);
  for (const auto& jid : left) {
    db_->RemoveGroupMember(groupJid, jid);
    if (messageEvents_) messageEvents_->OnSharedGroupChanged(jid, kMemberRemoved);
  }
  for (const auto& jid : joined)
    if (messageEvents_) messageEvents_->OnSharedGroupChanged(jid, kMemberAdded);
  return 1;
}

// Goes on after a failed removal and returns 1 if at least one succeeded.
int CKeluMessengerData::RemoveGroupMembers(const Hux::CStringW& groupJid, const std::vector<Hux::CStringW>& jids) {
  int any = 0;
  for (const auto& jid : jids) any |= RemoveGroupMember(groupJid, jid);
  return any;
}

int CKeluMessengerData::RemoveGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& jid) {
  CKeluGroup* group = FindGroup(groupJid);
  if (!group || !group->HasMember(jid)) return 0;
  if (db_) db_->RemoveGroupMember(groupJid, jid);
  if (messageEvents_) messageEvents_->OnSharedGroupChanged(jid, kMemberRemoved);
  return 1;
}

// The member list is walked for the events before it is cleared, since it supplies their jids. If
// the database refuses the delete, the list stays as it is.
int CKeluMessengerData::DeleteGroupMembers(const Hux::CStringW& groupJid) {
  CKeluGroup* group = FindGroup(groupJid);
  if (!group) return 0;
  if (db_ && db_->DeleteGroupMembers(groupJid)) {
    for (const auto& jid : group->GetMemberList())
      if (messageEvents_) messageEvents_->OnSharedGroupChanged(jid, kMemberRemoved);
    group->ClearMembers();
  }
  return 1;
}

// Takes the group apart from the outside in: the messages go while the session still exists, then
// the session, then the group. A jid without a session or group skips that part, and the result is
// still 1.
int CKeluMessengerData::DeleteGroup(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  AddToHidden(jid);
  if (CKeluChatSession* session = FindSession(jid)) {
    ClearSessionMessages(session);
    if (db_) {
      // Comes before the delete, so that a session row it writes for this jid does not outlast the
      // session.
      WriteDueSessionRows();
      db_->DeleteSession(jid);
    }
    // The view holds plain pointers, so the session leaves it before sessions_ destroys the
    // object. SessionsChanged follows when both lists agree again.
    std::erase(sessionView_, session);
    std::erase_if(sessions_, [session](const auto& s) { return s.get() == session; });
    SessionsChanged();
  }
  auto it = groups_.find(jid);
  if (it != groups_.end()) {
    if (db_) db_->DeleteGroup(jid);
    groups_.erase(it);
  }
  return 1;
}

// Unlike DeleteGroup, this hides the jid and clears the messages but leaves the session and the
// group in place.
int CKeluMessengerData::LeaveGroup(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  AddToHidden(jid);
  ClearSessionMessages(FindSession(jid));
  return 1;
}

// Without the full profile there are no groups to pick from: the buddies in vcards_ are sorted and
// the key is not used. The return value is 0 on both paths, so changes are reported through
// changed alone.
int CKeluMessengerData::SortBuddyGroupMembers(const Hux::CStringW& key, int* changed) {
  if (account_.full_profile != 1) {
    vcards_.SortBuddies(changed, this);
    return 0;
  }
  std::stable_sort(buddyGroups_.begin(), buddyGroups_.end(),
                   [](const auto& a, const auto& b) { return BuddyGroupLess(a.get(), b.get()); });
  for (const auto& group : buddyGroups_) {
    // This is the condition for skipping. An empty key sorts the groups of types other than 1 and
    // 2; any other key sorts just the groups with that id.
    if (key.IsEmpty() ? (group->GetType() == 1 || group->GetType() == 2) : group->GetGroupId() != key) continue;
    group->SortMembers(this, changed);
  }
  return 0;
}

// Sorts the groups and then the members of the listed types, including 1 and 2, which
// SortBuddyGroupMembers passes over for an empty key. It does not look at full_profile.
void CKeluMessengerData::SortAllBuddyGroupMembers(int* changed) {
  std::stable_sort(buddyGroups_.begin(), buddyGroups_.end(),
                   [](const auto& a, const auto& b) { return BuddyGroupLess(a.get(), b.get()); });
  for (const auto& group : buddyGroups_) {
    int type = group->GetType();
    if (type == 0 || type == 1 || type == 2 || type == 4 || type == 60) group->SortMembers(this, changed);
  }
}

// Rebuilds the list from scratch, so entries of an earlier call are dropped.
void CKeluMessengerData::BuildRosterGroupsToSync(const std::vector<BuddyGroupRow>& rows) {
  rosterGroupList_.clear();
  for (const BuddyGroupRow& row : rows) {
    qvx_xmpp::RosterItemParam item;
    item.name = row.extra;
    // The fields cross over: the row's name goes into jid, while the item's name comes from extra.
    item.jid = row.name;
    item.text3 = row.key;
    item.value2 = static_cast<int32_t>(row.flags);
    item.value4 = row.row_id;
    if (row.type == 0 || row.type == 4 || row.type == 50) item.value = 1;
    rosterGroupList_.push_back(item);
  }
}

// Finds the first request of this jid and kind whose value A is 0; others are passed over even if
// jid and kind match.
CKeluSubsrcibeRequest* CKeluMessengerData::FindSubscribeRequest(const Hux::CStringW& jid, int kind) {
  for (const auto& request : requests_)
    if (request->GetJid() == jid && request->GetKind() == kind && request->GetValueA() == 0) return request.get();
  return nullptr;
}

// Counts requests in state 0 in two combinations: value A 0 with kind 0, and value A 1 or 2 with
// kind 1. Value A 0 with kind 1 is not counted, and neither is value A 1 with kind 0.
int CKeluMessengerData::CountActionableRequests() const {
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [](const auto& r) {
    int a = r->GetValueA(), kind = r->GetKind(), state = r->GetState();
    return (a == 0 && kind == 0 && state == 0) || ((a == 1 || a == 2) && kind == 1 && state == 0);
  }));
}

// Does not look at the state, so for kind 0 it also counts requests that CountActionableRequests
// leaves out.
int CKeluMessengerData::CountRequestsOfKind(int kind) const {
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                        [kind](const auto& r) { return r->GetValueA() == 0 && r->GetKind() == kind; }));
}

CKeluSubsrcibeRequest* CKeluMessengerData::GetRequestAt(int index) const {
  if (index < 0 || index >= static_cast<int>(requests_.size())) return nullptr;
  return requests_[static_cast<size_t>(index)].get();
}

// Requests that compare equal keep their order. Sorting moves the smart pointers, not the
// requests, so pointers from GetRequestAt stay valid while indexes may now mean a different
// request.
void CKeluMessengerData::SortSubscribeRequests() {
  std::stable_sort(requests_.begin(), requests_.end(),
                   [](const auto& a, const auto& b) { return SubscribeRequestNewerFirst(a.get(), b.get(), nullptr); });
}

}  // namespace ns_kelu_messager
