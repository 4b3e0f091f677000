/*
 * Keeps one room's member list as jid strings beside a hash index that maps a jid to its position
 * in that list. Membership questions are answered from the index, so each change to the list has
 * to bring the index along in the same call. Buddy objects are not stored: they are looked up in
 * the buddy container when asked for, and a member without one is skipped in names and searches.
 * Replacing the whole list also reports who came and who left.
 */
#include "messenger_store/kelu_group.h"

#include <algorithm>
#include <utility>

#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/containers.h"

namespace ns_kelu_messager {
namespace {

Hux::CStringW LowerText(Hux::CStringW text) { return text.MakeLower(); }

}  // namespace

CKeluGroup::CKeluGroup(const Hux::CStringW& jid, IKeluBuddyContainer* buddies) : jid_(jid), buddies_(buddies) {}
CKeluGroup::~CKeluGroup() = default;

// Bit 3 overrides bit 4: the result is 0 only when bit 4 is set and bit 3 is clear. The initial
// options 16 give 0, while 0, 8 and 24 give 1.
int CKeluGroup::CheckFlagBits3And4() const {
  if (options_ & 8) return 1;
  return (options_ & 16) ? 0 : 1;
}

Hux::CStringW CKeluGroup::MyJid() const { return buddies_ ? buddies_->GetMyJid() : Hux::CStringW(); }

int CKeluGroup::GetDisplayName(Hux::CStringW& out) const {
  if (!name_.IsEmpty()) {
    out = name_;
    return 1;
  }
  out.Empty();
  // A flag is used instead of testing i, because the leading members may have no buddy and be
  // skipped, which would leave a separator at the front.
  bool first = true;
  for (int i = 0; i < GetMemberCount(); ++i) {
    IKeluBuddyExt* buddy = GetMemberAt(i);
    if (!buddy) continue;
    if (!first) out += u", ";
    out += buddy->GetDisplayName();
    first = false;
  }
  return 1;
}

IKeluBuddyExt* CKeluGroup::GetMemberAt(int index) const {
  if (index < 0 || index >= GetMemberCount() || !buddies_) return nullptr;
  const Hux::CStringW& jid = members_[static_cast<size_t>(index)];
  // An empty jid can be in the list, since SetMembers drops repeats but does not filter out empty
  // strings.
  return jid.IsEmpty() ? nullptr : buddies_->GetBuddy(jid, 0);
}

int CKeluGroup::AmIMember() const { return buddies_ ? HasMember(MyJid()) : 0; }

int CKeluGroup::AmIOwner() const {
  // Without the empty check, a group with no known owner would match an own jid that is empty too.
  if (!buddies_ || ownerJid_.IsEmpty()) return 0;
  return ownerJid_ == MyJid();
}

int CKeluGroup::AmIAdmin() const { return buddies_ ? admins_.count(MyJid()) != 0 : 0; }

std::vector<IKeluBuddyExt*> CKeluGroup::FindMembersByKeyword(const Hux::CStringW& keyword) const {
  std::vector<IKeluBuddyExt*> out;
  if (!buddies_) return out;
  Hux::CStringW key = LowerText(keyword);
  for (int i = 0; i < GetMemberCount(); ++i) {
    IKeluBuddyExt* buddy = GetMemberAt(i);
    if (!buddy) continue;
    // Matches anywhere in the jid or in one of the four names, with both sides in lower case:
    // "ann" finds "Joanna".
    if (LowerText(members_[static_cast<size_t>(i)]).Find(key) >= 0 ||
        LowerText(buddy->GetDisplayName()).Find(key) >= 0 || LowerText(buddy->GetFirstName()).Find(key) >= 0 ||
        LowerText(buddy->GetLastName()).Find(key) >= 0 || LowerText(buddy->GetScreenName()).Find(key) >= 0)
      out.push_back(buddy);
  }
  return out;
}

std::vector<IKeluBuddyExt*> CKeluGroup::FindMembersByPrefix(const Hux::CStringW& keyword) const {
  std::vector<IKeluBuddyExt*> out;
  if (!buddies_) return out;
  Hux::CStringW key = LowerText(keyword);
  for (int i = 0; i < GetMemberCount(); ++i) {
    IKeluBuddyExt* buddy = GetMemberAt(i);
    if (!buddy) continue;
    // Position 0 means the name starts with the key, so "ann" finds "Anna" but not "Joanna".
    // Unlike the keyword search, the jid itself is not compared.
    if (LowerText(buddy->GetDisplayName()).Find(key) == 0 || LowerText(buddy->GetFirstName()).Find(key) == 0 ||
        LowerText(buddy->GetLastName()).Find(key) == 0 || LowerText(buddy->GetScreenName()).Find(key) == 0)
      out.push_back(buddy);
  }
  return out;
}

int CKeluGroup::GetSecondTextWithOwner(Hux::CStringW& outOwner, Hux::CStringW& outText) const {
  if (secondText_.IsEmpty()) return 0;
  // This is the owner at the time of the call, not at the time the text was set. Both outputs stay
  // untouched when there is no text.
  outOwner = ownerJid_;
  outText = secondText_;
  return 1;
}

size_t CKeluGroup::FindMember(std::u16string_view jid) const {
  // The index stores positions, and the lambda turns a position back into its jid for the
  // comparison. The list must therefore still match the index whenever a look-up runs.
  const uint32_t* at = memberIndex_.Find(jid, HashJid(jid), [this](uint32_t i) { return members_[i].view(); });
  return at ? *at : kNoMember;
}

void CKeluGroup::IndexMembers() {
  memberIndex_.Clear();
  memberIndex_.Reserve(members_.size());
  auto key = [this](uint32_t i) { return members_[i].view(); };
  size_t kept = 0;
  // Repeats are squeezed out in place. For a, b, a, c the second a is found and skipped, c moves
  // from 3 to 2 and is indexed there, and the list is cut to 3.
  for (size_t i = 0; i < members_.size(); ++i) {
    const uint64_t hash = HashJid(members_[i].view());
    if (memberIndex_.Find(members_[i].view(), hash, key)) continue;
    if (kept != i) members_[kept] = std::move(members_[i]);
    memberIndex_.InsertNew(hash, static_cast<uint32_t>(kept++));
  }
  members_.resize(kept);
}

int CKeluGroup::AddMember(const Hux::CStringW& jid) {
  if (jid.IsEmpty() || HasMember(jid)) return 0;
  members_.push_back(jid);
  memberIndex_.InsertNew(HashJid(jid.view()), static_cast<uint32_t>(members_.size() - 1));
  return 1;
}

int CKeluGroup::RemoveMember(const Hux::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  const size_t at = FindMember(jid.view());
  if (at == kNoMember) return 0;
  // The index entry goes first, because the comparison reads the list by the old positions.
  memberIndex_.Erase(jid.view(), HashJid(jid.view()), [this](uint32_t i) { return members_[i].view(); });
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(at));
  // Erasing shifts the later members down by one, so their stored positions must follow: removing
  // b from a, b, c, d turns c from 2 into 1 and d from 3 into 2.
  memberIndex_.ForEachValue([at](uint32_t& i) {
    if (i > at) --i;
  });
  return 1;
}

