/*
 * Converts notification settings between the codes and local times used in memory and the texts
 * held in a record's value map. Small tables pair codes with texts and serve both directions; on
 * reading, unknown text falls back to a default instead of failing. Encoders only add keys and
 * never clear the map, so callers start with an empty one. The time conversions depend on the
 * current clock and time zone, so the same stored text can decode differently on another day.
 */
#include "sync/notify_setting_values.h"

#include <cstdio>

#include "hux/number.h"
#include "hux/string_convert.h"

namespace ns_im_notification {

namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

// These texts are the stored form: changing one makes existing records decode to the fallback.
constexpr CodeText kChannelModes[] = {
    {kChannelModeAll, "all"}, {kChannelModeMention, "mention"}, {kChannelModeOff, "off"}};
constexpr CodeText kActions[] = {{kNotifyActionAllow, "allow"}, {kNotifyActionDeny, "deny"}};
constexpr CodeText kTypes[] = {{kNotifyTypeAny, "any"},
                               {kNotifyTypeP2P, "p2p"},
                               {kNotifyTypeHighlights, "highlights"},
                               {kNotifyTypeP2POrHighlights, "p2p_or_highlights"}};
constexpr CodeText kTimings[] = {{kNotifyTimingAlways, "always"}, {kNotifyTimingDesktopOffline, "desktop_offline"}};
constexpr CodeText kOnOff[] = {{kDndNowOn, "on"}, {kDndNowOff, "off"}};

// A code outside the table gives an empty string, as channel mode 0 does.
template <size_t N>
std::string Encode(const CodeText (&table)[N], int32_t code) {
  for (const CodeText& e : table)
    if (e.code == code) return e.text;
  return std::string();
}

// The comparison is exact and case-sensitive; missing and unknown texts both end in the fallback.
template <size_t N>
int32_t Decode(const CodeText (&table)[N], const std::string& text, int32_t otherwise) {
  for (const CodeText& e : table)
    if (text == e.text) return e.code;
  return otherwise;
}

// A missing key and an empty value look the same to callers.
std::string ValueOf(const PSValueMap& values, const char* key) {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

// Missing or unparsable numbers become 0, so a damaged duration reads as no snooze.
int64_t Int64Of(const PSValueMap& values, const char* key) {
  int64_t v = 0;
  if (!Hux::StringToInt64(ValueOf(values, key).c_str(), &v)) return 0;
  return v;
}

// Seconds and milliseconds are cleared so that the result falls on a whole minute.
Hux::Time::Exploded TodayWith(const Hux::Time::Exploded& today, int32_t hour, int32_t minute) {
  Hux::Time::Exploded e = today;
  e.hour = hour;
  e.minute = minute;
  e.second = 0;
  e.millisecond = 0;
  return e;
}

}  // namespace

std::string EncodeChannelMode(int32_t mode) { return Encode(kChannelModes, mode); }
// The fallback 0 is none of the three channel modes, unlike the overall settings below, which fall
// back to allow, any and always.
int32_t DecodeChannelMode(const std::string& text) { return Decode(kChannelModes, text, 0); }
std::string EncodeNotifyAction(int32_t action) { return Encode(kActions, action); }
int32_t DecodeNotifyAction(const std::string& text) { return Decode(kActions, text, kNotifyActionAllow); }
std::string EncodeNotifyType(int32_t type) { return Encode(kTypes, type); }
int32_t DecodeNotifyType(const std::string& text) { return Decode(kTypes, text, kNotifyTypeAny); }
std::string EncodeNotifyTiming(int32_t timing) { return Encode(kTimings, timing); }
int32_t DecodeNotifyTiming(const std::string& text) { return Decode(kTimings, text, kNotifyTimingAlways); }
std::string EncodeOnOff(int32_t value) { return Encode(kOnOff, value); }
int32_t DecodeOnOff(const std::string& text) { return Decode(kOnOff, text, kDndNowUnset); }
std::string EncodeBoolText(int32_t value) { return value ? "true" : "false"; }
int32_t IsNotFalseText(const std::string& text) { return text == "false" ? 0 : 1; }

// The buffer holds the longest case: two 11-character negative numbers, the colon and the
// terminator take 24 bytes.
std::string FormatHourMinute(int32_t hour, int32_t minute) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d", hour, minute);
  return text;
}

// A rejected text cannot be told from a stored midnight, since both give {0, 0}.
HourMinute ParseHourMinute(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return {};
  int32_t hour = 0;
  int32_t minute = 0;
  if (!Hux::StringToInt(text.substr(0, colon).c_str(), &hour) ||
      !Hux::StringToInt(text.substr(colon + 1).c_str(), &minute))
    return {};
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return {};
  return {hour, minute};
}

