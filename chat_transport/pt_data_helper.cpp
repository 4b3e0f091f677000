/*
 * Holds the legacy chat's buddies, sessions and settings, and answers lookups on them. Changes to
 * the list do not sort it at once: ScheduleRefresh starts a clock, IdleDueIn tells when work is
 * due, and OnIdle then sorts the list and posts an event to the host. Settings are loaded from the
 * application's property store on construction, and SaveGeneralSettings writes changed bits back.
 */
#include "chat_transport/pt_data_helper.h"

#include <algorithm>

#include "chat_transport/legacy_chat_host.h"
#include "chat_transport/social_id.h"
#include "hux/app_context.h"
#include "hux/number.h"
#include "kelu_data/app_prop_data.h"
#include "messenger_store/vaz_feature_hook.h"

CQVPTDataHelper::CQVPTDataHelper(ILegacyChatHost* host) : host_(host), own_(std::make_unique<CQVXBuddyItem>()) {
  // Must run before LoadSettings, which writes these starting values to the store where it finds
  // none.
  RunVazFeatureHook(0, &general_, &generalEx_);
  LoadSettings();
  countingChanges_ = 1;
}

CQVPTDataHelper::~CQVPTDataHelper() = default;

void CQVPTDataHelper::ItemEvent(int id, void* item) {
  if (host_) host_->PostUIItemEvent(id, item);
}

IQVXBuddyItem* CQVPTDataHelper::GetBuddyAt(int index) const {
  if (index < 0 || index >= GetBuddyCount()) return nullptr;
  return buddies_[static_cast<size_t>(index)].get();
}

int CQVPTDataHelper::IndexOfBuddy(const IQVXBuddyItem* buddy) const {
  for (size_t i = 0; i < buddies_.size(); ++i)
    if (buddies_[i].get() == buddy) return static_cast<int>(i);
  return -1;
}

// Compares jids without regard to case and tries the user's own item last. The second argument has
// no influence.
IQVXBuddyItem* CQVPTDataHelper::FindBuddy(const Hux::CStringW& jid, const Hux::CStringW& /*second*/) const {
  for (const auto& b : buddies_)
    if (b->GetJid().CompareNoCase(jid) == 0) return b.get();
  if (own_ && own_->GetJid().CompareNoCase(jid) == 0) return own_.get();
  return nullptr;
}

int CQVPTDataHelper::SearchBuddies(const Hux::CStringW& text, std::vector<IQVXBuddyItem*>& out) const {
  static constexpr size_t kMaxResults = 500;
  Hux::CStringW needle = text;
  needle.MakeLower();
  size_t collected = 0;
  for (const auto& b : buddies_) {
    Hux::CStringW name = b->GetDisplayName();
    name.MakeLower();
    if (name.Find(needle.c_str()) < 0) continue;
    out.push_back(b.get());
    if (++collected > kMaxResults) break;
  }
  return 1;
}

int CQVPTDataHelper::GetUnreadCount() const {
  int total = 0;
  for (const auto& s : sessions_) total += s->GetUnreadCount();
  return total;
}

void CQVPTDataHelper::SetIdleMinutes(int minutes) {
  idleMinutes_ = minutes;
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return;
  int32_t value = minutes;
  store->WriteInt32(kIdleMinutesKey, &value, kSection, 0);
}

Hux::TimeDelta CQVPTDataHelper::IdleDueIn(Hux::Time now) {
  if (refreshClock_.is_null()) return Hux::kIdleNothingDue;
  // Enough changes make the refresh due at once, in step with the same test in OnIdle.
  if (pendingChanges_ >= kRefreshChangeLimit) return Hux::TimeDelta();
  // Due once strictly more than the delay has passed.
  return Hux::IdleDueAfter(refreshClock_, now,
                           Hux::TimeDelta::FromMilliseconds(kRefreshDelayMs) + Hux::TimeDelta::FromMicroseconds(1));
}

void CQVPTDataHelper::OnIdle() {
  if (refreshClock_.is_null()) return;
  Hux::Time now = Hux::Time::Now();
  // A clock set back puts now before the start time; refreshing at once avoids waiting until the
  // clock has caught up.
  bool due = now < refreshClock_ || now - refreshClock_ > Hux::TimeDelta::FromMilliseconds(kRefreshDelayMs) ||
             pendingChanges_ >= kRefreshChangeLimit;
  if (!due) return;
  Refresh();
  refreshClock_ = Hux::Time();
  pendingChanges_ = 0;
  // ScheduleRefresh stops counting changes from here on, so later refreshes wait for the delay
  // instead of the change limit.
  countingChanges_ = 0;
}

