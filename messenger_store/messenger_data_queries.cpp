// Read-only questions over contact groups, chat groups, sessions and buddies; none touches the database.

#include <algorithm>

#include "messenger_store/folded_keyword.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/subscribe_request.h"

namespace ns_kelu_messager {

namespace {

// Lower-cased, split at blanks, trimmed, empty words dropped.
std::vector<Hux::CStringW> KeywordWords(const Hux::CStringW& keyword) {
  Hux::CStringW lower = keyword;
  lower.MakeLower();
  std::vector<Hux::CStringW> words;
  int start = 0;
  // The bound is <= so that a keyword ending in a blank gets one last round with an empty rest,
  // which is dropped. "Ann  Lee" gives "ann" at 0, an empty word at 4 for the doubled blank, then
  // "lee" from 5, where no further blank ends the loop.
  while (start <= lower.GetLength()) {
    int at = lower.Find(u' ', start);
    Hux::CStringW word = at < 0 ? lower.Mid(start) : lower.Mid(start, at - start);
    word.Trim();
    if (!word.IsEmpty()) words.push_back(word);
    if (at < 0) break;
    start = at + 1;
  }
  return words;
}

}  // namespace

// Calls visit for the known buddies of one group, or of all groups when groupId is empty. A
// contact in two groups is visited twice. Up to eight buddy pointers and a reference to the member
// list are held across the calls, so visit must neither drop buddies nor change memberships.
template <typename Visit>
void CKeluMessengerData::WalkGroupMembers(const Hux::CStringW& groupId, Visit visit) {
  // As GetBuddy with the user excluded, without asking for the own jid once per member. Members are looked
  // up a few at a time before any of them is visited: the look-ups do not wait on one another, so a walk
  // over thousands of contacts the cache no longer holds waits for their memory together, not one by one.
  const Hux::CStringW myJid = GetMyJid();
  constexpr size_t kAhead = 8;
  CKeluBuddy* found[kAhead];
  for (const auto& group : buddyGroups_) {
    if (!groupId.IsEmpty() && group->GetIdText() != groupId) continue;
    const std::vector<Hux::CStringW>& members = group->GetMembers();
    for (size_t start = 0; start < members.size(); start += kAhead) {
      // The last batch is short: 19 members go as 8, 8 and 3.
      const size_t count = std::min(kAhead, members.size() - start);
      for (size_t i = 0; i < count; ++i) {
        const Hux::CStringW& jid = members[start + i];
        // The slot is null for the user's own jid and for a jid with no buddy; the second loop
        // passes over both.
        found[i] = jid == myJid ? nullptr : vcards_.FindBuddy(jid);
        if (found[i]) found[i]->PrefetchProfile();
      }
      // A false answer from visit ends the whole walk, the remaining groups included.
      for (size_t i = 0; i < count; ++i)
        if (found[i] && !visit(found[i])) return;
    }
  }
}

int CKeluMessengerData::QueryGroupMemberJids(const Hux::CStringW& keyword, std::set<Hux::CStringW>& out,
                                             const Hux::CStringW& groupId, int limit, int flag) {
  out.clear();
  // The limit is tested only after an insert, so without this exit a limit of 0 would still let
  // one member in.
  if (limit == 0) return 1;
  std::vector<Hux::CStringW> words = KeywordWords(keyword);
  int taken = 0;
  WalkGroupMembers(groupId, [&](CKeluBuddy* buddy) {
    // The raw keyword decides whether to filter. One made of blanks is not empty, so it still goes
    // to MatchesNameParts, with an empty word list.
    if (!keyword.IsEmpty() && !buddy->MatchesNameParts(words, flag)) return true;
    out.insert(buddy->GetJid());
    // Counts matches, not distinct entries: a contact in two groups uses up two of the limit but
    // fills one place in the set.
    return ++taken < limit;
  });
  return 1;
}

int CKeluMessengerData::QueryGroupMemberBuddies(const Hux::CStringW& keyword, std::set<CKeluBuddy*>& out,
                                                const Hux::CStringW& groupId, int limit, int flag) {
  out.clear();
  if (limit == 0) return 1;
  std::vector<Hux::CStringW> words = KeywordWords(keyword);
  int taken = 0;
  // Same filter and limit as QueryGroupMemberJids, but the set holds pointers to buddies the store
  // owns.
  WalkGroupMembers(groupId, [&](CKeluBuddy* buddy) {
    if (!keyword.IsEmpty() && !buddy->MatchesNameParts(words, flag)) return true;
    out.insert(buddy);
    return ++taken < limit;
  });
  return 1;
}

int CKeluMessengerData::QueryGroupMemberJidsByKeyword(const Hux::CStringW& keyword, std::set<Hux::CStringW>& out,
                                                      const Hux::CStringW& groupId) {
  out.clear();
  Hux::CStringW lower = keyword;
  lower.MakeLower();
  // Folded once for the whole walk. Here the keyword is matched as one piece, blanks included, not
  // word by word, and there is no limit.
  const FoldedKeyword folded(lower.view());
  WalkGroupMembers(groupId, [&](CKeluBuddy* buddy) {
    if (keyword.IsEmpty() || buddy->MatchesKeyword(folded)) out.insert(buddy->GetJid());
    return true;
  });
  return 1;
}

int CKeluMessengerData::QueryAllDirectoryMemberJids(std::set<Hux::CStringW>& out) {
  out.clear();
  for (const auto& group : buddyGroups_) {
    int type = group->GetType();
    // Groups without an id text, or of a type other than 1, 2 or 5, contribute nothing. As this
    // does not go through WalkGroupMembers, the user's own jid is not left out.
    if (group->GetIdText().IsEmpty() || (type != 1 && type != 2 && type != 5)) continue;
    for (const auto& jid : group->GetMembers())
      if (vcards_.FindBuddy(jid)) out.insert(jid);
  }
  return 1;
}

int CKeluMessengerData::SearchGroupSessions(const Hux::CStringW& text, std::vector<Hux::CStringW>& out) {
  out.clear();
  // Empty text answers 0 with an empty list, which tells it apart from a search that ran and found
  // nothing, answering 1.
  if (text.IsEmpty()) return 0;
  Hux::CStringW lower = text;
  lower.MakeLower();
  for (const auto& session : sessions_)
    if (session->IsGroup() && session->MatchesGroupName(lower)) out.push_back(session->GetSessionId());
  return 1;
}

int CKeluMessengerData::SearchSessions(const Hux::CStringW& text, std::vector<Hux::CStringW>& out) {
  out.clear();
  if (text.IsEmpty()) return 0;
  Hux::CStringW lower = text;
  lower.MakeLower();
  for (const auto& session : sessions_)
    if (session->MatchesKeyword(lower)) out.push_back(session->GetSessionId());
  return 1;
}

int CKeluMessengerData::CollectOnlineBuddies(std::vector<Hux::CStringW>& out) const {
  out.clear();
  for (int i = 0; i < vcards_.GetBuddyCount(); ++i) {
    CKeluBuddy* buddy = vcards_.GetBuddyAt(i);
    if (buddy && (buddy->IsOnPc() || buddy->IsOnMobileDevice())) out.push_back(buddy->GetJid());
  }
  return 1;
}

// Gives the first group that passes, in the order of groups_; outJid is written only when the
// answer is 1.
int CKeluMessengerData::FindGroupWithSameMembers(const std::vector<Hux::CStringW>& jids, Hux::CStringW& outJid) const {
  for (const auto& [jid, group] : groups_) {
    if (!group->NegCheckFlagBits3And4()) continue;
    const auto& members = group->GetMemberList();
    // With equal sizes, one direction of comparison is enough as long as a group lists a member
    // once: {a, b} against {b, a} matches, {a, b} against {a, c} fails at b. Order plays no part,
    // and an empty jids matches a group without members.
    if (members.size() != jids.size()) continue;
    bool same = std::all_of(members.begin(), members.end(),
                            [&jids](const auto& m) { return std::find(jids.begin(), jids.end(), m) != jids.end(); });
    if (!same) continue;
    outJid = jid;
    return 1;
  }
  return 0;
}

IKeluSubscribeRequest* CKeluMessengerData::GetSubscribeRequest(int index) { return GetRequestAt(index); }

}  // namespace ns_kelu_messager
