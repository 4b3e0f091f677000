#pragma once
// The user's notification setting values and how each is written into, and read from, the string map of
// a private-store record. Times of day are local in memory and UTC on the server.

#include <cstdint>
#include <string>

#include "hux/cstring.h"
#include "hux/time.h"
#include "sync/ps_record.h"

namespace ns_im_notification {

using ns_kelu_syncer::PSValueMap;

enum NotifyAction : int32_t { kNotifyActionAllow = 1, kNotifyActionDeny = 2 };
enum NotifyType : int32_t {
  kNotifyTypeAny = 1,
  kNotifyTypeP2P = 2,
  kNotifyTypeHighlights = 3,
  kNotifyTypeP2POrHighlights = 4
};
enum NotifyTiming : int32_t { kNotifyTimingAlways = 1, kNotifyTimingDesktopOffline = 2 };
enum DndNowAction : int32_t { kDndNowUnset = 0, kDndNowOn = 1, kDndNowOff = 2 };
enum ChannelNotifyMode : int32_t { kChannelModeAll = 1, kChannelModeMention = 2, kChannelModeOff = 3 };

struct NotifyOverallConfig {
  int32_t action = 0;
  int32_t type = 0;
  int32_t timing = 0;
  bool operator==(const NotifyOverallConfig&) const = default;
};

struct HourMinute {
  int32_t hour = 0;
  int32_t minute = 0;
  bool operator==(const HourMinute&) const = default;
};

struct DndSchedule {
  int32_t off = 1;  // 0 when a schedule is set
  HourMinute from;  // local time of day
  HourMinute to;
};

struct SnoozeSetting {
  int64_t duration = 0;  // minutes; 0 is no snooze
  Hux::Time from;
  Hux::Time to;
};

struct ChannelNotifySetting {
  Hux::CStringW channel;  // the channel's jid
  int32_t mode = 0;
  bool operator==(const ChannelNotifySetting&) const = default;
};

std::string EncodeChannelMode(int32_t mode);
int32_t DecodeChannelMode(const std::string& text);
std::string EncodeNotifyAction(int32_t action);
int32_t DecodeNotifyAction(const std::string& text);
std::string EncodeNotifyType(int32_t type);
int32_t DecodeNotifyType(const std::string& text);
std::string EncodeNotifyTiming(int32_t timing);
int32_t DecodeNotifyTiming(const std::string& text);
std::string EncodeOnOff(int32_t value);
int32_t DecodeOnOff(const std::string& text);
std::string EncodeBoolText(int32_t value);
// 1 for every text but exactly "false".
int32_t IsNotFalseText(const std::string& text);

// "%d:%d", no leading zeros.
std::string FormatHourMinute(int32_t hour, int32_t minute);
// "H:M" with both parts decimal and a valid time of day; any other text (no colon, a part that is not a
// number, 25:99, -1:x) gives {0, 0}, so a damaged stored time never reaches the calendar.
HourMinute ParseHourMinute(const std::string& text);
// Both use today's date, so the offset of today applies.
HourMinute LocalToUtcHourMinute(int32_t hour, int32_t minute);
HourMinute UtcToLocalHourMinute(int32_t hour, int32_t minute);
Hux::Time TodayAtLocalHourMinute(int32_t hour, int32_t minute);
// The same on the local date of `day`.
Hux::Time LocalDayAt(Hux::Time day, int32_t hour, int32_t minute);
// The stored snooze seconds and back.
int64_t SnoozeTimeToStored(int64_t secondsSince1970);
int64_t SnoozeTimeFromStored(int64_t storedSeconds);

bool IsLegacyOverallConfig(const PSValueMap& values);
NotifyOverallConfig ParseLegacyOverallConfig(const std::string& action);

void EncodeOverallConfig(const NotifyOverallConfig& config, PSValueMap& values);
void DecodeOverallConfig(const PSValueMap& values, NotifyOverallConfig& config);
void EncodeDndSchedule(const DndSchedule& schedule, PSValueMap& values);
void DecodeDndSchedule(const PSValueMap& values, DndSchedule& schedule);
// Start is now, end now plus the duration; the record's own times are not used.
void EncodeSnooze(const SnoozeSetting& snooze, PSValueMap& values);
void DecodeSnooze(const PSValueMap& values, SnoozeSetting& snooze);
void EncodeInCallOption(int32_t value, PSValueMap& values);
int32_t DecodeInCallOption(const PSValueMap& values);
void EncodeDndNow(int32_t value, PSValueMap& values);
int32_t DecodeDndNow(const PSValueMap& values);
void EncodeChannelSetting(const ChannelNotifySetting& setting, ns_kelu_syncer::SyncRecord& record);
void DecodeChannelSetting(const ns_kelu_syncer::SyncRecord& record, ChannelNotifySetting& setting);

}  // namespace ns_im_notification
