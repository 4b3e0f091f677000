/*
 * Brings the user's chat presence in line with the do-not-disturb settings. SyncDndPresence wraps
 * the messenger, the settings and the application in a short-lived host, and the presence keeper
 * reads and changes presence only through it.
 */
#include "app/pt_app.h"
#include "messenger/messenger.h"
#include "sync/notification_setting_mgr_impl.h"

namespace {

// The messenger's presence and the user's do-not-disturb settings as the presence keeper sees them.
class DndPresenceHost : public DndPresenceKeeper::Host {
 public:
  DndPresenceHost(CQVPTApp& app, ns_kelu_messager::CKeluMessenger& messenger,
                  ns_im_notification::NotificationSettingMgrImpl& settings)
      : app_(app), messenger_(messenger), settings_(settings) {}
  int GetPresence() override { return messenger_.GetMyPresence(); }
  // The current status text is read first and handed back with the new presence, so the change
  // keeps it.
  void SetPresence(int presence) override {
    Hux::CStringW status;
    messenger_.GetPresenceStatusText(&status);
    messenger_.SetCalendarPresence(presence, status);
    messenger_.ReportPresenceToHost();
  }
  int IsInDndPeriod() override { return settings_.IsInDndPeriod(); }
  int IsSnoozeActive() override { return settings_.IsSnoozeActive(); }
  int IsDndNowActive() override { return settings_.IsDndNowActive(); }
  void EndDndNow() override { settings_.EndDndNow(); }
  // Flag 0 also counts a meeting known only to the meeting manager, not just a running meeting
  // process.
  int IsBusyInMeeting() override { return app_.IsBusyInMeeting(0); }

 private:
  CQVPTApp& app_;
  ns_kelu_messager::CKeluMessenger& messenger_;
  ns_im_notification::NotificationSettingMgrImpl& settings_;
};

}  // namespace

void CQVPTApp::SyncDndPresence() {
  if (!notificationSettingMgr_ || !messenger_) return;
  DndPresenceHost host(*this, *messenger_, *notificationSettingMgr_);
  // Both steps judge the same instant, so a period boundary cannot fall between them.
  const Hux::Time now = Hux::Time::Now();
  dndPresence_.Enter(host, now);
  dndPresence_.Leave(host, now);
}
