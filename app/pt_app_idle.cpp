// The idle tick: the timer dispatches the idle handlers, and the application's own idle work.

#include "app/app_journal.h"
#include "app/pt_app.h"
#include "maintenance/p2p_helper.h"
#include "maintenance/plugin_download_helper.h"
#include "meetings/local_share_service.h"
#include "meetings/ping_list_manager.h"
#include "messenger/messenger.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "messenger_store/vaz_feature_hook.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int64_t kTokenRefreshWaitSeconds = 5;
constexpr int64_t kTokenRefreshLongWaitSeconds = 60;
constexpr int64_t kDelayedGoogleSignInSeconds = 2;

constexpr int kUIEventMeetingLaunched7 = 7;
constexpr int kUIEventMeetingLaunched12 = 12;
constexpr int kUIEventExStartNoLogin = 12;

// A stored time is due once more than `limitSeconds` whole seconds have passed, or at once when
// it lies in the future (the clock was set back).
bool IsDue(Hux::Time stored, Hux::Time now, int64_t limitSeconds) {
  if (stored > now) return true;
  return (now - stored).InSeconds() > limitSeconds;
}

// When IsDue first answers true for a stored time, counted from now.
Hux::TimeDelta DueIn(Hux::Time stored, Hux::Time now, int64_t limitSeconds) {
  return Hux::IdleDueAfter(stored, now, Hux::TimeDelta::FromSeconds(limitSeconds + 1));
}

// With nothing at all due, the idle timer still passes this often.
constexpr Hux::TimeDelta kLongestIdleSleep = Hux::TimeDelta::FromSeconds(60);
constexpr Hux::TimeDelta kTickPeriod = Hux::TimeDelta::FromMilliseconds(100);

// Decided at the first tick of the process and kept for the rest of the run.
int OutlookAutoUpdateDisabled() {
  static const int disabled = IsAutoUpdateDisabled();
  return disabled;
}

}  // namespace

void CQVPTApp::MyTimer::OnTimer(uint64_t, unsigned, uintptr_t, uint32_t) {
  if (CQVPTApp* app = GetPTApp()) app->DispatchIdleMessage();
  // A handler may have shut the application down (and deleted this timer) during the pass.
  CQVPTApp* app = GetPTApp();
  if (!app || app->timer_.get() != this) return;
  const Hux::TimeDelta due = app->NextIdleDueIn(Hux::Time::Now(), kLongestIdleSleep);
  SetNextDue(std::max(due, kTickPeriod).InMicroseconds());
}

Hux::TimeDelta CQVPTApp::IdleDueIn(Hux::Time now) {
  if ((uiEvent7Sent_ || startNoLoginSent_) && uiSink_) return Hux::TimeDelta();
  if (meetingMgr_ && meetingMgr_->IsRefreshPending()) return Hux::TimeDelta();
  if (messenger_ && messenger_->IsChatSessionPending()) return Hux::TimeDelta();
  // The managers' duties without due times of their own (the messenger's, the notification settings' syncs,
  // the presence check, ...) count in seconds.
  Hux::TimeDelta due = Hux::kIdleQuietCheck;
  if (!tokenRefreshNextTime_.is_null()) {
    const int64_t limit =
        (tokenRefreshRetryCount_ % 4 == 3) ? kTokenRefreshLongWaitSeconds : kTokenRefreshWaitSeconds;
    due = std::min(due, DueIn(tokenRefreshNextTime_, now, limit));
  }
  if (!delayedGoogleSignInTime_.is_null())
    due = std::min(due, DueIn(delayedGoogleSignInTime_, now, kDelayedGoogleSignInSeconds));
  return due;
}

// Reached by the web-service sink and the meeting processes' session expiry alike; an armed retry keeps
// its time, so a burst of failures fires once.
void CQVPTApp::ScheduleTokenRefresh(int keepRetrying) {
  if (IsVazCustomized()) {
    RunVazFeatureHook(9, this, keepRetrying);
    return;
  }
  ArmTokenRefresh(keepRetrying);
}

void CQVPTApp::ArmTokenRefresh(int keepRetrying) {
  if (keepRetrying == 0) {
    tokenRefreshKeepRetrying_ = 0;
  } else if (tokenRefreshKeepRetrying_ != 0) {
    tokenRefreshKeepRetrying_ = 1;
  }
  if (tokenRefreshNextTime_.is_null()) tokenRefreshNextTime_ = Hux::Time::Now();
}

void CQVPTApp::ArmDelayedGoogleSignIn() { delayedGoogleSignInTime_ = Hux::Time::Now(); }

int CQVPTApp::RunDelayedGoogleSignInIfDue(Hux::Time now) {
  if (delayedGoogleSignInTime_.is_null() || !IsDue(delayedGoogleSignInTime_, now, kDelayedGoogleSignInSeconds))
    return 0;
  delayedGoogleSignInTime_ = Hux::Time();
  AppJournal("delayed Google sign-in");
  LoginGoogle(0);
  return 1;
}

void CQVPTApp::OnIdle() {
  const Hux::Time now = Hux::Time::Now();

  if (!tokenRefreshNextTime_.is_null()) {
    const int64_t limit =
        (tokenRefreshRetryCount_ % 4 == 3) ? kTokenRefreshLongWaitSeconds : kTokenRefreshWaitSeconds;
    if (IsDue(tokenRefreshNextTime_, now, limit)) {
      tokenRefreshNextTime_ = Hux::Time();
      ++tokenRefreshRetryCount_;
      AppJournal("refresh token");
      RefreshGoogleTokenNow();
    }
  }

  RunDelayedGoogleSignInIfDue(now);

  pingListManager_->OnIdle();
  p2pHelper_->OnIdle();

  if (uiEvent7Sent_ && uiSink_) {
    uiEvent7Sent_ = 0;
    uiSink_->OnPTAppEvent(kUIEventMeetingLaunched7, 0);
    uiSink_->OnPTAppEvent(kUIEventMeetingLaunched12, 0);
  }
  if (startNoLoginSent_ && uiSink_) {
    startNoLoginSent_ = 0;
    uiSink_->OnPTAppEventEx(kUIEventExStartNoLogin, 0, nullptr);
  }

  if (meetingMgr_) meetingMgr_->OnIdle();
  notificationMgr_->OnIdle();
  messenger_->OnTimer();

  SyncDndPresence();
  if (auto* share = localshare_service::CLocalShareService::GetInstance()) share->OnIdleTick();

  SendDueProfileAmendment(now);

  if (!OutlookAutoUpdateDisabled() && outlookPluginHelper_->IsCheckDue() == 1) outlookPluginHelper_->CheckForUpdate();
}
