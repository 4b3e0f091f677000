#include "app/notification_setting_listener.h"

#include "app/pt_app.h"

void NotificationSettingListener::Refresh() {
  if (!app_) return;
  app_->presenceCheckTimes_[0] = Hux::Time();
  app_->presenceCheckTimes_[2] = Hux::Time();
  app_->presenceCheckTimes_[1] = Hux::Time();
  app_->SyncDndPresence();
}
