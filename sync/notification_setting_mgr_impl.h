#pragma once
// The user's chat notification settings: overall configuration, do-not-disturb schedule, snooze, in-call
// option, do-not-disturb-now and the per-channel settings, kept in step with the server through the two
// setting stores; and the time questions the message filter asks. Main thread only.

#include <memory>
#include <vector>

#include "hux/time.h"
#include "messenger_store/channel_notify_lists.h"
#include "sync/notify_setting_values.h"
#include "sync/sync_service.h"

namespace qvx_xmpp {
class PrivateStoreReqRunner;
}
namespace ns_kelu_messager {
class IKeluMessagerUtil;
}

namespace ns_im_notification {

class NotifySettingItemStore;
class ChannelSettingStore;
class NotificationSettingMgrImpl;

// What the manager is initialised with.
struct NotificationSettingInitRecord {
  qvx_xmpp::PrivateStoreReqRunner* runner = nullptr;
  // Answers whether the user is in a call.
  ns_kelu_messager::IKeluMessagerUtil* callState = nullptr;
};

// Told when a setting changed because of the server; one notification per setting.
class NotifySettingSink {
 public:
  virtual ~NotifySettingSink() = default;       // 0
  virtual void OnOverallConfigChanged() = 0;    // 1
  virtual void OnDndChanged() = 0;              // 2
  virtual void OnSnoozeChanged() = 0;           // 3
  virtual void OnInCallOptionChanged() = 0;     // 4
  virtual void OnDndNowChanged() = 0;           // 5
  virtual void OnChannelSettingsChanged() = 0;  // 6
};

class NotificationSettingMgr {
 public:
  virtual ~NotificationSettingMgr() = default;                                               // 0
  virtual void SetSettingSink(NotifySettingSink* sink) = 0;                                  // 1
  virtual int SetChannelSettings(const std::vector<ChannelNotifySetting>& settings) = 0;     // 2
  virtual int SetInCallOption(int value) = 0;                                                // 3
  virtual int SetDndNow(int value) = 0;                                                      // 4
  virtual int SetDnd(const DndSchedule& schedule) = 0;                                       // 5
  virtual int SetSnooze(const SnoozeSetting& snooze) = 0;                                    // 6
  virtual int SetOverallConfig(const NotifyOverallConfig& config) = 0;                       // 7
  virtual int GetInCallOption(int& out, int flag) = 0;                                       // 8
  virtual int GetDndNow(int& out, int flag) = 0;                                             // 9
  virtual int GetDnd(DndSchedule& out, int flag) = 0;                                        // 10
  virtual int GetSnooze(SnoozeSetting& out, int flag) = 0;                                   // 11
  virtual int GetOverallConfig(NotifyOverallConfig& out, int flag) = 0;                      // 12
  virtual int ClearSnooze() = 0;                                                             // 13
  virtual int EndDndNow() = 0;                                                               // 14
  virtual int GetDndWindow(HourMinute& from, HourMinute& to) = 0;                            // 15
  virtual int GetChannelSettings(std::vector<ChannelNotifySetting>& out) = 0;                // 16
  virtual int GetChannelExceptions(std::vector<ChannelNotifySetting>& out) = 0;              // 17
  virtual int GetMutedChannels(std::vector<ChannelNotifySetting>& out) = 0;                  // 18
  virtual int GetMentionOnlyChannels(std::vector<ChannelNotifySetting>& out) = 0;            // 19
  virtual int GetAllMessagesChannels(std::vector<ChannelNotifySetting>& out) = 0;            // 20
  virtual int RemoveChannelSettings(const std::vector<ChannelNotifySetting>& settings) = 0;  // 21
  virtual int RemoveGroupChannelSettings() = 0;                                              // 22
  virtual int IsInDndPeriod() = 0;                                                           // 23
  virtual int IsSnoozeActive() = 0;                                                          // 24
  virtual int GetInCallOptionValue() = 0;                                                    // 25
  virtual int IsInCall() = 0;                                                                // 26
  virtual int IsDndNowActive() = 0;                                                          // 27
  virtual void ResyncServices() = 0;                                                         // 28
};

// Hears the sync services and passes their changes on to the manager and the sink.
class PSEventListener : public ns_kelu_syncer::PSSyncableService::EventListener {
 public:
  explicit PSEventListener(NotificationSettingMgrImpl* manager) : manager_(manager) {}
  void OnPSChanged(int32_t type) override;
  void SetSink(NotifySettingSink* sink) { sink_ = sink; }

