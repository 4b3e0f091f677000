#include "sync/notification_setting_mgr_impl.h"

#include "messenger/messager_util.h"

// The setting stores and their private-store sync services arrive with the sync subsystem; until then no
// setting is synced, so no period is active and do-not-disturb-now is not off.

namespace ns_im_notification {

NotificationSettingMgrImpl::NotificationSettingMgrImpl() = default;
NotificationSettingMgrImpl::~NotificationSettingMgrImpl() = default;

void NotificationSettingMgrImpl::Init(const NotificationSettingInitRecord& record) { callState_ = record.callState; }

void NotificationSettingMgrImpl::AddSettingListener(SettingEventListener* listener) {
  if (listener) listeners_.push_back(listener);
}

void NotificationSettingMgrImpl::GetProcessors(std::vector<ns_kelu_syncer::ChangeProcessor*>&) const {}

void NotificationSettingMgrImpl::ResyncServices() {}

int NotificationSettingMgrImpl::IsInDndPeriod() { return 0; }
int NotificationSettingMgrImpl::IsSnoozeActive() { return 0; }
int NotificationSettingMgrImpl::IsDndNowActive() { return 0; }
int NotificationSettingMgrImpl::EndDndNow() { return 1; }
int NotificationSettingMgrImpl::IsInCall() { return callState_ ? callState_->IsBusyInMeeting(0) : 0; }

void NotificationSettingMgrImpl::NotifyDndChanged() {
  for (SettingEventListener* l : listeners_) l->OnDndChanged();
}
void NotificationSettingMgrImpl::NotifySnoozeChanged() {
  for (SettingEventListener* l : listeners_) l->OnSnoozeChanged();
}
void NotificationSettingMgrImpl::NotifyDndNowChanged() {
  for (SettingEventListener* l : listeners_) l->OnDndNowChanged();
}

}  // namespace ns_im_notification