void CKeluGroup::SetMembers(const std::vector<Hux::CStringW>& members) {
  members_ = members;
  IndexMembers();
}

void CKeluGroup::SetMembers(std::vector<Hux::CStringW>&& members) {
  members_ = std::move(members);
  IndexMembers();
}

void CKeluGroup::ReplaceMembers(const std::vector<Hux::CStringW>& members, std::vector<Hux::CStringW>& added,
                                std::vector<Hux::CStringW>& removed) {
  ReplaceMemberViews(JidViews(members), added, removed);
}

void CKeluGroup::ReplaceMemberViews(const std::vector<std::u16string_view>& members, std::vector<Hux::CStringW>& added,
                                    std::vector<Hux::CStringW>& removed) {
  // The new list takes the staying members' strings from the old one; what nobody took has left. A jid
  // already in the new list is a repeat (checked first: a taken old entry no longer holds its jid).
  std::vector<Hux::CStringW> next;
  next.reserve(members.size());
  JidIndex<uint32_t> nextIndex;
  nextIndex.Reserve(members.size());
  // Marks old positions whose string has moved to the new list. With old a, b, c and new c, d, c
  // the result is c, d; d is added, and a and b are removed.
  std::vector<uint8_t> taken(members_.size());
  auto oldKey = [this](uint32_t i) { return members_[i].view(); };
  auto nextKey = [&next](uint32_t i) { return next[i].view(); };
  for (const std::u16string_view jid : members) {
    if (jid.empty()) continue;
    const uint64_t hash = HashJid(jid);
    if (nextIndex.Find(jid, hash, nextKey)) continue;
    if (const uint32_t* old = memberIndex_.Find(jid, hash, oldKey)) {
      taken[*old] = 1;
      next.push_back(std::move(members_[*old]));
    } else {
      next.emplace_back(jid);
      // Both report lists are appended to, not cleared, so earlier entries of the caller stay.
      added.emplace_back(jid);
    }
    nextIndex.InsertNew(hash, static_cast<uint32_t>(next.size() - 1));
  }
  // Removed members are reported in jid order: positions are sorted, then the strings moved out once.
  std::vector<uint32_t> left;
  for (uint32_t i = 0; i < members_.size(); ++i)
    if (!taken[i]) left.push_back(i);
  std::sort(left.begin(), left.end(),
            [this](uint32_t a, uint32_t b) { return JidLess(members_[a].view(), members_[b].view()); });
  removed.reserve(removed.size() + left.size());
  for (const uint32_t i : left) removed.push_back(std::move(members_[i]));
  members_ = std::move(next);
  // The new index holds positions, not pointers into the list, so it stays correct after the list
  // has been moved.
  memberIndex_ = std::move(nextIndex);
}

int CKeluGroup::ClearMembers() {
  // Owner and admins are kept; only the member list and its index are emptied.
  members_.clear();
  memberIndex_.Clear();
  return 1;
}

void CKeluGroup::AddAdmin(const Hux::CStringW& jid) {
  // Admins are a separate set: a jid can be added without being a member, and RemoveMember does
  // not take it out.
  if (!jid.IsEmpty()) admins_.insert(jid);
}

void CKeluGroup::RemoveAdmin(const Hux::CStringW& jid) {
  if (!jid.IsEmpty()) admins_.erase(jid);
}

std::vector<std::u16string_view> JidViews(const std::vector<Hux::CStringW>& jids) {
  std::vector<std::u16string_view> views;
  views.reserve(jids.size());
  for (const auto& jid : jids) views.push_back(jid.view());
  return views;
}

bool IsRoomJid(const Hux::CStringW& jid) { return !jid.IsEmpty() && jid.Find(u"@conference.") >= 0; }

}  // namespace ns_kelu_messager
