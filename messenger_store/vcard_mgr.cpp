/*
 * Owns the account's buddies in a list, finds them through a hash index that reads the jid inside
 * each buddy, and rebuilds a view sorted by jid when it has gone stale. Look-ups of buddies first
 * run a load put off by DeferLoad. TickRefresh walks the sorted view in passes and asks for stale
 * vCards; requests_ records the state of each jid's request, ApplyVCardAnswer settles it and
 * RequestAgainAfterLogin repeats those not answered. Without a requester nothing is sent and
 * answers are not applied.
 */
#include "messenger_store/vcard_mgr.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "hux/data_dir.h"
#include "hux/file.h"
#include "messenger_store/buddy_order.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/vcard_helper.h"

namespace ns_kelu_messager {

namespace {

// Only avatar files of our own data folder are ever removed.
void RemoveAvatarFile(const Hux::CStringW& path) {
  if (path.IsEmpty() || !Hux::IsPathInside(path, Hux::GetDataDirectory())) return;
  // With an error code a failed removal does not throw; the file is then simply left behind.
  std::error_code ec;
  std::filesystem::remove(Hux::CFileName::ToNative(path), ec);
}

}  // namespace

CKeluVCardMgr::CKeluVCardMgr() : passTime_(Hux::Time::Now()) {}

CKeluVCardMgr::~CKeluVCardMgr() { ClearAll(); }

void CKeluVCardMgr::DeferLoad(std::function<void(CKeluVCardMgr&)> load) {
  // An earlier load still waiting runs now, as replacing it would lose its buddies.
  LoadDeferred();
  deferredLoad_ = std::move(load);
}

void CKeluVCardMgr::LoadDeferred() const {
  if (!deferredLoad_) return;
  // Taken first: the load adds through AddBuddy, which asks again. The set itself is no const object.
  std::function<void(CKeluVCardMgr&)> load = std::exchange(deferredLoad_, nullptr);
  load(const_cast<CKeluVCardMgr&>(*this));
}

std::u16string_view CKeluVCardMgr::IndexedJid(CKeluBuddy* const& buddy) { return buddy->ProfileView(kProfileJid); }

void CKeluVCardMgr::Reserve(size_t count) {
  order_.reserve(order_.size() + count);
  index_.Reserve(index_.Size() + count);
}

// Takes ownership at once: a buddy without a jid, or with one already held, is deleted on return.
// The caller must go on with the answer, which may be an older buddy, and not with its argument.
CKeluBuddy* CKeluVCardMgr::AddBuddy(CKeluBuddy* buddy) {
  if (!buddy) return nullptr;
  std::unique_ptr<CKeluBuddy> owned(buddy);
  LoadDeferred();
  const std::u16string_view jid = buddy->ProfileView(kProfileJid);
  if (jid.empty()) return nullptr;
  const uint64_t hash = HashJid(jid);
  if (CKeluBuddy* const* known = index_.Find(jid, hash, IndexedJid)) return *known;
  order_.push_back(std::move(owned));
  index_.InsertNew(hash, buddy);
  byJidStale_ = true;
  return buddy;
}

CKeluBuddy* CKeluVCardMgr::FindBuddy(const Hux::CStringW& jid) const {
  if (jid.IsEmpty()) return nullptr;
  LoadDeferred();
  CKeluBuddy* const* indexed = index_.Find(jid.view(), HashJid(jid.view()), IndexedJid);
  return indexed ? *indexed : nullptr;
}

CKeluBuddy* CKeluVCardMgr::GetBuddyAt(int index) const {
  LoadDeferred();
  if (index < 0 || index >= static_cast<int>(order_.size())) return nullptr;
  return order_[static_cast<size_t>(index)].get();
}

// The reference is to a cached vector that a later call may refill, so a caller that could add
// buddies while walking it needs a copy.
const std::vector<CKeluBuddy*>& CKeluVCardMgr::BuddiesByJid() const {
  LoadDeferred();
  if (byJidStale_ || byJid_.size() != order_.size()) {
    byJid_.clear();
    byJid_.reserve(order_.size());
    for (const auto& buddy : order_) byJid_.push_back(buddy.get());
    std::sort(byJid_.begin(), byJid_.end(), [](const CKeluBuddy* a, const CKeluBuddy* b) {
      return JidLess(a->ProfileView(kProfileJid), b->ProfileView(kProfileJid));
    });
    byJidStale_ = false;
  }
  return byJid_;
}

CKeluBuddy* CKeluVCardMgr::FindBuddyByEmail(const Hux::CStringW& email) const {
  if (email.IsEmpty()) return nullptr;
  LoadDeferred();
  for (const auto& buddy : order_)
    if (buddy->ProfileView(kProfileEmail) == email.view()) return buddy.get();
  return nullptr;
}

CKeluBuddy* CKeluVCardMgr::FindBuddyByPhone(const Hux::CStringW& phone) const {
  if (phone.IsEmpty()) return nullptr;
  // The walk by jid makes the lowest jid win when several share a phone, whatever SortBuddies did
  // to the list; FindBuddyByEmail answers the first in list order instead.
  for (CKeluBuddy* buddy : BuddiesByJid())
    if (buddy->ProfileView(kProfilePhone) == phone.view()) return buddy;
  return nullptr;
}

void CKeluVCardMgr::CollectJidsByScreenName(const Hux::CStringW& name, std::vector<Hux::CStringW>& out) const {
  out.clear();
  if (name.IsEmpty()) return;
  for (CKeluBuddy* buddy : BuddiesByJid())
    if (buddy->GetScreenName() == name) out.push_back(buddy->GetJid());
}

void CKeluVCardMgr::SortBuddies(int* changed, IKeluBuddyContainer* container) {
  LoadDeferred();
  BuddyLessByKeyword less(container, Hux::CStringW(), changed);
  // The index and the sorted view hold buddy pointers, not positions, so both survive the
  // reordering; only the positions given to GetBuddyAt change meaning.
  std::stable_sort(order_.begin(), order_.end(),
                   [&less](const auto& a, const auto& b) { return less(a->GetJid(), b->GetJid()); });
}

void CKeluVCardMgr::ChangeBuddyJid(const Hux::CStringW& oldJid, const Hux::CStringW& newJid,
                                   std::vector<std::unique_ptr<CKeluBuddy>>* merged) {
  if (oldJid == newJid || newJid.IsEmpty()) return;
  CKeluBuddy* buddy = FindBuddy(oldJid);
  if (!buddy) return;
  // Out of the index before its jid's text changes: the index reads it in place.
  index_.Erase(oldJid.view(), HashJid(oldJid.view()), IndexedJid);
  byJidStale_ = true;
  auto pos = std::find_if(order_.begin(), order_.end(), [buddy](const auto& held) { return held.get() == buddy; });
  buddy->SetJidAndEmail(newJid, buddy->GetEmail());
  requests_.erase(oldJid);
  const uint64_t hash = HashJid(newJid.view());
  // When a buddy with the new jid exists, it stays and the moved one leaves the list; with a null
  // `merged` the moved one is deleted here.
  if (index_.Find(newJid.view(), hash, IndexedJid)) {
    std::unique_ptr<CKeluBuddy> moved = std::move(*pos);
    order_.erase(pos);
    // Others may still point at the moved buddy: keep it alive rather than delete it.
    if (merged) merged->push_back(std::move(moved));
    return;
  }
  index_.InsertNew(hash, buddy);
}

void CKeluVCardMgr::ClearResourcesOfAll() {
  // Buddies not read yet hold no resources: a deferred load stays deferred.
  for (auto& buddy : order_) buddy->ClearResources();
}

void CKeluVCardMgr::ClearAll() {
  deferredLoad_ = nullptr;
  // The index and the view point at the buddies, so they are emptied before the list deletes them.
  index_.Clear();
  byJid_.clear();
  byJid_.shrink_to_fit();
  byJidStale_ = false;
  order_.clear();
  requests_.clear();
  resumePosition_ = 0;
  // The next account starts its walk like a fresh store and publishes nothing of this one.
  passTime_ = Hux::Time::Now();
  ownVCardDirty_ = 0;
  myself_.SetDeviceListVersion(Hux::CStringW(), 0);
  myself_.SetPhoneNumber(Hux::CStringW());
  myself_.SetProfileText8(Hux::CStringW());
}

int CKeluVCardMgr::TickRefresh(Hux::Time now) {
  // A null time means the walk has reached its end; the answer 1 means it is still under way, even
  // when no pass was due.
  if (passTime_.is_null()) return 0;
  if ((now - passTime_).InSeconds() >= kPassSeconds) RunRefreshPass(now);
  return 1;
}

int CKeluVCardMgr::RunRefreshPass(Hux::Time now) {
  passTime_ = now;
  int position = 0;
  int sent = 0;
  // A copy: a request may reach back into the set.
  const std::vector<CKeluBuddy*> byJid = BuddiesByJid();
  for (CKeluBuddy* buddy : byJid) {
    if (position >= resumePosition_ && RefreshBuddyIfStale(buddy, now, 0) && ++sent == kPassRequests) {
      // If the last request allowed went to position 7, the next pass starts at 7 again and skips
      // that buddy while its answer is awaited. Buddies added in between can shift the positions.
      resumePosition_ = position;
      return sent;
    }
    ++position;
  }
  resumePosition_ = 0;
  passTime_ = Hux::Time();
  return sent;
}

int CKeluVCardMgr::RefreshBuddyIfStale(CKeluBuddy* buddy, Hux::Time now, int force) {
  if (!buddy || !requester_) return 0;
  Hux::CStringW jid = buddy->GetJid();
  auto it = requests_.find(jid);
  // Even `force` does not send a second request while one is waiting.
  if (it != requests_.end() && it->second.state == kRequestWaiting) return 0;
  if (!force && !buddy->GetVCardTime().is_null()) {
    Hux::TimeDelta age = now - buddy->GetVCardTime();
    // A vCard time in the future gives a negative age and counts as stale, so a clock set back
    // cannot hold off the refresh.
    if (age.InSeconds() > 0 && age.InMinutes() < kFreshMinutes) return 0;
  }
  bool sent = requester_->RequestVCard(jid);
  requests_[jid].state = sent ? kRequestWaiting : kRequestFailed;
  return sent ? 1 : 0;
}

void CKeluVCardMgr::RequestAgainAfterLogin() {
  if (!requester_) return;
  if (passTime_.is_null() && resumePosition_ > 0) passTime_ = Hux::Time::Now();
  if (ownVCardDirty_) PublishOwnVCard();
  for (auto& [jid, entry] : requests_) {
    if (entry.state == kRequestAnswered) continue;
    // Asks directly, because RefreshBuddyIfStale would refuse the jids still waiting. The call
    // must not erase the entry, which is written afterwards.
    entry.state = requester_->RequestVCard(jid) ? kRequestWaiting : kRequestFailed;
  }
}

CKeluBuddy* CKeluVCardMgr::ApplyVCardAnswer(int failed, const TenStringRecord& vcard) {
  const Hux::CStringW& jid = vcard.texts[kProfileJid];
  if (jid.IsEmpty()) return nullptr;
  auto it = requests_.find(jid);
  // An answer nobody asked for has no entry, yet is still applied below when the buddy is known.
  if (it != requests_.end()) {
    it->second.state = failed ? kRequestFailed : kRequestAnswered;
    if (!failed) it->second.answered = Hux::Time::Now();
  }
  if (failed) return nullptr;
  CKeluBuddy* buddy = FindBuddy(jid);
  if (!buddy || !requester_) return nullptr;
  int avatarChanged = 0;
  int applied = buddy->ApplyVCard(vcard, &avatarChanged);
  Hux::CStringW avatarUrl = buddy->GetAvatarUrl();
  if (avatarChanged) {
    // For example, an address ending in a.png becomes a.png?type=large, while an empty one stays
    // empty.
    buddy->SetLargeAvatarUrl(avatarUrl.IsEmpty() ? Hux::CStringW() : avatarUrl + u"?type=large");
    if (!buddy->GetStoredLargeAvatarPath().IsEmpty()) {
      // The old picture goes while its path is still known.
      RemoveAvatarFile(buddy->GetStoredLargeAvatarPath());
      buddy->SetLargeAvatarPath(Hux::CStringW());
    }
    if (avatarUrl.IsEmpty()) buddy->SetLocalAvatarPath(Hux::CStringW());
  }
  if (applied) requester_->NotifyBuddyInfoChanged(jid);
  if (!avatarUrl.IsEmpty()) {
    const Hux::CStringW& path = buddy->GetStoredAvatarPath();
    // A file of size zero or less is fetched again although the address is unchanged.
    if (avatarChanged || path.IsEmpty() || Hux::CFileName::GetFileSize(path) <= 0)
      requester_->StartAvatarDownload(jid, avatarUrl);
  }
  if (!vcard.texts[9].IsEmpty()) buddy->SetTextA(vcard.texts[9]);
  return buddy;
}

void CKeluVCardMgr::PublishOwnVCard() {
  if (!requester_) return;
  TenStringRecord own;
  own.texts[kProfileJid] = myself_.GetJid();
  own.texts[kProfileEmail] = myself_.GetEmail();
  own.texts[kProfilePhone] = myself_.GetPhoneNumber();
  own.texts[kProfileFirstName] = myself_.GetFirstName();
  own.texts[kProfileLastName] = myself_.GetLastName();
  own.texts[kProfileScreenName] = myself_.GetScreenName();
  own.texts[kProfileAvatarUrl] = myself_.GetProfileAvatarUrl();
  own.texts[kProfileText8] = myself_.GetProfileText8();
  // A refused publication leaves the mark at 1, and RequestAgainAfterLogin then tries again.
  ownVCardDirty_ = requester_->PublishVCard(own) ? 0 : 1;
}

const CKeluVCardMgr::RequestEntry* CKeluVCardMgr::FindRequest(const Hux::CStringW& jid) const {
  if (jid.IsEmpty()) return nullptr;
  auto it = requests_.find(jid);
  // Points into requests_, so it is good only until ChangeBuddyJid or ClearAll erases the entry.
  return it == requests_.end() ? nullptr : &it->second;
}

}  // namespace ns_kelu_messager
