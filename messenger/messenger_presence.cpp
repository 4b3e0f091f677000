// The user's own presence: chosen by the user, following the calendar, dropped while the user is away from
// the keyboard; and the account's policy levels that decide which chat features the UI offers.

#include "hux/number.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_files/file_transfer_manager.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/vaz_feature_hook.h"
#include "sync/notification_setting_mgr_impl.h"

namespace ns_kelu_messager {

namespace {
constexpr int kIdleNotConfigured = -1;
constexpr int kIdleDefaultMinutes = 2;
constexpr int64_t kVCardGateSeconds = 30;
constexpr uint64_t kPolicyBit14 = uint64_t{1} << 14;
constexpr uint64_t kPolicyBit52 = uint64_t{1} << 52;

// States the calendar may move between busy and available; 1 is a choice the calendar leaves alone.
bool CalendarMayChange(int chosen) { return chosen == 0 || chosen == 2 || chosen == 3 || chosen == 4; }
}  // namespace

int CKeluMessenger::ApplyPresence(int state, const Hux::CStringW& statusText) {
  data_.SetMyPresence(state);
  Hux::CStringW stored;
  data_.GetMyStatusText(stored);
  if (stored != statusText) data_.SetMyStatusText(statusText);
  // Offline (5) while logged in disconnects; anything else while logged out starts a login.
  return xmpp_.SetPresence(MapPresenceToXmppValue(state), statusText) == 0 ? 1 : 0;
}

int CKeluMessenger::SetMyPresence(int state, const Hux::CStringW& statusText) {
  myPresence_ = state;
  return ApplyPresence(state, statusText);
}

void CKeluMessenger::SetCalendarPresence(int state, const Hux::CStringW& statusText) {
  ApplyPresence(state, statusText);
}

int CKeluMessenger::OnFreeBusyChanged(int, int busy) {
  if (!xmpp_.IsLoggedIn()) return 0;
  int target = 0;
  if (busy) {
    if (CalendarMayChange(myPresence_) && GetMyPresence() == kPresenceAvailable) target = kPresenceBusy;
  } else if (!IsBusyInMeeting(1) && CalendarMayChange(myPresence_) && GetMyPresence() == kPresenceBusy) {
    target = kPresenceAvailable;
  }
  if (target == 0) return 1;
  data_.SetMyPresence(target);
  Hux::CStringW text;
  GetPresenceStatusText(&text);
  xmpp_.SetPresence(MapPresenceToXmppValue(target), text);
  if (ui_) ui_->OnMyPresenceChanged(target, text);
  return 1;
}

void CKeluMessenger::ReportPresenceToHost() {
  if (!ui_) return;
  int state = kPresenceAvailable;
  if (!data_.GetMyPresence(&state)) state = kPresenceAvailable;
  Hux::CStringW text;
  GetPresenceStatusText(&text);
  ui_->OnMyPresenceChanged(state, text);
}

void CKeluMessenger::RestartXmppLogin(int) {
  if (!data_.GetMyJid().IsEmpty()) xmpp_.MarkReconnectNeeded();
}

// ---- policy levels

int CKeluMessenger::StoredPolicyLevel(uint64_t bit) {
  Hux::CStringW text;
  int64_t value = 0;
  if (!data_.ReadAccountValueB(text) || !Hux::StringToInt64(text, &value)) return 1;
  return static_cast<uint64_t>(value) & bit ? 2 : 1;
}

int CKeluMessenger::GetAccountPolicyLevel() {
  // The partner edition restricts a room device whatever its account says.
  if (IKeluMessagerUtil* app = IsVazEdition() ? GetAppMessagerUtil() : nullptr) {
    int restricted = 0;
    RunVazFeatureHook(27, &restricted, app->GetApplicationForHooks());
    if (restricted) return 2;
  }
  if (host_ && host_->IsProfileLoaded()) return host_->GetPolicyBit14() ? 2 : 1;
  return StoredPolicyLevel(kPolicyBit14);
}

int CKeluMessenger::GetAccountPolicyLevelRaw() {
  if (host_ && host_->IsProfileLoaded()) return host_->GetPolicyBit52() ? 2 : 1;
  return StoredPolicyLevel(kPolicyBit52);
}

int CKeluMessenger::GetHostPolicyBit60() { return host_ && host_->GetPolicyBit60() ? 2 : 0; }
int CKeluMessenger::GetHostPolicyBit61() { return !host_ || !host_->GetPolicyBit61() ? 2 : 1; }
int CKeluMessenger::GetHostValue26() { return host_ && host_->GetPolicyBit9() ? 2 : 1; }

int CKeluMessenger::HasAutoAcceptMembers() {
  CMessengerBuddyGroup* group = data_.GetAutoAcceptGroup(0);
  return group && group->GetMemberCount() > 0 ? 1 : 0;
}

int CKeluMessenger::HasActiveTransfers() { return transfers_ && transfers_->HasUploads() ? 1 : 0; }

// ---- away from the keyboard

void CKeluMessenger::ApplyIdleRule() {
  if (!host_ || IsBusyInMeeting(1)) return;
  int minutes = host_->GetDataHelperState();
  // No positive number of minutes is no configured limit: away and back are still tracked.
  if (minutes <= 0) minutes = kIdleNotConfigured;
  const bool loggedIn = xmpp_.IsLoggedIn();
  int back = 0;
  const int away =
      idle_.CheckThrottled(minutes == kIdleNotConfigured ? kIdleDefaultMinutes : minutes, &back, loggedIn ? 1 : 0);
  if (away) {
    if (minutes != kIdleNotConfigured && loggedIn) {
      // Notification settings and marks made on the user's other devices are fetched again before the session
      // goes (the settings at most every two minutes).
      if (ns_im_notification::NotificationSettingMgrImpl* settings = host_->GetNotificationSettingMgrForMessenger()) {
        settings->ResyncServices();
      }
      if (unreadAdaptor_) unreadAdaptor_->SyncMarksIfDue();
      xmpp_.Disconnect();
    }
  } else if (back && !loggedIn) {
    // A login already under way is left to finish (Login does nothing then).
    xmpp_.Login();
  }
}

int CKeluMessenger::TickVCardRefreshIfDue(Hux::Time now) {
  if (!vcardGateTime_.is_null() && now >= vcardGateTime_ && (now - vcardGateTime_).InSeconds() < kVCardGateSeconds) {
    return 0;
  }
  vcardGateTime_ = now;
  if (xmpp_.IsLoggedIn() && xmpp_.CanAutoLogin()) data_.TickVCardRefresh(now);
  return 1;
}

}  // namespace ns_kelu_messager