void CQVPTDataHelper::Refresh() {
  ++refreshCount_;
  if (!host_ || host_->SkipsBuddyListRefresh() || buddies_.empty()) return;
  const UnreadCountFn unread = [this](const Hux::CStringW& jid) { return UnreadCountOf(jid); };
  const bool facebook = host_->IsFacebookAccount();
  // A stable sort keeps equal buddies in their present order, so they do not swap places on each
  // refresh.
  std::stable_sort(buddies_.begin(), buddies_.end(), [&](const auto& a, const auto& b) {
    return facebook ? FacebookBuddyLess(a.get(), b.get(), unread) : GoogleBuddyLess(a.get(), b.get(), unread);
  });
  ItemEvent(kItemListRefreshed, nullptr);
}

// Returns 1 if the general bits were found in the store. Missing values are written from memory,
// so the next start finds them.
int CQVPTDataHelper::LoadSettings() {
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return 0;
  int value = 0;
  idleMinutes_ = store->ReadFlag(kIdleMinutesKey, value, kSection, 0) ? value : kDefaultIdleMinutes;
  if (store->ReadFlag(kGeneralExKey, value, kSection, 0)) {
    generalEx_ = static_cast<uint32_t>(value);
  } else {
    int32_t ex = static_cast<int32_t>(generalEx_);
    store->WriteInt32(kGeneralExKey, &ex, kSection, 0);
  }
  if (store->ReadFlag(kGeneralKey, value, kSection, 0)) {
    general_ = static_cast<uint32_t>(value);
    RunVazFeatureHook(1, store, &general_);
    return 1;
  }
  int32_t general = static_cast<int32_t>(general_);
  store->WriteInt32(kGeneralKey, &general, kSection, 0);
  return 0;
}

int CQVPTDataHelper::SaveGeneralSettings(uint32_t bits, int force) {
  // Unchanged bits cause neither an event nor a write, unless forced.
  if (!force && bits == general_) return 0;
  general_ = bits;
  if (host_) host_->PostUIEvent(kEventSettingsChanged, bits);
  return WriteGeneral(bits);
}

int CQVPTDataHelper::WriteGeneral(uint32_t bits) {
  kelu_data::IKeluAppPropData* store = Hux::GetKeluAppPropData();
  if (!store) return 0;
  int32_t value = static_cast<int32_t>(bits);
  return store->WriteInt32(kGeneralKey, &value, kSection, 0) ? 1 : 0;
}

// With general_ 0x5 and mask 0x4, switching off gives 0x1. Without save only memory changes, and
// the host gets no event.
void CQVPTDataHelper::SetBit(uint32_t mask, bool on, int save) {
  uint32_t bits = on ? (general_ | mask) : (general_ & ~mask);
  if (save)
    SaveGeneralSettings(bits, 0);
  else
    general_ = bits;
}

void CQVPTDataHelper::ApplyLoginSwitches(const Hux::CStringW& text) {
  int64_t value = 0;
  // Text that is not a number leaves both switches alone. The value 6 turns both on, 4 only the
  // Facebook one; a clear bit does not turn a switch off.
  if (!Hux::StringToInt64(text.c_str(), &value)) return;
  Hux::IQVXAppContext* context = Hux::GetAppContext();
  if (value & 0x4) {
    facebookSwitch_ = 1;
    facebookSwitchWritten_ = 1;
    if (context) context->WriteInt64(kFacebookSwitchKey, facebookSwitch_, kFeatureControlSection);
  }
  if (value & 0x2) {
    googleSwitch_ = 1;
    googleSwitchWritten_ = 1;
    if (context) context->WriteInt64(kGoogleSwitchKey, googleSwitch_, kFeatureControlSection);
  }
}

void CQVPTDataHelper::LoadMemberIds(const std::vector<Hux::CStringW>* ids) {
  // Keeps the caller's pointer, not a copy, so the vector must outlive its use here.
  memberIds_ = ids;
  if (!ids || ids->empty() || buddies_.empty()) return;
  for (const auto& id : *ids)
    for (auto& b : buddies_)
      if (b->GetJid().CompareNoCase(id) == 0) {
        b->SetMemberMark(1);
        break;
      }
  ItemEvent(kItemMembersApplied, nullptr);
}

void CQVPTDataHelper::ScheduleRefresh(int skip) {
  if (skip) return;
  if (countingChanges_) ++pendingChanges_;
  // Only the first change starts the clock. Later ones join the same refresh, so a steady stream
  // of changes cannot postpone it.
  if (refreshClock_.is_null()) refreshClock_ = Hux::Time::Now();
}

IQVXIMSession* CQVPTDataHelper::FindSession(const Hux::CStringW& peer) const {
  // An empty peer never matches, not even a session whose own peer is empty.
  if (peer.IsEmpty()) return nullptr;
  for (const auto& s : sessions_)
    if (s->GetPeer().CompareNoCase(peer) == 0) return s.get();
  return nullptr;
}
