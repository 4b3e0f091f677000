#pragma once
// The two stores between the notification setting manager and its sync services: the item store owns the
// five single-setting services and a cache of the local do-not-disturb times; the channel-settings store
// owns the per-channel service. Each write is a local change of its service, committed at once; each
// read comes from the service's current items (the local copy until the first fetch). Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/notify_setting_values.h"
#include "sync/private_store_sync_service.h"
#include "sync/single_item_ps_sync_service.h"

class IMessengerDB;

namespace ns_im_notification {

struct NotificationSettingInitRecord;

class DndWindowCache {
 public:
  void AttachDatabase();
  int Save(const HourMinute& from, const HourMinute& to);
  int Load(HourMinute& from, HourMinute& to);

 private:
  int loaded_ = 0;
  HourMinute from_;
  HourMinute to_;
  IMessengerDB* db_ = nullptr;  // not owned
};

class NotifySettingItemStore {
 public:
  NotifySettingItemStore() { CreateSingleItemServices(); }
  ~NotifySettingItemStore();
  NotifySettingItemStore(const NotifySettingItemStore&) = delete;
  NotifySettingItemStore& operator=(const NotifySettingItemStore&) = delete;

  void Init(const NotificationSettingInitRecord& record);
  // Overall configuration, do-not-disturb-now, do-not-disturb, snooze, in-call.
  void GetProcessors(std::vector<ns_kelu_syncer::PSSyncableService*>& out) const;

  // Each answers 1 on success, 0 on failure; outputs are written only on success.
  int SetOverallConfig(const NotifyOverallConfig& config);
  int GetOverallConfig(NotifyOverallConfig& out);
  int SetDnd(const DndSchedule& schedule);
  int GetDnd(DndSchedule& out);
  int GetDndWindowPair(HourMinute& from, HourMinute& to);
  int SetSnooze(const SnoozeSetting& snooze);
  int GetSnooze(SnoozeSetting& out);
  int SetInCallOption(int value);
  int GetInCallOption(int& out);
  int SetDndNow(int value);
  int GetDndNow(int& out);
  // At least one fetch answer came.
  int IsDndSynced() const;
  int IsSnoozeSynced() const;
  int IsDndNowSynced() const;

  ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeOverallConfig>* overallService() const {
    return overall_.get();
  }
  ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeDnd>* dndService() const { return dnd_.get(); }
  ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeSnooze>* snoozeService() const {
    return snooze_.get();
  }
  ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeInCall>* inCallService() const {
    return inCall_.get();
  }
  ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeDndNow>* dndNowService() const {
    return dndNow_.get();
  }

 private:
  // A value decoded once per version of its service.
  template <typename T>
  struct Cached {
    uint64_t version = UINT64_MAX;
    int ok = 0;
    T value{};
  };

  void CreateSingleItemServices();

  Cached<NotifyOverallConfig> overallCache_;
  Cached<SnoozeSetting> snoozeCache_;
  Cached<int> inCallCache_;
  Cached<int> dndNowCache_;

  std::unique_ptr<ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeOverallConfig>> overall_;
  std::unique_ptr<ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeDnd>> dnd_;
  std::unique_ptr<ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeSnooze>> snooze_;
  std::unique_ptr<ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeInCall>> inCall_;
  std::unique_ptr<DndWindowCache> window_;
  std::unique_ptr<ns_kelu_syncer::SingleItemPSSyncService<ns_kelu_syncer::kSyncTypeDndNow>> dndNow_;
};

class ChannelSettingStore {
 public:
  using Service = ns_kelu_syncer::PrivateStoreSyncService<ns_kelu_syncer::kSyncTypeMucNotify>;

  ChannelSettingStore() { CreateChannelSettingsService(); }
  ~ChannelSettingStore();
  ChannelSettingStore(const ChannelSettingStore&) = delete;
  ChannelSettingStore& operator=(const ChannelSettingStore&) = delete;

  void Init(const NotificationSettingInitRecord& record);
  void GetProcessors(std::vector<ns_kelu_syncer::PSSyncableService*>& out) const;

  // Each answers 0 without its service.
  int SetChannelSettings(const std::vector<ChannelNotifySetting>& settings);
  // Replaces the output; nothing stored leaves it as it was.
  int GetChannelSettings(std::vector<ChannelNotifySetting>& out);
  // These append (modes all, mention, off).
  int GetAllMessagesChannels(std::vector<ChannelNotifySetting>& out);
  int GetMentionOnlyChannels(std::vector<ChannelNotifySetting>& out);
  int GetMutedChannels(std::vector<ChannelNotifySetting>& out);
  int RemoveChannelSettings(const std::vector<ChannelNotifySetting>& settings);
  // The settings of channels whose jid contains "@conference".
  int RemoveGroupChannelSettings();

  // The modes a channel is listed with, one bit per mode (1 << mode); -1 when the settings cannot be read.
  int GetChannelModeBits(const Hux::CStringW& channel);

  Service* service() const { return service_.get(); }

 private:
  void CreateChannelSettingsService();
  bool FindStored(const Hux::CStringW& channel, ns_kelu_syncer::SyncRecord& out);
  int AppendMode(int32_t mode, std::vector<ChannelNotifySetting>& out);

  std::unique_ptr<Service> service_;
  // The decoded lists of the service's current version.
  uint64_t modesVersion_ = UINT64_MAX;
  int modesOk_ = 0;
  struct JidHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view jid) const { return std::hash<std::u16string_view>()(jid); }
  };
  std::unordered_map<std::u16string, int, JidHash, std::equal_to<>> modes_;
};

}  // namespace ns_im_notification
