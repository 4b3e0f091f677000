/*
 * Checks the conversion of notification settings to and from the string maps in which they are
 * kept and sent. Each test encodes a value into a map, or decodes a hand-written map, and compares
 * the outcome with literals, so a changed spelling or default shows up here. Decoders write into
 * the caller's object and may leave fields alone, which is why one object is sometimes reused
 * between calls. The schedule and snooze tests shift between local time and UTC, so they fix both
 * the clock and the zone first.
 */
#include "sync/notify_setting_values.h"

#include <gtest/gtest.h>
#include <time.h>

#include "platform/testing/fake_clock.h"
#include "platform/testing/scoped_env.h"

namespace {

using namespace ns_im_notification;

// A zone for the scope; the test main runs in UTC.
class ScopedZone {
 public:
  // The C library caches the zone, so changing TZ has no dependable effect until tzset runs. env_
  // is initialised before this body, so tzset already sees the new value.
  explicit ScopedZone(const char* tz) : env_("TZ", tz) { tzset(); }
  ~ScopedZone() {
    // This body runs before env_ is destroyed, while TZ still names the test's zone. Setting UTC
    // first makes tzset cache UTC for the tests that follow.
    setenv("TZ", "UTC", 1);
    tzset();
  }

 private:
  hux_test::ScopedEnv env_;
};

TEST(NotifySettingValuesTest, ParseHourMinuteTakesOnlyATimeOfDay) {
  struct Case {
    const char* text;
    HourMinute expected;
  };
  // One bad part discards the whole time: "7:x" gives 0:0, not 7:0. Leading zeros are accepted on
  // reading.
  const Case cases[] = {
      {"7:5", {7, 5}},   {"23:59", {23, 59}}, {"0:0", {0, 0}},   {"14", {0, 0}},  // no colon
      {"25:99", {0, 0}}, {"-1:x", {0, 0}},    {"7:x", {0, 0}},   {":", {0, 0}},
      {"", {0, 0}},      {"1:2:3", {0, 0}},   {"24:00", {0, 0}}, {"08:05", {8, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHourMinute(c.text), c.expected) << c.text;
  // Formatting does not pad, so five past seven is "7:5".
  EXPECT_EQ(FormatHourMinute(7, 5), "7:5");
}

TEST(NotifySettingValuesTest, DndScheduleIsStoredInUtc) {
  hux_test::ScopedFakeClock clock;
  ScopedZone zone("UTC-8");  // POSIX: eight hours ahead of UTC
  DndSchedule schedule;
  schedule.off = 0;
  schedule.from = {22, 0};
  schedule.to = {7, 30};
  PSValueMap values;
  EncodeDndSchedule(schedule, values);
  // 22:00 less eight hours is 14:00. 7:30 less eight hours falls on the previous day at 23:30, and
  // only the time of day is kept.
  EXPECT_EQ(values, (PSValueMap{{"from", "14:0"}, {"to", "23:30"}}));

  DndSchedule back;
  DecodeDndSchedule(values, back);
  EXPECT_EQ(back.off, 0);
  EXPECT_EQ(back.from, (HourMinute{22, 0}));
  EXPECT_EQ(back.to, (HourMinute{7, 30}));

  // "to" missing: the end is 0:00 UTC in local time.
  DecodeDndSchedule({{"from", "14:0"}}, back);
  EXPECT_EQ(back.to, (HourMinute{8, 0}));
  // No schedule: nothing written, and an empty map reads as none with the times untouched.
  schedule.off = 1;
  PSValueMap none;
  EncodeDndSchedule(schedule, none);
  EXPECT_TRUE(none.empty());
  DecodeDndSchedule(none, back);
  EXPECT_EQ(back.off, 1);
  // The 8:00 is left over from the decode before, so this check depends on reusing the same
  // object.
  EXPECT_EQ(back.to, (HourMinute{8, 0}));
  // A damaged stored time reads as midnight UTC rather than a calendar error.
  DecodeDndSchedule({{"from", "25:99"}, {"to", "-1:x"}}, back);
  EXPECT_EQ(back.off, 0);
  EXPECT_EQ(back.from, (HourMinute{8, 0}));
}

TEST(NotifySettingValuesTest, OverallConfigReadsNewAndLegacyForms) {
  struct Case {
    PSValueMap values;
    NotifyOverallConfig expected;
  };
  // The triples are action, type and timing. "instantly" is read as a legacy word even beside a
  // type: "p2p" would give type 2, as in the third row, but the result is 1.
  const Case cases[] = {
      {{{"action", "idle"}}, {1, 1, 2}},
      {{{"action", "deny"}}, {2, 1, 1}},
      {{{"action", "deny"}, {"type", "p2p"}}, {2, 2, 1}},
      {{{"action", "whatever"}, {"type", "highlights"}}, {1, 3, 1}},  // not legacy: unknown action is allow
      {{{"action", "whatever"}}, {0, 0, 0}},                          // legacy with unknown action
      {{{"action", "instantly"}, {"type", "p2p"}}, {1, 1, 1}},
      {{}, {1, 1, 1}},
      {{{"action", "allow"}, {"type", "p2p_or_highlights"}, {"timing", "desktop_offline"}}, {1, 4, 2}},
  };
  for (const Case& c : cases) {
    NotifyOverallConfig config;
    DecodeOverallConfig(c.values, config);
    EXPECT_EQ(config, c.expected) << (c.values.empty() ? "" : c.values.begin()->second);
  }
  PSValueMap written;
  EncodeOverallConfig({2, 4, 2}, written);
  EXPECT_EQ(written, (PSValueMap{{"action", "deny"}, {"timing", "desktop_offline"}, {"type", "p2p_or_highlights"}}));
}

TEST(NotifySettingValuesTest, SmallValuesAndChannelModes) {
  EXPECT_EQ(DecodeInCallOption({}), 1);
  EXPECT_EQ(DecodeInCallOption({{"action", "false"}}), 0);
  PSValueMap inCall;
  EncodeInCallOption(0, inCall);
  EXPECT_EQ(inCall.at("action"), "false");

  PSValueMap now;
  EncodeDndNow(0, now);
  EXPECT_TRUE(now.empty());
  EXPECT_EQ(DecodeDndNow(now), 0);
  EncodeDndNow(2, now);
  EXPECT_EQ(DecodeDndNow(now), 2);

  ns_kelu_syncer::SyncRecord record;
  EncodeChannelSetting({u"r@conference.x", kChannelModeMention}, record);
  EXPECT_EQ(record.entryValues, (PSValueMap{{"type", "mention"}, {"v", "r@conference.x"}}));
  // Encoding writes the mode word in lower case; the capitalised form reads as mode 0, while the
  // channel is still decoded.
  record.entryValues["type"] = "All";
  ChannelNotifySetting setting;
  DecodeChannelSetting(record, setting);
  EXPECT_EQ(setting.channel, u"r@conference.x");
  EXPECT_EQ(setting.mode, 0);
}

TEST(NotifySettingValuesTest, SnoozeTimesSurviveTheStoredShift) {
  hux_test::ScopedFakeClock clock;
  ScopedZone zone("UTC-8");
  PSValueMap values;
  EncodeSnooze({30, {}, {}}, values);
  const time_t now = clock.Now().ToTimeT();
  // The stored seconds are the UTC fields read as local time: eight hours earlier here.
  EXPECT_EQ(values.at("snooze_from"), std::to_string(now - 8 * 3600));
  SnoozeSetting back;
  DecodeSnooze(values, back);
  EXPECT_EQ(back.duration, 30);
  EXPECT_EQ(back.from.ToTimeT(), now);
  EXPECT_EQ(back.to.ToTimeT(), now + 30 * 60);

  PSValueMap zero;
  EncodeSnooze({0, {}, {}}, zero);
  EXPECT_EQ(zero.at("duration"), "0");
  EXPECT_EQ(zero.at("snooze_from"), zero.at("snooze_to"));
  SnoozeSetting kept;
  kept.from = clock.Now();
  DecodeSnooze(zero, kept);
  EXPECT_EQ(kept.duration, 0);
  EXPECT_EQ(kept.from, clock.Now());  // untouched with duration 0
}

}  // namespace
