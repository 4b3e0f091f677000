#include <gtest/gtest.h>

#include <string>

#include "sync/notification_setting_mgr_impl.h"

namespace {

class Listener : public ns_im_notification::NotificationSettingMgrImpl::SettingEventListener {
 public:
  Listener(std::string name, std::string& log) : name_(std::move(name)), log_(log) {}
  void OnDndChanged() override { log_ += name_ + "dnd "; }
  void OnSnoozeChanged() override { log_ += name_ + "snooze "; }
  void OnDndNowChanged() override { log_ += name_ + "now "; }

 private:
  std::string name_;
  std::string& log_;
};

TEST(NotificationSettingMgrTest, ListenersHearEachChangeInRegistrationOrder) {
  std::string log;
  Listener a("a.", log), b("b.", log);
  ns_im_notification::NotificationSettingMgrImpl m;
  m.AddSettingListener(&a);
  m.AddSettingListener(nullptr);
  m.AddSettingListener(&b);
  m.NotifyDndChanged();
  m.NotifySnoozeChanged();
  m.NotifyDndNowChanged();
  EXPECT_EQ(log, "a.dnd b.dnd a.snooze b.snooze a.now b.now ");
  // Nothing synced yet: no period is active and ending do-not-disturb-now has nothing to do.
  EXPECT_EQ(m.IsInDndPeriod(), 0);
  EXPECT_EQ(m.EndDndNow(), 1);
  EXPECT_EQ(m.IsInCall(), 0);
}

}  // namespace