// The date is dropped, so the result may belong to the neighbouring day: two hours ahead of UTC,
// 1:30 becomes 23:30. A failed conversion gives {0, 0}.
HourMinute LocalToUtcHourMinute(int32_t hour, int32_t minute) {
  Hux::Time::Exploded today;
  Hux::Time::Now().LocalExplode(&today);
  const Hux::Time t = Hux::Time::FromLocalExploded(TodayWith(today, hour, minute));
  if (t.is_null()) return {};
  Hux::Time::Exploded utc;
  t.UTCExplode(&utc);
  return {utc.hour, utc.minute};
}

// Starts from today's UTC date, which can differ from the local one; only the time of day is
// returned. Two hours ahead of UTC, 23:30 becomes 1:30.
HourMinute UtcToLocalHourMinute(int32_t hour, int32_t minute) {
  Hux::Time::Exploded today;
  Hux::Time::Now().UTCExplode(&today);
  const Hux::Time t = Hux::Time::FromUTCExploded(TodayWith(today, hour, minute));
  if (t.is_null()) return {};
  struct tm local {};
  if (!Hux::CTime(t.ToTimeT()).GetLocalTm(&local)) return {};
  return {local.tm_hour, local.tm_min};
}

Hux::Time TodayAtLocalHourMinute(int32_t hour, int32_t minute) { return LocalDayAt(Hux::Time::Now(), hour, minute); }

// The date is taken in local time, so shortly after local midnight the new day already counts,
// even if UTC is still on the previous one.
Hux::Time LocalDayAt(Hux::Time day, int32_t hour, int32_t minute) {
  Hux::Time::Exploded date;
  day.LocalExplode(&date);
  return Hux::Time::FromLocalExploded(TodayWith(date, hour, minute));
}

// In a zone two hours ahead of UTC, 1000000 is 13:46:40 in UTC; read as local time that is 7200
// seconds earlier, so 992800 is stored. If a conversion fails, the input is returned unshifted.
int64_t SnoozeTimeToStored(int64_t secondsSince1970) {
  // The UTC fields read as local time: the stored seconds are shifted by the zone's offset.
  struct tm gmt {};
  if (!Hux::CTime(secondsSince1970).GetGmtTm(&gmt)) return secondsSince1970;
  Hux::Time::Exploded e;
  // struct tm counts years from 1900 and months from 0, while Exploded takes the calendar numbers.
  e.year = gmt.tm_year + 1900;
  e.month = gmt.tm_mon + 1;
  e.day_of_month = gmt.tm_mday;
  e.hour = gmt.tm_hour;
  e.minute = gmt.tm_min;
  e.second = gmt.tm_sec;
  const Hux::Time t = Hux::Time::FromLocalExploded(e);
  return t.is_null() ? secondsSince1970 : static_cast<int64_t>(t.ToTimeT());
}

// With a two-hour offset, 992800 shifts to 985600; adding the difference of 7200 gives 1000000
// again.
int64_t SnoozeTimeFromStored(int64_t storedSeconds) {
  // The inverse of the shift above, found from the shift itself (twice, for a change of offset between).
  int64_t t = storedSeconds + (storedSeconds - SnoozeTimeToStored(storedSeconds));
  // This adds 0 when the offset is the same at both moments; otherwise it replaces the first
  // offset with the one in force at t.
  t += storedSeconds - SnoozeTimeToStored(t);
  return t;
}

// The older form holds an action alone, or one of two actions the current table lacks. So "deny"
// by itself is legacy, but "deny" with a type or a timing is not.
bool IsLegacyOverallConfig(const PSValueMap& values) {
  if (values.empty()) return false;
  const std::string action = ValueOf(values, "action");
  if (action.empty()) return false;
  if (action == "idle" || action == "instantly") return true;
  return ValueOf(values, "timing").empty() && ValueOf(values, "type").empty();
}

// "idle" maps to a timing, not to an action of its own. An unknown action gives the all-zero
// configuration, which SetOverallConfig would refuse.
NotifyOverallConfig ParseLegacyOverallConfig(const std::string& action) {
  if (action == "deny") return {kNotifyActionDeny, kNotifyTypeAny, kNotifyTimingAlways};
  if (action == "idle") return {kNotifyActionAllow, kNotifyTypeAny, kNotifyTimingDesktopOffline};
  if (action == "instantly" || action == "allow") return {kNotifyActionAllow, kNotifyTypeAny, kNotifyTimingAlways};
  return {};
}