 private:
  NotifySettingSink* sink_ = nullptr;    // not owned
  NotificationSettingMgrImpl* manager_;  // not owned
};

// The period a do-not-disturb-now "off" suspends.
struct DndNowWindow {
  Hux::Time from;
  Hux::Time to;
  bool Contains(Hux::Time t) const { return from <= t && t <= to; }
  void Reset() { from = to = Hux::Time(); }
};

class NotificationSettingMgrImpl : public NotificationSettingMgr, public ns_kelu_messager::IChannelNotifyLists {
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
  ~NotificationSettingMgrImpl() override;
  NotificationSettingMgrImpl(const NotificationSettingMgrImpl&) = delete;
  NotificationSettingMgrImpl& operator=(const NotificationSettingMgrImpl&) = delete;

  void SetSettingSink(NotifySettingSink* sink) override;
  int SetChannelSettings(const std::vector<ChannelNotifySetting>& settings) override;
  int SetInCallOption(int value) override;
  // On success: value 2 clears the snooze; the window is refreshed; listeners hear it.
  int SetDndNow(int value) override;
  // On success do-not-disturb-now ends and listeners hear it.
  int SetDnd(const DndSchedule& schedule) override;
  int SetSnooze(const SnoozeSetting& snooze) override;
  int SetOverallConfig(const NotifyOverallConfig& config) override;
  // The flag is ignored.
  int GetInCallOption(int& out, int flag) override;
  int GetDndNow(int& out, int flag) override;
  int GetDnd(DndSchedule& out, int flag) override;
  int GetSnooze(SnoozeSetting& out, int flag) override;
  int GetOverallConfig(NotifyOverallConfig& out, int flag) override;
  int ClearSnooze() override;
  int EndDndNow() override;
  // The local pair of this client's last schedule.
  int GetDndWindow(HourMinute& from, HourMinute& to) override;
  int GetChannelSettings(std::vector<ChannelNotifySetting>& out) override;
  // The channel settings that differ from what the overall configuration gives; appends.
  int GetChannelExceptions(std::vector<ChannelNotifySetting>& out) override;
  int GetMutedChannels(std::vector<ChannelNotifySetting>& out) override;
  int GetMentionOnlyChannels(std::vector<ChannelNotifySetting>& out) override;
  int GetAllMessagesChannels(std::vector<ChannelNotifySetting>& out) override;
  int RemoveChannelSettings(const std::vector<ChannelNotifySetting>& settings) override;
  int RemoveGroupChannelSettings() override;
  // The time states answer 0 until their service had a fetch answer.
  int IsInDndPeriod() override;
  int IsSnoozeActive() override;
  int GetInCallOptionValue() override;
  int IsInCall() override;
  int IsDndNowActive() override;
  // At most once per kResyncMinutes: every service fetches again at its next tick.
  void ResyncServices() override;

  // The channel jids, as the session order reads them.
  int GetMutedChannels(std::vector<Hux::CStringW>& out) override;
  int GetMentionOnlyChannels(std::vector<Hux::CStringW>& out) override;

  // The modes the channel is listed with, one bit per mode (1 << mode); -1 when the settings cannot be read.
  // The filter asks this once per message instead of copying the three lists.
  virtual int GetChannelModeBits(const Hux::CStringW& channel);

  void Init(const NotificationSettingInitRecord& record);
  // Appends the listener; null is ignored.
  void AddSettingListener(SettingEventListener* listener);
  // In order: channel settings, overall configuration, do-not-disturb-now, do-not-disturb, snooze, in-call.
  void GetProcessors(std::vector<ns_kelu_syncer::PSSyncableService*>& out) const;
  int IsDndNowOff();
  int GetDndPeriod(Hux::Time& start, Hux::Time& end);
  int GetSnoozePeriod(Hux::Time& start, Hux::Time& end);
  void RefreshDndNowWindow();
  void ResetDndNowWindow();

  void NotifyDndChanged();
  void NotifySnoozeChanged();
  void NotifyDndNowChanged();

  NotifySettingItemStore* itemStore() const { return items_.get(); }
  ChannelSettingStore* channelStore() const { return channels_.get(); }
  const DndNowWindow& dndNowWindow() const { return *window_; }

 private:
  // The do-not-disturb periods that began yesterday, today and tomorrow (local dates) as absolute times,
  // worked out once a minute or when the schedule changes: a decision then compares times only, at the
  // same cost in every zone and at every hour. Tomorrow's period covers the minute after midnight.
  struct DndPeriods {
    uint64_t version = UINT64_MAX;
    Hux::Time computedAt;
    Hux::Time until;
    int ok = 0;
    Hux::Time start[3];
    Hux::Time end[3];
  };
  const DndPeriods& DndPeriodsAt(Hux::Time now);

  std::unique_ptr<PSEventListener> psListener_;
  std::unique_ptr<NotifySettingItemStore> items_;
  std::unique_ptr<ChannelSettingStore> channels_;
  Hux::Time lastResync_;
  std::vector<SettingEventListener*> listeners_;  // not owned
  std::unique_ptr<DndNowWindow> window_;
  ns_kelu_messager::IKeluMessagerUtil* callState_ = nullptr;  // not owned
  DndPeriods periods_;
};

}  // namespace ns_im_notification
