/*
 * Resets the presence keeper before syncing the presence again; without an application nothing
 * happens.
 */
#include "app/notification_setting_listener.h"

#include "app/pt_app.h"

void NotificationSettingListener::Refresh() {
  if (!app_) return;
  app_->dndPresence_.Reset();
  app_->SyncDndPresence();
}
