#pragma once
// Re-runs the presence check whenever a do-not-disturb or snooze setting changes.

#include "sync/notification_setting_mgr_impl.h"

class CQVPTApp;

class NotificationSettingListener : public ns_im_notification::NotificationSettingMgrImpl::SettingEventListener {
 public:
  explicit NotificationSettingListener(CQVPTApp* app) : app_(app) {}

  void OnDndChanged() override { Refresh(); }
  void OnSnoozeChanged() override { Refresh(); }
  void OnDndNowChanged() override { Refresh(); }

 private:
  void Refresh();

  CQVPTApp* app_;
};
