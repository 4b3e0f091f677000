/*
 * Joins the two setting stores to the time questions the message filter asks. Changes to the
 * schedule, the snooze or the do-not-disturb-now switch arrive through the setters here or from
 * the sync services by way of PSEventListener, and both ways tell the setting listeners; the sink
 * is called from PSEventListener alone. The time states compare the clock with cached
 * do-not-disturb periods, the stored snooze and the window kept for the switch. Init must run
 * before the call state means anything.
 */
#include "sync/notification_setting_mgr_impl.h"

#include "messenger_store/messager_util.h"
#include "sync/notify_setting_stores.h"

namespace ns_im_notification {

using ns_kelu_syncer::PSSyncableService;

void PSEventListener::OnPSChanged(int32_t type) {
  if (manager_) {
    // A switch that came before the schedule or the snooze was known finds its period once they are.
    const bool periodKnown = type == ns_kelu_syncer::kSyncTypeDnd || type == ns_kelu_syncer::kSyncTypeSnooze;
    if (periodKnown && manager_->dndNowWindow().from.is_null()) manager_->RefreshDndNowWindow();
    if (type == ns_kelu_syncer::kSyncTypeDnd) manager_->NotifyDndChanged();
    if (type == ns_kelu_syncer::kSyncTypeSnooze) manager_->NotifySnoozeChanged();
    if (type == ns_kelu_syncer::kSyncTypeDndNow) {
      manager_->RefreshDndNowWindow();
      manager_->NotifyDndNowChanged();
    }
  }
  // The manager's part is done by now, so a sink that reads back from the manager finds the window
  // already refreshed. Without a sink the manager and its listeners are still served.
  if (!sink_) return;
  switch (type) {
    case ns_kelu_syncer::kSyncTypeOverallConfig:
      sink_->OnOverallConfigChanged();
      break;
    case ns_kelu_syncer::kSyncTypeDnd:
      sink_->OnDndChanged();
      break;
    case ns_kelu_syncer::kSyncTypeSnooze:
      sink_->OnSnoozeChanged();
      break;
    case ns_kelu_syncer::kSyncTypeInCall:
      sink_->OnInCallOptionChanged();
      break;
    case ns_kelu_syncer::kSyncTypeDndNow:
      sink_->OnDndNowChanged();
      break;
    case ns_kelu_syncer::kSyncTypeMucNotify:
      sink_->OnChannelSettingsChanged();
      break;
    default:
      break;
  }
}

NotificationSettingMgrImpl::NotificationSettingMgrImpl()
    : items_(std::make_unique<NotifySettingItemStore>()),
      channels_(std::make_unique<ChannelSettingStore>()),
      window_(std::make_unique<DndNowWindow>()) {
  // The stores must exist by this point, as GetProcessors collects the services from them. One
  // listener object hears them all, and its sink stays null until SetSettingSink.
  psListener_ = std::make_unique<PSEventListener>(this);
  std::vector<PSSyncableService*> processors;
  GetProcessors(processors);
  for (PSSyncableService* p : processors) p->AddEventListener(psListener_.get());
}

NotificationSettingMgrImpl::~NotificationSettingMgrImpl() {
  psListener_.reset();
  items_.reset();
  channels_.reset();
  window_.reset();
  listeners_.clear();
}

void NotificationSettingMgrImpl::Init(const NotificationSettingInitRecord& record) {
  if (channels_) channels_->Init(record);
  if (items_) items_->Init(record);
  // Borrowed, so it must outlive its use here. Until it is set, IsInCall answers 0 and the in-call
  // policy has no opinion.
  callState_ = record.callState;
}

void NotificationSettingMgrImpl::AddSettingListener(SettingEventListener* listener) {
  // The pointer is not owned and there is no way to take it out again, so the listener must live
  // as long as the manager can notify. One added twice is told twice.
  if (listener) listeners_.push_back(listener);
}

void NotificationSettingMgrImpl::GetProcessors(std::vector<PSSyncableService*>& out) const {
  if (channels_) channels_->GetProcessors(out);
  if (items_) items_->GetProcessors(out);
}

void NotificationSettingMgrImpl::SetSettingSink(NotifySettingSink* sink) {
  if (psListener_) psListener_->SetSink(sink);
}

// ---- Store-backed settings ----

int NotificationSettingMgrImpl::SetChannelSettings(const std::vector<ChannelNotifySetting>& settings) {
  return channels_ ? channels_->SetChannelSettings(settings) : 0;
}

int NotificationSettingMgrImpl::SetInCallOption(int value) { return items_ ? items_->SetInCallOption(value) : 0; }

int NotificationSettingMgrImpl::SetDndNow(int value) {
  if (!items_ || !items_->SetDndNow(value)) return 0;
  // Done before the refresh, so that the window is not taken from a snooze that is about to go. A
  // failure to clear is not reported: the return value speaks for the switch alone.
  if (value == kDndNowOff) ClearSnooze();
  // May come back into SetDndNow through EndDndNow when there is no period to suspend. That inner
  // call stores kDndNowUnset, for which the refresh returns at once, so the nesting stops there;
  // listeners then hear the change twice.
  RefreshDndNowWindow();
  NotifyDndNowChanged();
  return 1;
}

int NotificationSettingMgrImpl::SetDnd(const DndSchedule& schedule) {
  if (!items_ || !items_->SetDnd(schedule)) return 0;
  // The window was taken under the old schedule; left in place, it would go on suspending a new
  // period that overlaps it.
  EndDndNow();
  NotifyDndChanged();
  return 1;
}

int NotificationSettingMgrImpl::SetSnooze(const SnoozeSetting& snooze) {
  if (!items_ || !items_->SetSnooze(snooze)) return 0;
  NotifySnoozeChanged();
  return 1;
}

int NotificationSettingMgrImpl::SetOverallConfig(const NotifyOverallConfig& config) {
  return items_ ? items_->SetOverallConfig(config) : 0;
}

int NotificationSettingMgrImpl::GetInCallOption(int& out, int) { return items_ ? items_->GetInCallOption(out) : 0; }
int NotificationSettingMgrImpl::GetDndNow(int& out, int) { return items_ ? items_->GetDndNow(out) : 0; }
int NotificationSettingMgrImpl::GetDnd(DndSchedule& out, int) { return items_ ? items_->GetDnd(out) : 0; }
int NotificationSettingMgrImpl::GetSnooze(SnoozeSetting& out, int) { return items_ ? items_->GetSnooze(out) : 0; }
int NotificationSettingMgrImpl::GetOverallConfig(NotifyOverallConfig& out, int) {
  return items_ ? items_->GetOverallConfig(out) : 0;
}

int NotificationSettingMgrImpl::GetDndWindow(HourMinute& from, HourMinute& to) {
  return items_ ? items_->GetDndWindowPair(from, to) : 0;
}

int NotificationSettingMgrImpl::GetChannelSettings(std::vector<ChannelNotifySetting>& out) {
  return channels_ ? channels_->GetChannelSettings(out) : 0;
}
int NotificationSettingMgrImpl::GetMutedChannels(std::vector<ChannelNotifySetting>& out) {
  return channels_ ? channels_->GetMutedChannels(out) : 0;
}
int NotificationSettingMgrImpl::GetMentionOnlyChannels(std::vector<ChannelNotifySetting>& out) {
  return channels_ ? channels_->GetMentionOnlyChannels(out) : 0;
}
int NotificationSettingMgrImpl::GetAllMessagesChannels(std::vector<ChannelNotifySetting>& out) {
  return channels_ ? channels_->GetAllMessagesChannels(out) : 0;
}
int NotificationSettingMgrImpl::RemoveChannelSettings(const std::vector<ChannelNotifySetting>& settings) {
  return channels_ ? channels_->RemoveChannelSettings(settings) : 0;
}
int NotificationSettingMgrImpl::RemoveGroupChannelSettings() {
  return channels_ ? channels_->RemoveGroupChannelSettings() : 0;
}

namespace {

int AppendJids(int ok, const std::vector<ChannelNotifySetting>& settings, std::vector<Hux::CStringW>& out) {
  if (!ok) return 0;
  for (const ChannelNotifySetting& s : settings) out.push_back(s.channel);
  return 1;
}

}  // namespace

int NotificationSettingMgrImpl::GetMutedChannels(std::vector<Hux::CStringW>& out) {
  std::vector<ChannelNotifySetting> settings;
  // The type of the local vector picks the other overload, so this does not call itself. The order
  // in which the arguments are evaluated does not matter: settings is passed by reference and is
  // filled before AppendJids runs.
  return AppendJids(GetMutedChannels(settings), settings, out);
}

int NotificationSettingMgrImpl::GetMentionOnlyChannels(std::vector<Hux::CStringW>& out) {
  std::vector<ChannelNotifySetting> settings;
  return AppendJids(GetMentionOnlyChannels(settings), settings, out);
}

int NotificationSettingMgrImpl::GetChannelModeBits(const Hux::CStringW& channel) {
  return channels_ ? channels_->GetChannelModeBits(channel) : -1;
}

int NotificationSettingMgrImpl::GetChannelExceptions(std::vector<ChannelNotifySetting>& out) {
  std::vector<ChannelNotifySetting> settings;
  // Both reads come before anything is appended, so a failure leaves the caller's list as it was.
  if (!GetChannelSettings(settings)) return 0;
  NotifyOverallConfig config;
  if (!GetOverallConfig(config, 0)) return 0;
  const bool allowAny = config.action == kNotifyActionAllow && config.type == kNotifyTypeAny;
  const bool allowP2POrHighlights = config.action == kNotifyActionAllow && config.type == kNotifyTypeP2POrHighlights;
  const bool deny = config.action == kNotifyActionDeny;
  for (const ChannelNotifySetting& s : settings) {
    // A setting is left out when its mode equals what the overall configuration already gives.
    // With allow and type any, a channel set to all messages is skipped, while mention-only and
    // muted ones are reported.
    if ((s.mode == kChannelModeAll && !allowAny) || (s.mode == kChannelModeMention && !allowP2POrHighlights) ||
        (s.mode == kChannelModeOff && !deny))
      out.push_back(s);
  }
  return 1;
}

// ---- Time states ----

int NotificationSettingMgrImpl::GetDndPeriod(Hux::Time& start, Hux::Time& end) {
  const DndPeriods& periods = DndPeriodsAt(Hux::Time::Now());
  if (!periods.ok) return 0;
  start = periods.start[1];
  end = periods.end[1];
  return 1;
}

// The result refers to the member periods_, which the next call may overwrite, so use it before
// asking again. Callers must test ok before reading the times.
const NotificationSettingMgrImpl::DndPeriods& NotificationSettingMgrImpl::DndPeriodsAt(Hux::Time now) {
  if (!items_ || !items_->IsDndSynced() || !items_->dndService()) {
    // Emptied without an expiry, so the first call after the schedule has synced works the periods
    // out at once.
    periods_ = DndPeriods();
    return periods_;
  }
  const uint64_t version = items_->dndService()->version();
  // A new schedule changes the version and so ends the reuse early. The computedAt test catches a
  // clock that was set back, which would otherwise keep old periods in use for longer than a
  // minute.
  if (periods_.version == version && periods_.computedAt <= now && now < periods_.until) return periods_;
  periods_ = DndPeriods();
  // The key and expiry are filled in before the schedule is read, so that a schedule that is off
  // or unreadable is also remembered, with ok 0, for up to a minute.
  periods_.version = version;
  periods_.computedAt = now;
  periods_.until = now + Hux::TimeDelta::FromMinutes(1);
  DndSchedule schedule;
  if (!GetDnd(schedule, 0) || schedule.off != 0) return periods_;
  // Each date is found from today's noon, a whole day away from either midnight even on a day that
  // daylight saving time makes shorter or longer.
  const Hux::Time noon = LocalDayAt(now, 12, 0);
  if (noon.is_null()) return periods_;
  for (int day = 0; day < 3; ++day) {
    const Hux::Time date = noon + Hux::TimeDelta::FromDays(day - 1);
    const Hux::Time s = LocalDayAt(date, schedule.from.hour, schedule.from.minute);
    // For 22:00 to 07:00 both times first fall on the same date, so the end is earlier than the
    // start and moves on a day. Equal times are not moved and leave a period of a single instant.
    Hux::Time e = LocalDayAt(date, schedule.to.hour, schedule.to.minute);
    if (s.is_null() || e.is_null()) return periods_;
    // A period over midnight ends the next day.
    if (s > e) e += Hux::TimeDelta::FromDays(1);
    periods_.start[day] = s;
    periods_.end[day] = e;
  }
  // Set last: if a date cannot be worked out, the slots already filled stay unused because ok is
  // still 0.
  periods_.ok = 1;
  return periods_;
}

int NotificationSettingMgrImpl::IsInDndPeriod() {
  const Hux::Time now = Hux::Time::Now();
  const DndPeriods& periods = DndPeriodsAt(now);
  if (!periods.ok) return 0;
  // At 01:00 with 22:00 to 07:00, today's period has not begun, but yesterday's in slot 0 still
  // runs. Slot 2 serves a record that outlives its date: worked out at 23:59:30 and used at
  // 00:00:10, it finds a 00:00 to 08:00 period there. Both ends count as inside.
  for (int day = 0; day < 3; ++day)
    if (periods.start[day] <= now && now <= periods.end[day]) return 1;
  return 0;
}

int NotificationSettingMgrImpl::GetSnoozePeriod(Hux::Time& start, Hux::Time& end) {
  if (!items_ || !items_->IsSnoozeSynced()) return 0;
  SnoozeSetting snooze;
  // A duration of 0 means no snooze, whatever the stored times say. A snooze that has run out is
  // still returned; IsSnoozeActive does the comparison with the clock.
  if (!GetSnooze(snooze, 0) || snooze.duration == 0) return 0;
  start = snooze.from;
  end = snooze.to;
  return 1;
}

int NotificationSettingMgrImpl::IsSnoozeActive() {
  Hux::Time start, end;
  if (!GetSnoozePeriod(start, end)) return 0;
  const Hux::Time now = Hux::Time::Now();
  return start <= now && now <= end ? 1 : 0;
}

int NotificationSettingMgrImpl::GetInCallOptionValue() {
  int value = 0;
  // A failed read gives 0, so the in-call policy then has no opinion.
  return GetInCallOption(value, 0) ? value : 0;
}

int NotificationSettingMgrImpl::IsInCall() { return callState_ ? callState_->IsBusyInMeeting(0) : 0; }

int NotificationSettingMgrImpl::IsDndNowOff() {
  int value = 0;
  // Before the switch's first fetch answer this is 0 whatever is stored, and RefreshDndNowWindow
  // then leaves the window alone.
  return items_ && items_->IsDndNowSynced() && GetDndNow(value, 0) && value == kDndNowOff ? 1 : 0;
}

int NotificationSettingMgrImpl::IsDndNowActive() {
  // The switch alone is not enough: once the window has passed, the suspension lapses by itself,
  // even if the switch still reads off.
  return IsDndNowOff() && window_ && window_->Contains(Hux::Time::Now()) ? 1 : 0;
}

int NotificationSettingMgrImpl::ClearSnooze() {
  SnoozeSetting snooze;
  if (!GetSnooze(snooze, 0)) return 0;
  // Already clear: success without a write and without telling the listeners.
  if (snooze.duration == 0) return 1;
  SnoozeSetting none;
  none.duration = 0;
  return SetSnooze(none);
}

int NotificationSettingMgrImpl::EndDndNow() {
  // Emptied first, so IsDndNowActive answers 0 from here on even if storing the switch fails
  // below.
  ResetDndNowWindow();
  if (!IsDndNowOff()) return 1;
  return SetDndNow(kDndNowUnset);
}

void NotificationSettingMgrImpl::RefreshDndNowWindow() {
  if (!window_ || !IsDndNowOff()) return;
  Hux::Time start, end;
  // Do-not-disturb is tried before the snooze. With neither running there is nothing to suspend,
  // so the switch is given up, but only once both are synced; until then an empty window stays
  // empty and OnPSChanged tries again when either arrives.
  if (IsInDndPeriod() && GetDndPeriod(start, end)) {
    window_->from = start;
    window_->to = end;
  } else if (IsSnoozeActive() && GetSnoozePeriod(start, end)) {
    window_->from = start;
    window_->to = end;
  } else if (items_ && items_->IsDndSynced() && items_->IsSnoozeSynced()) {
    // Only when both are known: after a resync the switch may be answered before the schedule.
    EndDndNow();
  }
}

void NotificationSettingMgrImpl::ResetDndNowWindow() {
  if (window_) window_->Reset();
}

void NotificationSettingMgrImpl::ResyncServices() {
  const Hux::Time now = Hux::Time::Now();
  // Whole minutes are compared: after 1 minute 59 seconds the count is 1 and the call is dropped,
  // at 2 minutes it goes through. A clock set back behind the last resync does not block it.
  if (!lastResync_.is_null() && now > lastResync_ && (now - lastResync_).InMinutes() < kResyncMinutes) return;
  lastResync_ = now;
  std::vector<PSSyncableService*> processors;
  GetProcessors(processors);
  for (PSSyncableService* p : processors) p->ResetSyncState();
}

void NotificationSettingMgrImpl::NotifyDndChanged() {
  // A listener must not call AddSettingListener from its callback, here or in the two loops below:
  // growing the vector would invalidate the iteration.
  for (SettingEventListener* l : listeners_)
    if (l) l->OnDndChanged();
}
void NotificationSettingMgrImpl::NotifySnoozeChanged() {
  for (SettingEventListener* l : listeners_)
    if (l) l->OnSnoozeChanged();
}
void NotificationSettingMgrImpl::NotifyDndNowChanged() {
  for (SettingEventListener* l : listeners_)
    if (l) l->OnDndNowChanged();
}

}  // namespace ns_im_notification
