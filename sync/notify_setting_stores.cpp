/*
 * Turns notification settings into sync records and back, on top of one sync service per kind of
 * setting. Setters encode a value, wrap it in a change list, apply it and commit; getters pull the
 * service's items, check their shape and decode them. Most decoded values are kept with the
 * service version they were read at, so they are decoded again only after that version moves. The
 * stores create their services on construction, but Init must run before these have a request
 * runner and a database. The do-not-disturb times are also kept outside the sync record, in memory
 * and in the messenger database.
 */
#include "sync/notify_setting_stores.h"

#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "kelu_data/messenger_rows.h"
#include "sync/notification_setting_mgr_impl.h"

namespace ns_im_notification {

using namespace ns_kelu_syncer;

namespace {

// Joins the records of every entity of the type; false for an entity of another type.
template <int32_t Type>
bool JoinRecords(const SyncEntityList& entities, std::vector<SyncRecord>& out) {
  for (const SyncEntityHolder& entity : entities) {
    std::vector<SyncRecord> records;
    // Records joined from earlier entities stay in the output on failure, so callers pass a local
    // vector and drop it when this answers false.
    if (!ExtractSyncItems<Type>(entity, records)) return false;
    out.insert(out.end(), records.begin(), records.end());
  }
  return true;
}

// Sends the whole item as one update under the fixed key of its type, also when nothing was stored
// before; there is no separate add path. An empty value map is written too, which is how a
// switched-off do-not-disturb schedule is stored.
template <int32_t Type>
int WriteItem(SingleItemPSSyncService<Type>* service, const PSValueMap& values) {
  if (!service) return 0;
  SyncRecord record;
  record.triple = SingleItemKey(Type);
  record.elementValues = values;
  SyncChangeList changes;
  changes.emplace_back(kSyncOpUpdate, MakeSyncEntity<Type>({record}));
  const int32_t applied = service->ApplyLocalChanges(changes);
  // The commit runs whatever the apply step answered; only the return value tells the two outcomes
  // apart.
  service->CommitNow();
  return applied == kChangeApplied ? 1 : 0;
}

// Succeeds only with exactly one record. No record, or two or more, counts as a failure and leaves
// the caller's map untouched.
template <int32_t Type>
int ReadItem(SingleItemPSSyncService<Type>* service, PSValueMap& values) {
  if (!service) return 0;
  SyncEntityList entities;
  std::vector<SyncRecord> records;
  if (!JoinRecords<Type>(service->GetSyncItems(entities, Type), records) || records.size() != 1) return 0;
  values = records.front().elementValues;
  return 1;
}

// A service without data counts as not synced; with data, the answer is 1 once CanFetch() turns
// false.
template <int32_t Type>
int IsSynced(const SingleItemPSSyncService<Type>* service) {
  return service && service->data() && !service->data()->CanFetch() ? 1 : 0;
}

// Accepts a null service so that Init can pass each pointer unchecked.
template <int32_t Type>
void Wire(SingleItemPSSyncService<Type>* service, qvx_xmpp::PrivateStoreReqRunner* runner) {
  if (!service) return;
  service->SetRequestRunner(runner);
  service->AttachMessengerDatabase();
}

// Reads the item once per version of its service; `apply` writes the decoded value into the caller's output.
template <int32_t Type, typename T, typename Decode, typename Apply>
int CachedRead(SingleItemPSSyncService<Type>* service, uint64_t& version, int& ok, T& value, Decode decode,
               Apply apply) {
  if (!service) return 0;
  // The cached version starts at UINT64_MAX, so the first call normally misses and reads. The
  // outcome is cached with the value: after a failed read, later calls answer 0 without trying
  // again until the version changes.
  if (version != service->version()) {
    PSValueMap values;
    ok = ReadItem(service, values);
    if (ok) {
      // The reset matters because a decoder may leave fields alone: DecodeSnooze skips both times
      // when the duration is 0, and the times of an earlier snooze would otherwise survive in the
      // cache.
      value = T{};
      decode(values, value);
    }
    version = service->version();  // after the read: a first read loads the value
  }
  // After a failure the cache may still hold an older value; this check keeps it from reaching the
  // caller.
  if (!ok) return 0;
  apply(value);
  return 1;
}

IMessengerDB* ClientMessengerDB() {
  kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData();
  return clientData ? clientData->GetMessengerDB() : nullptr;
}

}  // namespace

// ---- Do-not-disturb window cache ----

void DndWindowCache::AttachDatabase() { db_ = ClientMessengerDB(); }

// Memory is updated before the database is tried, so Load returns the new pair even when this
// answers 0 for want of a database.
int DndWindowCache::Save(const HourMinute& from, const HourMinute& to) {
  from_ = from;
  to_ = to;
  loaded_ = 1;
  if (!db_) return 0;
  return db_->SaveNotificationSettingPair(HourMinuteRow{from.hour, from.minute}, HourMinuteRow{to.hour, to.minute});
}

// Reads the database at most once successfully, then answers from memory. A failed load leaves
// loaded_ at 0, so the next call tries again, and the outputs are not touched.
int DndWindowCache::Load(HourMinute& from, HourMinute& to) {
  if (!loaded_) {
    if (!db_) return 0;
    HourMinuteRow f, t;
    if (!db_->LoadNotificationSettingPair(f, t)) return 0;
    from_ = {f.hour, f.minute};
    to_ = {t.hour, t.minute};
    loaded_ = 1;
  }
  from = from_;
  to = to_;
  return 1;
}

// ---- Item store ----

void NotifySettingItemStore::CreateSingleItemServices() {
  overall_ = std::make_unique<SingleItemPSSyncService<kSyncTypeOverallConfig>>();
  dnd_ = std::make_unique<SingleItemPSSyncService<kSyncTypeDnd>>();
  snooze_ = std::make_unique<SingleItemPSSyncService<kSyncTypeSnooze>>();
  inCall_ = std::make_unique<SingleItemPSSyncService<kSyncTypeInCall>>();
  window_ = std::make_unique<DndWindowCache>();
  dndNow_ = std::make_unique<SingleItemPSSyncService<kSyncTypeDndNow>>();
}

// The explicit resets destroy the members in the order they were created; leaving it to the
// compiler would destroy them in reverse.
NotifySettingItemStore::~NotifySettingItemStore() {
  overall_.reset();
  dnd_.reset();
  snooze_.reset();
  inCall_.reset();
  window_.reset();
  dndNow_.reset();
}

// Until this runs the window cache has no database: a pair saved earlier lives in memory only, and
// a load without such a pair answers 0.
void NotifySettingItemStore::Init(const NotificationSettingInitRecord& record) {
  if (window_) window_->AttachDatabase();
  Wire(overall_.get(), record.runner);
  Wire(dnd_.get(), record.runner);
  Wire(dndNow_.get(), record.runner);
  Wire(snooze_.get(), record.runner);
  Wire(inCall_.get(), record.runner);
}

// Appends borrowed pointers, which stay valid only while this store lives.
void NotifySettingItemStore::GetProcessors(std::vector<PSSyncableService*>& out) const {
  for (PSSyncableService* s : std::initializer_list<PSSyncableService*>{overall_.get(), dndNow_.get(), dnd_.get(),
                                                                        snooze_.get(), inCall_.get()})
    if (s) out.push_back(s);
}

int NotifySettingItemStore::SetOverallConfig(const NotifyOverallConfig& config) {
  // 0 is the unset default of each field, so a partly filled configuration is refused before
  // anything is written.
  if (!overall_ || config.action == 0 || config.type == 0 || config.timing == 0) return 0;
  PSValueMap values;
  EncodeOverallConfig(config, values);
  return WriteItem(overall_.get(), values);
}

int NotifySettingItemStore::GetOverallConfig(NotifyOverallConfig& out) {
  return CachedRead(overall_.get(), overallCache_.version, overallCache_.ok, overallCache_.value, DecodeOverallConfig,
                    [&out](const NotifyOverallConfig& v) { out = v; });
}

// The result speaks for the synced item alone. The window cache is saved even if that write
// failed, and also for a schedule that is off: the item then carries no times, while
// GetDndWindowPair can still return them.
int NotifySettingItemStore::SetDnd(const DndSchedule& schedule) {
  if (!dnd_) return 0;
  PSValueMap values;
  EncodeDndSchedule(schedule, values);
  const int result = WriteItem(dnd_.get(), values);
  if (window_) window_->Save(schedule.from, schedule.to);
  return result;
}

// Decoded on each call, without a version cache, so the conversion from UTC uses the offset in
// force at the time of the call. For a schedule that is off, only the off field of the output
// changes.
int NotifySettingItemStore::GetDnd(DndSchedule& out) {
  PSValueMap values;
  if (!ReadItem(dnd_.get(), values)) return 0;
  DecodeDndSchedule(values, out);
  return 1;
}

int NotifySettingItemStore::GetDndWindowPair(HourMinute& from, HourMinute& to) {
  return window_ ? window_->Load(from, to) : 0;
}

// A duration of 0 is accepted and ends a snooze, since it decodes as no snooze; negative durations
// are refused.
int NotifySettingItemStore::SetSnooze(const SnoozeSetting& snooze) {
  if (!snooze_ || snooze.duration < 0) return 0;
  PSValueMap values;
  EncodeSnooze(snooze, values);
  return WriteItem(snooze_.get(), values);
}

int NotifySettingItemStore::GetSnooze(SnoozeSetting& out) {
  // Without a snooze the caller's times stay.
  return CachedRead(snooze_.get(), snoozeCache_.version, snoozeCache_.ok, snoozeCache_.value, DecodeSnooze,
                    [&out](const SnoozeSetting& v) {
                      out.duration = v.duration;
                      if (v.duration == 0) return;
                      out.from = v.from;
                      out.to = v.to;
                    });
}

// Any nonzero value is stored as "true" and so reads back as 1. WriteItem handles a missing
// service.
int NotifySettingItemStore::SetInCallOption(int value) {
  PSValueMap values;
  EncodeInCallOption(value, values);
  return WriteItem(inCall_.get(), values);
}

int NotifySettingItemStore::GetInCallOption(int& out) {
  return CachedRead(
      inCall_.get(), inCallCache_.version, inCallCache_.ok, inCallCache_.value,
      [](const PSValueMap& values, int& v) { v = DecodeInCallOption(values); }, [&out](int v) { out = v; });
}

// A value other than on or off encodes to an empty map; an item without an action decodes as
// kDndNowUnset.
int NotifySettingItemStore::SetDndNow(int value) {
  PSValueMap values;
  EncodeDndNow(value, values);
  return WriteItem(dndNow_.get(), values);
}

int NotifySettingItemStore::GetDndNow(int& out) {
  return CachedRead(
      dndNow_.get(), dndNowCache_.version, dndNowCache_.ok, dndNowCache_.value,
      [](const PSValueMap& values, int& v) { v = DecodeDndNow(values); }, [&out](int v) { out = v; });
}

int NotifySettingItemStore::IsDndSynced() const { return IsSynced(dnd_.get()); }
int NotifySettingItemStore::IsSnoozeSynced() const { return IsSynced(snooze_.get()); }
int NotifySettingItemStore::IsDndNowSynced() const { return IsSynced(dndNow_.get()); }

// ---- Channel-settings store ----

void ChannelSettingStore::CreateChannelSettingsService() { service_ = std::make_unique<Service>(); }

ChannelSettingStore::~ChannelSettingStore() = default;

void ChannelSettingStore::Init(const NotificationSettingInitRecord& record) {
  if (!service_) return;
  service_->SetRequestRunner(record.runner);
  service_->AttachMessengerDatabase();
}

void ChannelSettingStore::GetProcessors(std::vector<PSSyncableService*>& out) const {
  if (service_) out.push_back(service_.get());
}

// Scans the service's current items and copies the first record whose "v" equals the channel's jid
// in UTF-8, compared exactly. A failed read looks the same as no match. The service is used
// unchecked, so callers must test it first.
bool ChannelSettingStore::FindStored(const Hux::CStringW& channel, SyncRecord& out) {
  SyncEntityList entities;
  std::vector<SyncRecord> records;
  if (!JoinRecords<kSyncTypeMucNotify>(service_->GetSyncItems(entities, kSyncTypeMucNotify), records)) return false;
  const std::string jid = Hux::Utf16ToUtf8(channel.view());
  for (const SyncRecord& record : records) {
    auto it = record.entryValues.find("v");
    if (it != record.entryValues.end() && it->second == jid) {
      out = record;
      return true;
    }
  }
  return false;
}

// Splits the settings into adds and updates by whether the channel is already stored. With three
// settings of which one is stored, two records are added and one updated. Lookups happen before
// anything is applied, so each setting is compared with the list as it was before the call.
int ChannelSettingStore::SetChannelSettings(const std::vector<ChannelNotifySetting>& settings) {
  if (!service_ || settings.empty()) return 0;
  std::vector<SyncRecord> adds, updates;
  for (const ChannelNotifySetting& setting : settings) {
    SyncRecord record;
    record.triple = GetPSKeyMucNotify();
    EncodeChannelSetting(setting, record);
    SyncRecord stored;
    if (FindStored(setting.channel, stored)) {
      // The update takes over the stored row id, which ties the new values to the existing row.
      record.rowId = stored.rowId;
      updates.push_back(std::move(record));
    } else {
      adds.push_back(std::move(record));
    }
  }
  SyncChangeList changes;
  changes.emplace_back(kSyncOpAdd, MakeSyncEntity<kSyncTypeMucNotify>(adds));
  changes.emplace_back(kSyncOpUpdate, MakeSyncEntity<kSyncTypeMucNotify>(updates));
  const int32_t applied = service_->ApplyLocalChanges(changes);
  service_->CommitNow();
  return applied == 1 ? 1 : 0;
}

int ChannelSettingStore::GetChannelSettings(std::vector<ChannelNotifySetting>& out) {
  if (!service_) return 0;
  SyncEntityList entities;
  service_->GetSyncItems(entities, kSyncTypeMucNotify);
  // Having nothing stored is a success; only entities that cannot be extracted give 0.
  if (entities.empty()) return 1;
  std::vector<SyncRecord> records;
  if (!JoinRecords<kSyncTypeMucNotify>(entities, records)) return 0;
  std::vector<ChannelNotifySetting> settings;
  settings.reserve(records.size());
  for (const SyncRecord& record : records) {
    ChannelNotifySetting setting;
    DecodeChannelSetting(record, setting);
    settings.push_back(std::move(setting));
  }
  out = std::move(settings);
  return 1;
}

// A setting whose stored mode text is unknown decodes to mode 0 and so appears in none of the
// three mode lists.
int ChannelSettingStore::AppendMode(int32_t mode, std::vector<ChannelNotifySetting>& out) {
  std::vector<ChannelNotifySetting> all;
  if (!GetChannelSettings(all)) return 0;
  for (ChannelNotifySetting& setting : all)
    if (setting.mode == mode) out.push_back(std::move(setting));
  return 1;
}

int ChannelSettingStore::GetAllMessagesChannels(std::vector<ChannelNotifySetting>& out) {
  return AppendMode(kChannelModeAll, out);
}
int ChannelSettingStore::GetMentionOnlyChannels(std::vector<ChannelNotifySetting>& out) {
  return AppendMode(kChannelModeMention, out);
}
int ChannelSettingStore::GetMutedChannels(std::vector<ChannelNotifySetting>& out) {
  return AppendMode(kChannelModeOff, out);
}

// A channel that is not listed gives 0 and a failed read -1. Mode 2 gives 1 << 2 = 4; a channel
// stored twice, with modes 1 and 3, gives 2 | 8 = 10.
int ChannelSettingStore::GetChannelModeBits(const Hux::CStringW& channel) {
  if (!service_) return -1;
  if (modesVersion_ != service_->version()) {
    std::vector<ChannelNotifySetting> all;
    modesOk_ = GetChannelSettings(all);
    // Cleared after a failed read too, so no modes of an older version remain.
    modes_.clear();
    // The mask keeps the shift count within the width of an int.
    for (const ChannelNotifySetting& s : all) modes_[std::u16string(s.channel.view())] |= 1 << (s.mode & 31);
    // Taken after the read, because reading can itself load items and move the version.
    modesVersion_ = service_->version();
  }
  if (!modesOk_) return -1;
  // The transparent hash lets the lookup use the view directly, without building a string.
  auto it = modes_.find(channel.view());
  return it == modes_.end() ? 0 : it->second;
}

// Matches by channel only; the mode passed in is ignored. Channels that are not stored are
// skipped, and the delete carries the stored records with their row ids.
int ChannelSettingStore::RemoveChannelSettings(const std::vector<ChannelNotifySetting>& settings) {
  if (!service_ || settings.empty()) return 0;
  std::vector<SyncRecord> found;
  for (const ChannelNotifySetting& setting : settings) {
    SyncRecord stored;
    if (FindStored(setting.channel, stored)) found.push_back(std::move(stored));
  }
  SyncChangeList changes;
  changes.emplace_back(kSyncOpDelete, MakeSyncEntity<kSyncTypeMucNotify>(found));
  const int32_t applied = service_->ApplyLocalChanges(changes);
  service_->CommitNow();
  return applied == 1 ? 1 : 0;
}

// With no matching channel the list is empty and RemoveChannelSettings answers 0, so 0 can also
// mean there was nothing to remove.
int ChannelSettingStore::RemoveGroupChannelSettings() {
  std::vector<ChannelNotifySetting> all;
  if (!GetChannelSettings(all)) return 0;
  std::vector<ChannelNotifySetting> groups;
  for (ChannelNotifySetting& setting : all)
    if (setting.channel.Find(u"@conference") >= 0) groups.push_back(std::move(setting));
  return RemoveChannelSettings(groups);
}

}  // namespace ns_im_notification