// Writing type and timing beside the action is what keeps a new record from being taken for a
// legacy one.
void EncodeOverallConfig(const NotifyOverallConfig& config, PSValueMap& values) {
  values["action"] = EncodeNotifyAction(config.action);
  values["type"] = EncodeNotifyType(config.type);
  values["timing"] = EncodeNotifyTiming(config.timing);
}

void DecodeOverallConfig(const PSValueMap& values, NotifyOverallConfig& config) {
  if (IsLegacyOverallConfig(values)) {
    config = ParseLegacyOverallConfig(ValueOf(values, "action"));
    return;
  }
  config.action = DecodeNotifyAction(ValueOf(values, "action"));
  config.type = DecodeNotifyType(ValueOf(values, "type"));
  config.timing = DecodeNotifyTiming(ValueOf(values, "timing"));
}

// A schedule that is off adds no keys, and DecodeDndSchedule reads the absence of both times as
// off.
void EncodeDndSchedule(const DndSchedule& schedule, PSValueMap& values) {
  if (schedule.off != 0) return;
  const HourMinute from = LocalToUtcHourMinute(schedule.from.hour, schedule.from.minute);
  const HourMinute to = LocalToUtcHourMinute(schedule.to.hour, schedule.to.minute);
  values["from"] = FormatHourMinute(from.hour, from.minute);
  values["to"] = FormatHourMinute(to.hour, to.minute);
}

void DecodeDndSchedule(const PSValueMap& values, DndSchedule& schedule) {
  const std::string from = ValueOf(values, "from");
  const std::string to = ValueOf(values, "to");
  // Only the absence of both times means off. If one is missing, it parses as 0:0 UTC and is then
  // converted, giving 2:00 local two hours ahead of UTC.
  if (from.empty() && to.empty()) {
    schedule.off = 1;
    return;
  }
  schedule.off = 0;
  const HourMinute f = ParseHourMinute(from);
  const HourMinute t = ParseHourMinute(to);
  schedule.from = UtcToLocalHourMinute(f.hour, f.minute);
  schedule.to = UtcToLocalHourMinute(t.hour, t.minute);
}

// Both times derive from a single reading of the clock, so a duration of 30 puts the end 1800
// seconds after the start.
void EncodeSnooze(const SnoozeSetting& snooze, PSValueMap& values) {
  const Hux::Time start = Hux::Time::Now();
  const Hux::Time end = start + Hux::TimeDelta::FromMinutes(snooze.duration);
  values["duration"] = Hux::Int64ToString(snooze.duration).c_str();
  values["snooze_from"] = Hux::Int64ToString(SnoozeTimeToStored(start.ToTimeT())).c_str();
  values["snooze_to"] = Hux::Int64ToString(SnoozeTimeToStored(end.ToTimeT())).c_str();
}

void DecodeSnooze(const PSValueMap& values, SnoozeSetting& snooze) {
  snooze.duration = Int64Of(values, "duration");
  // The caller's times stay as they were when there is no snooze.
  if (snooze.duration == 0) return;
  snooze.from = Hux::Time::FromTimeT(static_cast<time_t>(SnoozeTimeFromStored(Int64Of(values, "snooze_from"))));
  snooze.to = Hux::Time::FromTimeT(static_cast<time_t>(SnoozeTimeFromStored(Int64Of(values, "snooze_to"))));
}

void EncodeInCallOption(int32_t value, PSValueMap& values) { values["action"] = EncodeBoolText(value); }
// A missing action counts as 1, so the option is on unless "false" was stored.
int32_t DecodeInCallOption(const PSValueMap& values) { return IsNotFalseText(ValueOf(values, "action")); }

void EncodeDndNow(int32_t value, PSValueMap& values) {
  if (value == kDndNowOn || value == kDndNowOff) values["action"] = EncodeOnOff(value);
}
int32_t DecodeDndNow(const PSValueMap& values) { return DecodeOnOff(ValueOf(values, "action")); }

// FindStored compares "v" with the same UTF-8 conversion, so the two must stay alike or stored
// channels are no longer found. The key triple and row id are left to the caller.
void EncodeChannelSetting(const ChannelNotifySetting& setting, ns_kelu_syncer::SyncRecord& record) {
  record.entryValues["v"] = Hux::Utf16ToUtf8(setting.channel.view());
  record.entryValues["type"] = EncodeChannelMode(setting.mode);
}

void DecodeChannelSetting(const ns_kelu_syncer::SyncRecord& record, ChannelNotifySetting& setting) {
  setting.channel = Hux::FromUtf8(ValueOf(record.entryValues, "v"));
  setting.mode = DecodeChannelMode(ValueOf(record.entryValues, "type"));
}

}  // namespace ns_im_notification
