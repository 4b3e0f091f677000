// Messenger operations that answer from the data store or apply a simple rule over it: contact groups,
// the jid lists, the server-kept id sets and session marks (each local change is followed by a sync
// step with the private store), the five-value setting, subscription requests and account values.
// As built: set A and the five-value setting are never fetched or pushed by the messenger.

#include <algorithm>
#include <vector>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "messenger/messenger.h"
#include "messenger/pointer_lists.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/subscribe_request.h"

namespace ns_kelu_messager {

namespace {

// The old content of `out` is replaced, not extended. The result is 0 for a null `out` and 1
// otherwise, even when the copied list is empty, so a caller must look at the list's size to learn
// whether the set has ids.
int CopyTo(const std::vector<Hux::CStringW>& from, TextList* out) {
  if (!out) return 0;
  *out = from;
  return 1;
}

// A linear search. ReplaceSessionMarks calls it once per id, so its cost grows with the product of
// the two list sizes.
bool Holds(const std::vector<Hux::CStringW>& list, const Hux::CStringW& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// ---- contact groups

int CKeluMessenger::IsBuddyInCustomGroup(const Hux::CStringW& jid) { return data_.IsInCustomGroup(jid); }

// An empty jid and a missing favorites group both answer 0, the same as a jid that is no member.
int CKeluMessenger::IsInFavorites(const Hux::CStringW& jid) {
  CMessengerBuddyGroup* favorites = data_.GetFavoritesGroup(0);
  return !jid.IsEmpty() && favorites && favorites->HasMember(jid) ? 1 : 0;
}

int CKeluMessenger::IsInAutoAcceptGroup(const Hux::CStringW& jid) {
  CMessengerBuddyGroup* group = data_.GetAutoAcceptGroup(0);
  return !jid.IsEmpty() && group && group->HasMember(jid) ? 1 : 0;
}

// The first group in index order that holds the jid wins, so a buddy in several groups gets just
// one id. The address book group is skipped: a jid found there and nowhere else gets an empty
// text, as does an unknown or empty jid.
Hux::CStringW CKeluMessenger::GetGroupIdOfBuddy(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return {};
  for (int i = 0; i < data_.GetBuddyGroupCount(); ++i) {
    CMessengerBuddyGroup* group = data_.GetBuddyGroupAt(i);
    if (group && group->GetType() != kBuddyGroupAddressBook && group->HasMember(jid)) return group->GetIdText();
  }
  return {};
}

// The store call's second argument is passed as null, so the caller gets the plain int answer and
// nothing more.
int CKeluMessenger::IsBuddyInAnyGroup(const Hux::CStringW& jid, int includeHidden, int includeDirectory) {
  return data_.IsInAnyBuddyGroup(jid, nullptr, includeHidden, includeDirectory);
}

int CKeluMessenger::IsBuddyInType5Group(const Hux::CStringW& jid) { return data_.IsInType5Group(jid); }

int CKeluMessenger::GetBuddyGroupCount() { return data_.GetBuddyGroupCount(); }
IKeluBuddyGroup* CKeluMessenger::GetBuddyGroupAt(int index) { return data_.GetBuddyGroupAt(index); }
IKeluBuddyGroup* CKeluMessenger::GetBuddyGroupById(const Hux::CStringW& id) { return data_.GetBuddyGroupById(id); }
IKeluBuddyGroup* CKeluMessenger::GetAddressBookGroup() { return data_.GetAddressBookGroup(); }
IKeluBuddyGroup* CKeluMessenger::GetFriendsGroup() { return data_.GetFriendsGroup(); }
IKeluBuddyGroup* CKeluMessenger::GetFavoritesGroup() { return data_.GetFavoritesGroup(1); }
IKeluBuddyGroup* CKeluMessenger::GetBuddyGroupOfType(int type) { return data_.GetBuddyGroupOfType(type, {}); }

// The groups are gathered in a local vector first, because a vector of CMessengerBuddyGroup
// pointers cannot be handed over as a vector of IKeluBuddyGroup pointers; AppendAs moves them
// across. When the store answers 0, `out` is left untouched.
int CKeluMessenger::CollectDirectoryGroups(std::vector<IKeluBuddyGroup*>* out) {
  std::vector<CMessengerBuddyGroup*> groups;
  if (!out || !data_.CollectDirectoryGroups(groups)) return 0;
  return AppendAs(groups, out);
}

// Works like CollectDirectoryGroups: a null `out` is refused before the store is asked, and a
// store answer of 0 leaves `out` as it was.
int CKeluMessenger::CollectGroupsWithMember(const Hux::CStringW& jid, std::vector<IKeluBuddyGroup*>* out) {
  std::vector<CMessengerBuddyGroup*> groups;
  if (!out || !data_.CollectGroupsWithMember(jid, groups)) return 0;
  return AppendAs(groups, out);
}

int CKeluMessenger::HasHiddenBuddyGroup() { return data_.HasHiddenBuddyGroup(); }

// ---- jid lists

int CKeluMessenger::IsInJidListA(const Hux::CStringW& jid) { return data_.IsInJidListA(jid); }
int CKeluMessenger::IsInJidListB(const Hux::CStringW& jid) { return data_.IsInJidListB(jid); }
// A null `out` is answered with 0 here because the store takes the list by reference.
int CKeluMessenger::GetJidListA(TextList* out) { return out ? data_.GetJidListA(*out) : 0; }
int CKeluMessenger::GetJidListB(TextList* out) { return out ? data_.GetJidListB(*out) : 0; }
int CKeluMessenger::SetJidListAMember(const Hux::CStringW& jid, int add) { return data_.SetJidListAMember(jid, add); }
int CKeluMessenger::SetJidListBMember(const Hux::CStringW& jid, int add) { return data_.SetJidListBMember(jid, add); }
void CKeluMessenger::ClearJidListA() { data_.ClearJidListA(); }
void CKeluMessenger::ClearJidListB() { data_.ClearJidListB(); }

// The group must be known to the store. For an unknown group the answer is 0 without a look at the
// list.
int CKeluMessenger::IsInGroupJidList(const Hux::CStringW& groupJid) {
  return data_.FindGroup(groupJid) ? data_.IsInGroupJidList(groupJid) : 0;
}

// Has the same precondition as IsInGroupJidList, and it holds for removal too: an entry of a group
// the store no longer finds cannot be taken out through this call.
int CKeluMessenger::SetGroupJidListMember(const Hux::CStringW& groupJid, int add) {
  return data_.FindGroup(groupJid) ? data_.SetGroupJidListMember(groupJid, add) : 0;
}

// ---- id sets, the five-value setting and session marks

int CKeluMessenger::GetIdSetA(TextList* out) { return CopyTo(data_.IdSetA(), out); }
int CKeluMessenger::IsInIdSetA(const Hux::CStringW& id) { return data_.IsInIdSetA(id); }

// The store works on lists of ids, so the single id is wrapped in one. An empty id is refused
// before it can become a member.
int CKeluMessenger::SetIdSetAMember(const Hux::CStringW& id, int add) {
  if (id.IsEmpty()) return 0;
  return add ? data_.AddToIdSetA({id}) : data_.RemoveFromIdSetA({id});
}

// Kinds 1, 2, 4 and 5 are accepted; 3 and anything else return 0 and store nothing. `five` must
// point to at least four values: the kind is the fifth and travels separately.
int CKeluMessenger::SetFiveValueSetting(int kind, const int32_t* five) {
  if (!five || !(kind == 1 || kind == 2 || kind == 4 || kind == 5)) return 0;
  return data_.SetFiveValueSetting(kind, five[0], five[1], five[2], five[3]);
}

// The returned kind is not always the stored one. Stored kinds 4 and 5 come back as they are;
// otherwise the first two values decide: with a = 1 and b = 1 the answer is 2, with a = 1 and b =
// 0 it is 1, whatever kind was stored.
int CKeluMessenger::GetFiveValueSetting(int32_t* five) {
  int kind = 0;
  int a = 0;
  int b = 0;
  int d = 0;
  int e = 0;
  // The locals start at 0, so if the store fills in nothing, the caller gets four zeros and kind
  // 1.
  data_.GetFiveValueSetting(&kind, &a, &b, &d, &e);
  // `five` may be null when the caller wants just the kind.
  if (five) {
    five[0] = a;
    five[1] = b;
    five[2] = d;
    five[3] = e;
  }
  if (kind == 4 || kind == 5) return kind;
  return a && b ? 2 : 1;
}

int CKeluMessenger::GetIdSetB(TextList* out) { return CopyTo(data_.IdSetB(), out); }
int CKeluMessenger::IsInIdSetB(const Hux::CStringW& id) { return data_.IsInIdSetB(id); }
int CKeluMessenger::GetIdSetC(TextList* out) { return CopyTo(data_.IdSetC(), out); }
int CKeluMessenger::IsInIdSetC(const Hux::CStringW& id) { return data_.IsInIdSetC(id); }

// A sync step follows only if the store reports a change with a non-zero result.
void CKeluMessenger::ClearIdSetB() {
  if (data_.ClearIdSetB()) SyncIdSetB(Hux::Time::Now());
}

void CKeluMessenger::ClearIdSetC() {
  if (data_.ClearIdSetC()) SyncIdSetC(Hux::Time::Now());
}

// The result tells whether the store took the change, not whether the server has it. SyncIdSetB
// may send nothing now; SyncStoredSets calls it again on later ticks.
int CKeluMessenger::SetIdSetBMember(const Hux::CStringW& id, int add) {
  if (id.IsEmpty()) return 0;
  const int result = add ? data_.AddToIdSetB({id}) : data_.RemoveFromIdSetB({id});
  if (result) SyncIdSetB(Hux::Time::Now());
  return result;
}

// Follows the same steps as SetIdSetBMember, with the second stored list behind it.
int CKeluMessenger::SetIdSetCMember(const Hux::CStringW& id, int add) {
  if (id.IsEmpty()) return 0;
  const int result = add ? data_.AddToIdSetC({id}) : data_.RemoveFromIdSetC({id});
  if (result) SyncIdSetC(Hux::Time::Now());
  return result;
}

int CKeluMessenger::GetSessionMarks(TextList* out) { return CopyTo(data_.SessionMarks(), out); }
int CKeluMessenger::IsSessionMarked(const Hux::CStringW& id) { return data_.IsSessionMarked(id); }

// Without a login the marks are refused outright, so the local marks stay unchanged as well.
int CKeluMessenger::AddSessionMarks(const TextList& ids) {
  if (!xmpp_.IsLoggedIn()) return 0;
  const int result = data_.AddSessionMarks(ids);
  if (result) SyncSessionMarks(Hux::Time::Now());
  return result;
}

int CKeluMessenger::RemoveSessionMarks(const TextList& ids) {
  if (!xmpp_.IsLoggedIn()) return 0;
  const int result = data_.RemoveSessionMarks(ids);
  if (result) SyncSessionMarks(Hux::Time::Now());
  return result;
}

// Turns the wanted list into the smallest change. With marks {a, b} stored and {b, c} wanted,
// `missing` is {c} and `others` is {a}, while b is not touched. An empty `ids` removes all marks.
// Both differences are worked out before the store is changed, since each is measured against the
// marks as they were.
int CKeluMessenger::ReplaceSessionMarks(const TextList& ids) {
  TextList missing;
  for (const Hux::CStringW& id : ids)
    if (!id.IsEmpty() && !Holds(data_.SessionMarks(), id)) missing.push_back(id);
  TextList others;
  for (const Hux::CStringW& id : data_.SessionMarks())
    if (!Holds(ids, id)) others.push_back(id);
  int result = 1;
  // The store call stands on the left of && so that it runs whatever `result` holds; a failed
  // addition therefore does not stop the removal below. The final result is 1 if no needed call
  // failed, also when nothing had to change.
  if (!missing.empty()) result = data_.AddSessionMarks(missing) && result;
  if (!others.empty()) result = data_.RemoveSessionMarks(others) && result;
  SyncSessionMarks(Hux::Time::Now());
  return result;
}

// Fetching goes before pushing, and one call sends at most one of the two requests. The store
// decides from `now` whether either is due. A push carries the whole set, not the changes.
void CKeluMessenger::SyncIdSetB(Hux::Time now) {
  if (data_.CanFetchIdSetB(now)) {
    xmpp_.FetchStoredList1();
  } else if (data_.CanPushIdSetB(now)) {
    xmpp_.UpdateStoredList1(data_.IdSetB());
  }
}

void CKeluMessenger::SyncIdSetC(Hux::Time now) {
  if (data_.CanFetchIdSetC(now)) {
    xmpp_.FetchStoredList2();
  } else if (data_.CanPushIdSetC(now)) {
    xmpp_.UpdateStoredList2(data_.IdSetC());
  }
}

// Unlike sets B and C, the marks are pushed as differences, so one push may send two requests: one
// for added marks and one for removed ones.
void CKeluMessenger::SyncSessionMarks(Hux::Time now) {
  if (data_.CanFetchSessionMarks(now)) {
    xmpp_.FetchStoredList3();
  } else if (data_.CanPushSessionMarks(now)) {
    // Both lists are taken into locals before the first request goes out.
    const TextList added = data_.AddedSessionMarks();
    const TextList removed = data_.RemovedSessionMarks();
    if (!added.empty()) xmpp_.AddToStoredList3(added);
    if (!removed.empty()) xmpp_.RemoveFromStoredList3(removed);
  }
}

// ---- subscription requests and account values

int CKeluMessenger::HasActiveSubscriptionRequest() { return data_.CountActionableRequests() > 0 ? 1 : 0; }
int CKeluMessenger::CountSubscriptionRequestsOfKind(int kind) { return data_.CountRequestsOfKind(kind); }

int CKeluMessenger::GetSubscriptionRequestCount() { return data_.GetRequestCount(); }
IKeluSubscribeRequest* CKeluMessenger::GetSubscriptionRequestAt(int index) { return data_.GetRequestAt(index); }

// The id is the row number written as text. Text that does not parse as an int returns 0 before
// the store is reached, so the starting -1 is never used as a row.
int CKeluMessenger::DeleteSubscriptionRequest(const Hux::CStringW& id) {
  int rowId = -1;
  if (!Hux::StringToInt(Hux::Utf16ToUtf8(id.view()), &rowId)) return 0;
  return data_.DeleteSubscribeRequest(rowId);
}

void CKeluMessenger::MarkSubscriptionRequestsRead() { data_.MarkAllSubscribeRequestsHandled(); }

// The store call's own result is ignored: `latest` stays null if no time is filled in, and that is
// reported as 0.
int64_t CKeluMessenger::GetLatestSubscriptionRequestTime() {
  Hux::Time latest;
  data_.GetLatestSubscriptionRequestTime(latest);
  return latest.is_null() ? 0 : latest.ToTimeT();
}

int32_t CKeluMessenger::GetAccountValue() { return data_.GetAccountValue(); }
int CKeluMessenger::SetAccountValue(int32_t value) { return data_.SetAccountValue(value); }
int CKeluMessenger::GetValuePair(int32_t* first, int32_t* second) { return data_.GetValuePair(first, second); }
int CKeluMessenger::SetValuePair(int32_t first, int32_t second) { return data_.SetValuePair(first, second); }

}  // namespace ns_kelu_messager
