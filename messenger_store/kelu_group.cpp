#include "messenger_store/kelu_group.h"

#include <algorithm>
#include <utility>

#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/containers.h"

namespace ns_kelu_messager {
namespace {

Hux::CStringW Lower(Hux::CStringW text) { return text.MakeLower(); }

}  // namespace

CKeluGroup::CKeluGroup(const Hux::CStringW& jid, IKeluBuddyContainer* buddies) : jid_(jid), buddies_(buddies) {}
CKeluGroup::~CKeluGroup() = default;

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
  return jid.IsEmpty() ? nullptr : buddies_->GetBuddy(jid, 0);
}

int CKeluGroup::AmIMember() const { return buddies_ ? HasMember(MyJid()) : 0; }

int CKeluGroup::AmIOwner() const {
  if (!buddies_ || ownerJid_.IsEmpty()) return 0;
  return ownerJid_ == MyJid();
}

int CKeluGroup::AmIAdmin() const { return buddies_ ? admins_.count(MyJid()) != 0 : 0; }

std::vector<IKeluBuddyExt*> CKeluGroup::FindMembersByKeyword(const Hux::CStringW& keyword) const {
  std::vector<IKeluBuddyExt*> out;
  if (!buddies_) return out;
  Hux::CStringW key = Lower(keyword);
  for (int i = 0; i < GetMemberCount(); ++i) {
    IKeluBuddyExt* buddy = GetMemberAt(i);
    if (!buddy) continue;
    if (Lower(members_[static_cast<size_t>(i)]).Find(key) >= 0 || Lower(buddy->GetDisplayName()).Find(key) >= 0 ||
        Lower(buddy->GetFirstName()).Find(key) >= 0 || Lower(buddy->GetLastName()).Find(key) >= 0 ||
        Lower(buddy->GetScreenName()).Find(key) >= 0)
      out.push_back(buddy);
  }
  return out;
}

std::vector<IKeluBuddyExt*> CKeluGroup::FindMembersByPrefix(const Hux::CStringW& keyword) const {
  std::vector<IKeluBuddyExt*> out;
  if (!buddies_) return out;
  Hux::CStringW key = Lower(keyword);
  for (int i = 0; i < GetMemberCount(); ++i) {
    IKeluBuddyExt* buddy = GetMemberAt(i);
    if (!buddy) continue;
    if (Lower(buddy->GetDisplayName()).Find(key) == 0 || Lower(buddy->GetFirstName()).Find(key) == 0 ||
        Lower(buddy->GetLastName()).Find(key) == 0 || Lower(buddy->GetScreenName()).Find(key) == 0)
      out.push_back(buddy);
  }
  return out;
}

int CKeluGroup::GetSecondTextWithOwner(Hux::CStringW& outOwner, Hux::CStringW& outText) const {
  if (secondText_.IsEmpty()) return 0;
  outOwner = ownerJid_;
  outText = secondText_;
  return 1;
}

int CKeluGroup::AddMember(const Hux::CStringW& jid) {
  if (jid.IsEmpty() || memberSet_.count(jid)) return 0;
  members_.push_back(jid);
  memberSet_.emplace(jid, replaceMark_);
  return 1;
}

int CKeluGroup::RemoveMember(const Hux::CStringW& jid) {
  if (jid.IsEmpty() || memberSet_.erase(jid) == 0) return 0;
  auto it = std::find(members_.begin(), members_.end(), jid);
  if (it != members_.end()) members_.erase(it);
  return 1;
}

void CKeluGroup::SetMembers(const std::vector<Hux::CStringW>& members) {
  memberSet_.clear();
  members_ = members;
  for (const auto& jid : members_) memberSet_.emplace(jid, replaceMark_);
}

void CKeluGroup::SetMembers(std::vector<Hux::CStringW>&& members) {
  memberSet_.clear();
  members_ = std::move(members);
  for (const auto& jid : members_) memberSet_.emplace(jid, replaceMark_);
}

void CKeluGroup::ReplaceMembers(const std::vector<Hux::CStringW>& members, std::vector<Hux::CStringW>& added,
                                std::vector<Hux::CStringW>& removed) {
  ReplaceMemberViews(JidViews(members), added, removed);
}

void CKeluGroup::ReplaceMemberViews(const std::vector<std::u16string_view>& members, std::vector<Hux::CStringW>& added,
                                    std::vector<Hux::CStringW>& removed) {
  // Staying members keep their set entries (marked by this replace); the list entries are overwritten in
  // place so that their buffers are reused. Whatever this replace did not mark has left.
  const uint64_t mark = ++replaceMark_;
  size_t count = 0;
  for (const std::u16string_view jid : members) {
    if (jid.empty()) continue;
    auto it = memberSet_.find(jid);
    if (it == memberSet_.end()) {
      memberSet_.emplace(Hux::CStringW(jid), mark);
      added.emplace_back(jid);
    } else if (it->second == mark) {
      // A repeated jid would break the list and set pairing and be reported as added twice.
      continue;
    } else {
      it->second = mark;
    }
    if (count < members_.size()) {
      members_[count].str().assign(jid);
    } else {
      members_.emplace_back(jid);
    }
    ++count;
  }
  members_.resize(count);
  const size_t first = removed.size();
  for (auto it = memberSet_.begin(); it != memberSet_.end();) {
    if (it->second == mark) {
      ++it;
    } else {
      removed.push_back(std::move(memberSet_.extract(it++).key()));
    }
  }
  std::sort(removed.begin() + static_cast<std::ptrdiff_t>(first), removed.end());
}

int CKeluGroup::ClearMembers() {
  members_.clear();
  memberSet_.clear();
  return 1;
}

void CKeluGroup::AddAdmin(const Hux::CStringW& jid) {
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
