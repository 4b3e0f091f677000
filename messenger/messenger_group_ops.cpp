// Chat-group operations of the user interface: reads from the data store, and changes that are checked
// here and then handed to the group-chat manager, whose answers come back through IMUCSink.
// As built: member records carry the display name in their text field, as the own record of
// GetMyDisplayName does.

#include <algorithm>
#include <vector>

#include "chat_transport/muc_sink.h"
#include "hux/time.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_group.h"

namespace ns_kelu_messager {

namespace {

constexpr int kMaxGroupNameLength = 1024;
// Creation option bits: 16 asks to reuse an ad-hoc group with the same members, 8 overrides that.
constexpr uint64_t kOptionNamed = 8;
constexpr uint64_t kOptionAdHoc = 16;
constexpr int kPolicyEncryptGroups = 2;
// ModifyGroup gives these two codes out through its error argument. A refusal by the group-chat
// manager has no code there: the call returns 0 and the error stays 0.
constexpr int kModifyNothingToSend = 1;
constexpr int kModifyNotLoggedIn = 2;

// Takes a reference, so callers test the buddy pointer before they come here.
qvx_xmpp::RoomMemberParam MemberRecord(const IKeluBuddy& buddy) {
  qvx_xmpp::RoomMemberParam member;
  member.jid = buddy.GetJid();
  member.text = buddy.GetDisplayName();
  member.email = buddy.GetEmail();
  return member;
}

// Both ends count: an empty name fails, 1024 units pass and 1025 fail.
bool NameLengthOk(const Hux::CStringW& name) { return !name.IsEmpty() && name.GetLength() <= kMaxGroupNameLength; }

}  // namespace

int CKeluMessenger::GetGroupCount() { return data_.GetGroupCount(); }
IKeluGroup* CKeluMessenger::GetGroupAt(int index) { return data_.GetGroupAt(index); }
IKeluGroup* CKeluMessenger::GetGroupById(const Hux::CStringW& groupJid) { return data_.FindGroup(groupJid); }

// The name may go unused: only bit 16 is set, so CreateGroupEx can answer with an existing group
// of the same members. A name that fails the length test returns before any output is written.
int CKeluMessenger::CreateGroup(const TextList& members, const Hux::CStringW& name, Hux::CStringW* requestId,
                                Hux::CStringW* groupJid, int32_t* error) {
  if (!NameLengthOk(name)) return 0;
  return CreateGroupEx(GroupCreateRecord{members, name, {}, kOptionAdHoc}, requestId, groupJid, error);
}

int CKeluMessenger::CreateGroupWithDescription(const TextList& members, const Hux::CStringW& name,
                                               const Hux::CStringW& text, Hux::CStringW* requestId,
                                               Hux::CStringW* groupJid, int32_t* error) {
  return CreateGroupEx(GroupCreateRecord{members, name, text, kOptionAdHoc}, requestId, groupJid, error);
}

// The folding works on a copy, so " Team " is looked up as "team" while the caller's text stays as
// it was.
int CKeluMessenger::IsGroupNameTaken(const Hux::CStringW& name) {
  if (name.IsEmpty()) return 0;
  Hux::CStringW folded = name;
  folded.Trim();
  folded.MakeLower();
  return data_.IsGroupNameUsed(folded) ? 1 : 0;
}

// A result of 1 has two meanings. When a group was reused, groupJid holds its id and requestId is
// untouched; when a creation was handed to the manager, groupJid was emptied first.
int CKeluMessenger::CreateGroupEx(const GroupCreateRecord& record, Hux::CStringW* requestId, Hux::CStringW* groupJid,
                                  int32_t* error) {
  if (error) *error = 0;
  IKeluBuddyExt* myself = data_.GetMyself();
  const Hux::CStringW myJid = GetMyJID();
  if (!myself || myJid.IsEmpty()) return 0;
  // Options 16 search for a group to reuse; 24 (16 + 8) and 0 go straight to a creation.
  if (!(record.options & kOptionNamed) && (record.options & kOptionAdHoc)) {
    Hux::CStringW found;
    // A match ends the call here without any request; a match that brings no id counts as failure.
    if (data_.FindGroupWithSameMembers(record.memberJids, found)) {
      if (groupJid) *groupJid = found;
      return found.IsEmpty() ? 0 : 1;
    }
  }
  // Emptied so that an id left in the caller's variable is not taken for a reused group.
  if (groupJid) groupJid->Empty();
  std::vector<qvx_xmpp::RoomMemberParam> members;
  qvx_xmpp::RoomMemberParam me = MemberRecord(*myself);
  // The own record goes first and carries the same JID the loop below compares with.
  me.jid = myJid;
  members.push_back(me);
  for (const Hux::CStringW& jid : record.memberJids) {
    // The caller's list may name the own account, in whatever letter case; without this test it
    // would be in the member list twice.
    if (jid.CompareNoCase(myJid) == 0) continue;
    // An id that yields no buddy is left out, and the creation goes on with the others.
    if (IKeluBuddyExt* buddy = GetOrAddBuddy(jid)) members.push_back(MemberRecord(*buddy));
  }
  return muc_.CreateGroup(requestId, record, members, GetHostPolicyBit60() == kPolicyEncryptGroups, error) ? 1 : 0;
}

int CKeluMessenger::RenameGroup(const Hux::CStringW& groupJid, const Hux::CStringW& name) {
  if (!NameLengthOk(name)) return 0;
  return muc_.RenameGroup(groupJid, name) ? 1 : 0;
}

void CKeluMessenger::LeaveIdSetC(const Hux::CStringW& groupJid) {
  if (IsInIdSetC(groupJid)) SetIdSetCMember(groupJid, 0);
}

// The group leaves the id set only after the manager took the request, so a refused deletion
// changes nothing here. LeaveGroup keeps the same order.
int CKeluMessenger::DeleteGroup(const Hux::CStringW& groupJid) {
  if (!xmpp_.IsLoggedIn()) return 0;
  if (!muc_.DeleteGroup(groupJid)) return 0;
  LeaveIdSetC(groupJid);
  return 1;
}

// Uses GetOrAddBuddy, as a creation does, while the removals below only look buddies up. Ids
// without a buddy drop out, so the result can be shorter than the list given.
std::vector<qvx_xmpp::RoomMemberParam> CKeluMessenger::ImportedMemberRecords(const TextList& jids) {
  std::vector<qvx_xmpp::RoomMemberParam> members;
  for (const Hux::CStringW& jid : jids)
    if (IKeluBuddyExt* buddy = GetOrAddBuddy(jid)) members.push_back(MemberRecord(*buddy));
  return members;
}

int CKeluMessenger::AddGroupMembers(const Hux::CStringW& groupJid, const TextList& jids) {
  return muc_.AddGroupMembers(groupJid, ImportedMemberRecords(jids)) ? 1 : 0;
}

int CKeluMessenger::AddGroupAdmins(const Hux::CStringW& groupJid, const TextList& jids) {
  return muc_.AddGroupAdmins(groupJid, ImportedMemberRecords(jids)) ? 1 : 0;
}

int CKeluMessenger::RemoveGroupMember(const Hux::CStringW& groupJid, const Hux::CStringW& memberJid) {
  if (memberJid.IsEmpty() || !xmpp_.IsLoggedIn()) return 0;
  IKeluBuddyExt* buddy = data_.GetBuddy(memberJid, 0);
  if (!buddy) return 0;
  return muc_.RemoveGroupMembers(groupJid, {MemberRecord(*buddy)}) ? 1 : 0;
}

int CKeluMessenger::RemoveGroupMembers(const Hux::CStringW& groupJid, const TextList& jids) {
  if (!xmpp_.IsLoggedIn() || jids.empty()) return 0;
  std::vector<qvx_xmpp::RoomMemberParam> members;
  for (const Hux::CStringW& jid : jids)
    if (IKeluBuddyExt* buddy = data_.GetBuddy(jid, 0)) members.push_back(MemberRecord(*buddy));
  return muc_.RemoveGroupMembers(groupJid, members) ? 1 : 0;
}

int CKeluMessenger::LeaveGroup(const Hux::CStringW& groupJid) {
  if (!muc_.LeaveGroup(groupJid)) return 0;
  LeaveIdSetC(groupJid);
  return 1;
}

// Takes the whole wanted member list, not a change to it, and sends only the differences: with
// members A, B, C and jids B, C, D, it removes A and adds D. An empty list therefore removes
// everyone.
int CKeluMessenger::ModifyGroup(const Hux::CStringW& groupJid, const Hux::CStringW& name, const TextList& jids,
                                int32_t* error, int32_t optionsLow, int32_t optionsHigh) {
  if (error) *error = 0;
  if (!xmpp_.IsLoggedIn()) {
    if (error) *error = kModifyNotLoggedIn;
    return 0;
  }
  CKeluGroup* group = data_.FindGroup(groupJid);
  // The null outputs mean that the caller learns only 1 or 0 about a group created this way.
  if (!group) return CreateGroup(jids, name, nullptr, nullptr, nullptr);

  std::vector<qvx_xmpp::RoomMemberParam> removals;
  for (int i = 0; i < group->GetMemberCount(); ++i) {
    IKeluBuddyExt* member = group->GetMemberAt(i);
    if (member && std::find(jids.begin(), jids.end(), member->GetJid()) == jids.end())
      removals.push_back(MemberRecord(*member));
  }
  std::vector<qvx_xmpp::RoomMemberParam> additions;
  for (const Hux::CStringW& jid : jids) {
    IKeluBuddyExt* buddy = GetOrAddBuddy(jid);
    if (buddy && !group->HasMember(jid)) additions.push_back(MemberRecord(*buddy));
  }
  // An empty name means the present one is kept.
  const bool renames = !name.IsEmpty() && name != group->GetName();
  // Each half passes through uint32_t first, because a negative low half would otherwise be
  // sign-extended over the high one: low -1 and high 0 must give 0x00000000FFFFFFFF.
  const uint64_t options =
      (static_cast<uint64_t>(static_cast<uint32_t>(optionsHigh)) << 32) | static_cast<uint32_t>(optionsLow);
  // Only -1 in both halves together means "leave the options alone"; -1 in one half is an ordinary
  // value.
  const bool setsOptions = !(optionsLow == -1 && optionsHigh == -1) && options != group->GetFlags64();

  bool ok = true;
  bool sent = false;
  // The call in the argument has already run when this notes its result, so one refusal does not
  // hold back the later requests, but it does turn the final result into 0.
  auto request = [&](bool result) {
    sent = true;
    ok = ok && result;
  };
  if (!removals.empty()) request(muc_.RemoveGroupMembers(groupJid, removals));
  if (!additions.empty()) request(muc_.AddGroupMembers(groupJid, additions));
  if (renames) request(muc_.RenameGroup(groupJid, name));
  if (setsOptions)
    request(muc_.SetGroupOptions(groupJid, static_cast<uint32_t>(optionsLow), static_cast<uint32_t>(optionsHigh)));
  // Tells "already as wanted" apart from a refusal, since both return 0.
  if (!sent) {
    if (error) *error = kModifyNothingToSend;
    return 0;
  }
  return ok ? 1 : 0;
}

int CKeluMessenger::RefreshGroupInfo(const Hux::CStringW& groupJid) {
  if (groupJid.IsEmpty()) return 0;
  CKeluGroup* group = data_.FindGroup(groupJid);
  // A group that is unknown, or has no members or no name, is requested at once, with no look at
  // its age and no refresh time recorded.
  if (!group || group->GetMemberCount() == 0 || group->GetName().IsEmpty())
    return muc_.RequestRoomInfo(groupJid, false) ? 1 : 0;
  // Read once, so the staleness test and the recorded time use the same moment.
  const Hux::Time now = Hux::Time::Now();
  if (!data_.IsGroupInfoStale(groupJid, now)) return 0;
  if (!muc_.RequestRoomInfo(groupJid, true)) return 0;
  // Recorded only after the request was taken; a refused one leaves the group stale, and the next
  // call tries again.
  data_.SetGroupRefreshTime(groupJid, now);
  return 1;
}

}  // namespace ns_kelu_messager
