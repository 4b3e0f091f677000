#pragma once
// The user's chat notification settings: do-not-disturb schedule, snooze, do-not-disturb-now and channel settings.

#include <vector>

#include "hux/time.h"

namespace qvx_xmpp {
class PrivateStoreReqRunner;
}
namespace ns_kelu_messager {
class IKeluMessagerUtil;
}
namespace ns_kelu_syncer {
class ChangeProcessor;
}

namespace ns_im_notification {

// What the manager is initialised with.
struct NotificationSettingInitRecord {
  qvx_xmpp::PrivateStoreReqRunner* runner = nullptr;
  // Answers whether the user is in a call.
  ns_kelu_messager::IKeluMessagerUtil* callState = nullptr;
};

class NotificationSettingMgrImpl {
 public:
  class SettingEventListener {
   public:
    virtual ~SettingEventListener() = default;  // 0
    virtual void OnDndChanged() = 0;            // 1
    virtual void OnSnoozeChanged() = 0;         // 2
    virtual void OnDndNowChanged() = 0;         // 3
  };

  // Services are resynced at most once per this many whole minutes.
  static constexpr int kResyncMinutes = 2;

  NotificationSettingMgrImpl();
  virtual ~NotificationSettingMgrImpl();
  NotificationSettingMgrImpl(const NotificationSettingMgrImpl&) = delete;
  NotificationSettingMgrImpl& operator=(const NotificationSettingMgrImpl&) = delete;

  void Init(const NotificationSettingInitRecord& record);
  // Appends the listener; null is ignored.
  void AddSettingListener(SettingEventListener* listener);
  // In order: channel settings, overall configuration, do-not-disturb-now, do-not-disturb, snooze, in-call.
  void GetProcessors(std::vector<ns_kelu_syncer::ChangeProcessor*>& out) const;
  void ResyncServices();

  // The states the message filter reads; virtual so the filter can run over a manager with set states.
  virtual int IsInDndPeriod();
  virtual int IsSnoozeActive();
  virtual int IsDndNowActive();
  int EndDndNow();
  virtual int IsInCall();

  void NotifyDndChanged();
  void NotifySnoozeChanged();
  void NotifyDndNowChanged();

 private:
  std::vector<SettingEventListener*> listeners_;
  ns_kelu_messager::IKeluMessagerUtil* callState_ = nullptr;
  Hux::Time lastResync_;
};

}  // namespace ns_im_notification
