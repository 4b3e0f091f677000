/*
 * Keeps a contact group's jids in members_, in list order, and looks them up through byJid_, which
 * holds places in members_ sorted by jid. Each change to members_ must therefore correct byJid_ as
 * well. A group may also wait on a shared reader: the first use of its members makes the reader
 * fill all waiting groups. Group and reader point at each other, so whichever goes first unlinks
 * itself from the other.
 */
#include "messenger_store/messenger_buddy_group.h"

#include <algorithm>
#include <numeric>

#include "hux/number.h"
#include "messenger_store/buddy_order.h"
#include "messenger_store/containers.h"
#include "messenger_store/jid_index.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messager_util.h"

namespace ns_kelu_messager {
namespace {

// Empty without an application object, which makes the directory check fall back to the name's
// length.
Hux::CStringW OrganisationId() {
  IKeluMessagerUtil* app = GetAppMessagerUtil();
  Hux::CStringW id;
  if (app) app->GetProfileText24(id);
  return id;
}

bool StartsWithKl(const Hux::CStringW& name) { return name.Left(3) == u"kl."; }

}  // namespace

bool IsDirectoryName(const Hux::CStringW& name) { return StartsWithKl(name) && name.GetLength() > 20; }

Hux::CStringW CMessengerBuddyGroup::GetIdText() const {
  return rowId_ == -1 ? Hux::CStringW() : Hux::IntToStringW(rowId_);
}

IKeluBuddy* CMessengerBuddyGroup::GetMemberAt(unsigned index) const {
  // GetMemberCount reads waiting members.
  if (index >= GetMemberCount() || !store_) return nullptr;
  return store_->GetBuddy(members_[index], 0);
}

bool IsDirectoryGroupName(int type, const Hux::CStringW& name, const Hux::CStringW& organisationId) {
  if (type == kBuddyGroupDirectory) return true;
  // A known organisation id demands the exact name: with id "abc", "kl.abc" is a directory despite
  // its 6 characters, and a longer "kl." name is not.
  if (!organisationId.IsEmpty()) return name == Hux::CStringW(u"kl.") + organisationId;
  return IsDirectoryName(name);
}

int CMessengerBuddyGroup::IsDirectoryGroup() const {
  // Type 60 needs no look-up of the organisation, nor does a name without the directory prefix, which
  // neither rule takes.
  if (type_ == kBuddyGroupDirectory) return 1;
  if (!StartsWithKl(name_)) return 0;
  return IsDirectoryGroupName(type_, name_, OrganisationId());
}

int CMessengerBuddyGroup::FromRow(const BuddyGroupRow& row) {
  rowId_ = row.row_id;
  key_ = row.key;
  name_ = row.name;
  extra_ = row.extra;
  type_ = row.type;
  flags_ = row.flags;
  return 1;
}

int CMessengerBuddyGroup::ToRow(BuddyGroupRow& row) const {
  row.row_id = rowId_;
  row.key = key_;
  row.name = name_;
  row.extra = extra_;
  row.type = type_;
  row.flags = flags_;
  return 1;
}

// Compares the jids behind the places, so the members must be read already and every place in
// byJid_ must lie within members_.
std::vector<uint32_t>::const_iterator CMessengerBuddyGroup::LowerBound(const Hux::CStringW& jid) const {
  return std::lower_bound(byJid_.begin(), byJid_.end(), jid, [this](uint32_t place, const Hux::CStringW& wanted) {
    return JidLess(members_[place].view(), wanted.view());
  });
}

std::vector<uint32_t>::const_iterator CMessengerBuddyGroup::FindMember(const Hux::CStringW& jid) const {
  auto it = LowerBound(jid);
  return it != byJid_.end() && members_[*it] == jid ? it : byJid_.end();
}

int CMessengerBuddyGroup::AddMember(const Hux::CStringW& jid, int check) {
  if (jid.IsEmpty()) return 0;
  ReadMembers();
  auto it = LowerBound(jid);
  const bool known = it != byJid_.end() && members_[*it] == jid;
  if (check && known) return 0;
  members_.push_back(jid);
  // The iterator is still valid, as only members_ has grown since the look-up. With members c, a
  // and places 1, 0, adding b appends it at place 2 and makes the places 1, 2, 0.
  if (!known) byJid_.insert(it, static_cast<uint32_t>(members_.size() - 1));
  return 1;
}

int CMessengerBuddyGroup::RemoveMember(const Hux::CStringW& jid) {
  ReadMembers();
  auto listed = FindMember(jid);
  if (listed == byJid_.end()) return 0;
  byJid_.erase(listed);
  auto it = std::find(members_.begin(), members_.end(), jid);
  if (it == members_.end()) return 1;
  const auto place = static_cast<uint32_t>(it - members_.begin());
  members_.erase(it);
  // Erasing a member moves the later ones down by one. With members c, a, b and places 1, 2, 0,
  // removing a leaves places 2, 0, which become 1, 0 for c, b.
  for (uint32_t& other : byJid_)
    if (other > place) --other;
  return 1;
}

int CMessengerBuddyGroup::RemoveMembers(const std::vector<Hux::CStringW>& jids) {
  for (const auto& jid : jids) RemoveMember(jid);
  return 1;
}

int CMessengerBuddyGroup::LoadMembers(std::vector<Hux::CStringW> jids) {
  // Without this, a read still waiting would later replace the jids given here.
  ForgetReader();
  TakeMembers(std::move(jids));
  if (IsDirectoryGroup() && store_) {
    for (const auto& jid : members_)
      if (auto* buddy = dynamic_cast<CKeluBuddy*>(store_->GetBuddy(jid, 1))) buddy->MarkListed();
  }
  return 1;
}

void CMessengerBuddyGroup::TakeMembers(std::vector<Hux::CStringW> jids) {
  // Members in jid order, each once. Sorted first, so the set is built from its end, a step per member.
  std::sort(jids.begin(), jids.end(),
            [](const Hux::CStringW& a, const Hux::CStringW& b) { return JidLess(a.view(), b.view()); });
  // Only neighbours are compared, so this relies on the sort above: b, a, b becomes a, b. List
  // order and jid order then agree, and each place is simply its own index.
  jids.erase(std::unique(jids.begin(), jids.end()), jids.end());
  members_ = std::move(jids);
  byJid_.resize(members_.size());
  std::iota(byJid_.begin(), byJid_.end(), 0u);
}

CMessengerBuddyGroup::~CMessengerBuddyGroup() { ForgetReader(); }

// Const, yet it can fill members_, because the reader holds a non-const pointer to the group.
// Without a reader the members stand as they are.
void CMessengerBuddyGroup::ReadMembers() const {
  if (reader_) reader_->Read();
}

void CMessengerBuddyGroup::ForgetReader() {
  if (reader_) reader_->Forget(this);
  reader_ = nullptr;
}

BuddyGroupMemberReader::~BuddyGroupMemberReader() {
  // Groups may outlive the reader, so their pointers to it are cleared.
  for (auto& [group, rowId] : waiting_) group->reader_ = nullptr;
}

void BuddyGroupMemberReader::Wait(CMessengerBuddyGroup* group) {
  // A group already waiting here is not entered twice and keeps the row id noted the first time.
  if (!group || group->reader_ == this) return;
  group->ForgetReader();
  group->reader_ = this;
  // The row id is copied, so a later SetRowId does not change which members are read.
  waiting_.emplace_back(group, group->GetRowId());
}

void BuddyGroupMemberReader::Forget(const CMessengerBuddyGroup* group) {
  std::erase_if(waiting_, [group](const auto& entry) { return entry.first == group; });
}

void BuddyGroupMemberReader::Read() {
  if (waiting_.empty()) return;
  // Taken first: a group that takes its members asks no more.
  std::vector<std::pair<CMessengerBuddyGroup*, int32_t>> groups = std::exchange(waiting_, {});
  // Every group is unlinked before the callbacks run, so a use of its members during the read does
  // not start another one. It also means a failed read is not tried again by itself.
  for (auto& [group, rowId] : groups) group->reader_ = nullptr;
  std::unordered_map<int32_t, std::vector<Hux::CStringW>> membersOf;
  const bool allRead = all_ && all_(membersOf);
  for (auto& [group, rowId] : groups) {
    // After a full read, a row id absent from the result means an empty group. After a failed one,
    // each group is read alone, and one whose read fails too keeps the members it has.
    if (allRead) {
      auto it = membersOf.find(rowId);
      group->TakeMembers(it == membersOf.end() ? std::vector<Hux::CStringW>() : std::move(it->second));
    } else if (std::vector<Hux::CStringW> members; one_ && one_(rowId, members)) {
      group->TakeMembers(std::move(members));
    }
  }
}

int CMessengerBuddyGroup::ClearMembers() {
  // Members not yet read are dropped as well, or the next use would bring them back.
  ForgetReader();
  members_.clear();
  byJid_.clear();
  return 1;
}

void CMessengerBuddyGroup::SortMembers(IKeluBuddyContainer* store, int* flag) {
  ReadMembers();
  // The members are sorted through their places, so the member set follows each to its new place.
  std::vector<uint32_t> order(members_.size());
  std::iota(order.begin(), order.end(), 0u);
  BuddyLessByKeyword less(store, Hux::CStringW(), flag);
  // Stable, so members that compare equal keep their order. The strings must stay in members_
  // until the sort ends, since the comparison reads them there.
  std::stable_sort(order.begin(), order.end(),
                   [this, &less](uint32_t a, uint32_t b) { return less(members_[a], members_[b]); });
  std::vector<uint32_t> newPlace(order.size());
  std::vector<Hux::CStringW> sorted;
  sorted.reserve(members_.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    // order maps new place to old, newPlace old to new. Members c, a, b with order 2, 0, 1 become
    // b, c, a; newPlace is 1, 2, 0, and the places 1, 2, 0 turn into 2, 0, 1, still naming a, b,
    // c.
    newPlace[order[i]] = i;
    sorted.push_back(std::move(members_[order[i]]));
  }
  members_ = std::move(sorted);
  for (uint32_t& place : byJid_) place = newPlace[place];
}

int CMessengerBuddyGroup::IsType3PlainGroup() const { return type_ == kBuddyGroupType3 && !IsDirectoryName(name_); }

bool BuddyGroupLess(const CMessengerBuddyGroup* a, const CMessengerBuddyGroup* b) {
  // A missing group goes last, so the order stays strict weak with null entries.
  if (!a || !b) return a != nullptr;
  bool aDefault = a->GetType() == kBuddyGroupDefault;
  bool bDefault = b->GetType() == kBuddyGroupDefault;
  if (aDefault != bDefault) return aDefault;
  // Reached when both or neither are default groups; keys that differ only in case tie.
  return a->GetGroupId().CompareNoCase(b->GetGroupId()) < 0;
}

}  // namespace ns_kelu_messager
