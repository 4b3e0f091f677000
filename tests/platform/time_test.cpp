/*
 * Checks the time types: conversion to and from time_t and calendar fields, durations, the
 * server-corrected now, and formatting. Tests that read the current time install a fake clock
 * whose wall and monotonic parts move separately, and those that depend on local time set a zone
 * for their scope, so the results don't depend on the machine. A null time stands for both time_t
 * 0 and out-of-range calendar fields.
 */
#include "hux/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/testing/fake_clock.h"
#include "platform/testing/scoped_env.h"

namespace {

using Hux::CTime;
using Hux::Time;
using Hux::TimeDelta;

TEST(TimeTest, NullAndTimeTRoundTrip) {
  EXPECT_TRUE(Time().is_null());
  EXPECT_TRUE(Time::FromTimeT(0).is_null());
  EXPECT_EQ(Time().ToTimeT(), 0);
  // 1970 itself is not the null time.
  Time::Exploded epoch{1970, 1, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(Time::FromUTCExploded(epoch).is_null());
  // The values around zero show that only 0 itself is treated as null; -1 is an ordinary time.
  for (time_t t : {time_t(1), time_t(-1), time_t(1767603600), time_t(4102444800)}) {
    EXPECT_EQ(Time::FromTimeT(t).ToTimeT(), t);
  }
  EXPECT_EQ(Time::FromTimeT(1).ToInternalValue(), Time::kTimeTToMicrosecondsOffset + 1000000);
}

TEST(TimeTest, ToTimeTFloorsSubSecondTimesBefore1970) {
  // This is half a second before 1970. Cutting toward zero would give 0, the null value, so the
  // conversion has to round down to -1.
  Time t = Time::FromTimeT(-1) + TimeDelta::FromMilliseconds(500);
  EXPECT_EQ(t.ToTimeT(), -1);
}

TEST(TimeTest, NowReadsTheClockSource) {
  hux_test::ScopedFakeClock clock;
  clock.SetTimeT(1700000000);
  EXPECT_EQ(Time::Now().ToTimeT(), 1700000000);
  EXPECT_EQ(CTime::GetTickCount(), 1700000000);
  clock.AdvanceWall(TimeDelta::FromSeconds(-30));  // wall clock set back
  EXPECT_EQ(Time::Now().ToTimeT(), 1699999970);
  Hux::TimeTicks before = Hux::TimeTicks::Now();
  clock.AdvanceMonotonic(TimeDelta::FromMilliseconds(250));
  EXPECT_EQ((Hux::TimeTicks::Now() - before).InMilliseconds(), 250);
  EXPECT_EQ(Time::Now().ToTimeT(), 1699999970);  // monotonic moves alone
}

TEST(TimeTest, ServerAdjustedNowKeepsItsOffsetAsTheClockMoves) {
  hux_test::ScopedFakeClock clock;
  EXPECT_EQ(Time::MM_Now(), Time::Now());
  Time server = Time::Now() + TimeDelta::FromSeconds(90);
  Time::MM_InitWithServerTime(server);
  EXPECT_EQ(Time::MM_Now(), server);
  // The corrected now follows the monotonic clock and the plain one the wall clock, so the
  // difference stays at 90 seconds only because both move by the same five minutes.
  clock.Advance(TimeDelta::FromMinutes(5));
  EXPECT_EQ(Time::MM_Now() - Time::Now(), TimeDelta::FromSeconds(90));
  // A server behind us gives a negative offset.
  Time::MM_InitWithServerTime(Time::Now() - TimeDelta::FromSeconds(3));
  EXPECT_EQ((Time::MM_Now() - Time::Now()).InSeconds(), -3);
}

// The server's now goes on by the monotonic clock from the last correction: the device's wall clock set back or
// ahead moves it not at all, and a new correction starts it again from the server's word.
TEST(TimeTest, ServerAdjustedNowIgnoresStepsOfTheWallClock) {
  hux_test::ScopedFakeClock clock;
  const Time server = Time::Now() + TimeDelta::FromSeconds(7);
  Time::MM_InitWithServerTime(server);
  clock.AdvanceWall(TimeDelta::FromSeconds(-30));
  EXPECT_EQ(Time::MM_Now(), server);
  clock.AdvanceWall(TimeDelta::FromHours(1));
  EXPECT_EQ(Time::MM_Now(), server);
  clock.AdvanceMonotonic(TimeDelta::FromMilliseconds(1500));
  EXPECT_EQ(Time::MM_Now(), server + TimeDelta::FromMilliseconds(1500));
  // The 1.5 seconds that passed since the first correction must not be added again: elapsed time
  // counts from the latest correction.
  Time::MM_InitWithServerTime(server - TimeDelta::FromMinutes(1));
  EXPECT_EQ(Time::MM_Now(), server - TimeDelta::FromMinutes(1));
  // Without a correction it is the wall clock.
  Time::MM_ClearServerTime();
  EXPECT_EQ(Time::MM_Now(), Time::Now());
}

TEST(TimeTest, DeltaTruncatesTowardZero) {
  EXPECT_EQ(TimeDelta::FromMilliseconds(5900).InSeconds(), 5);
  EXPECT_EQ(TimeDelta::FromMilliseconds(6000).InSeconds(), 6);
  // Durations cut toward zero, giving -5 and not -6, unlike the conversion to time_t, which rounds
  // down.
  EXPECT_EQ(TimeDelta::FromMilliseconds(-5900).InSeconds(), -5);
  EXPECT_EQ(TimeDelta::FromSeconds(119).InMinutes(), 1);
  EXPECT_EQ(Hux::CSeconds::GetMinutes(119), 1);
  // This is the whole count of minutes, 1767603600 / 60, not the minute within the hour.
  EXPECT_EQ(Hux::CSeconds(1767603600).GetMinutes(), 29460060);
}

TEST(TimeTest, UtcExplodeAndBack) {
  // The third field is the day of the week. It is passed as 0 although the date is a Thursday, and
  // comes back as 4, so it is computed from the date and not copied from the input.
  Time::Exploded in{2024, 2, 0, 29, 23, 59, 58, 123};
  Time t = Time::FromUTCExploded(in);
  Time::Exploded out;
  t.UTCExplode(&out);
  EXPECT_EQ(out.year, 2024);
  EXPECT_EQ(out.month, 2);
  EXPECT_EQ(out.day_of_month, 29);
  EXPECT_EQ(out.day_of_week, 4);  // a Thursday
  EXPECT_EQ(out.hour, 23);
  EXPECT_EQ(out.minute, 59);
  EXPECT_EQ(out.second, 58);
  EXPECT_EQ(out.millisecond, 123);
  // Two seconds before 1 March 2024 in UTC; the 123 milliseconds are dropped.
  EXPECT_EQ(t.ToTimeT(), 1709251198);
}

TEST(TimeTest, ExplodedFieldsOutOfRangeGiveNull) {
  // Month 13 and hour 24 are each one past the last valid value. Such fields are refused, not
  // carried over into the next year or day.
  Time::Exploded bad_month{2024, 13, 0, 1, 0, 0, 0, 0};
  Time::Exploded bad_hour{2024, 1, 0, 1, 24, 0, 0, 0};
  EXPECT_TRUE(Time::FromUTCExploded(bad_month).is_null());
  EXPECT_TRUE(Time::FromLocalExploded(bad_hour).is_null());
}

// Local conversions in a zone with daylight saving time.
using hux_test::ScopedTimeZone;

TEST(TimeTest, LocalExplodedFollowsDaylightSaving) {
  // A POSIX rule, so the case needs no tzdata: UTC+1 in winter, UTC+2 in summer.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  Time::Exploded winter{2024, 1, 0, 15, 12, 0, 0, 0};
  Time::Exploded summer{2024, 7, 0, 15, 12, 0, 0, 0};
  Time::Exploded utc;
  // Noon local time is 11:00 UTC in winter and 10:00 in summer, so the offset must come from the
  // date being converted, not from the zone's offset today.
  Time::FromLocalExploded(winter).UTCExplode(&utc);
  EXPECT_EQ(utc.hour, 11);
  Time::FromLocalExploded(summer).UTCExplode(&utc);
  EXPECT_EQ(utc.hour, 10);
  Time::Exploded local;
  Time::FromUTCExploded(Time::Exploded{2024, 7, 0, 15, 10, 30, 0, 0}).LocalExplode(&local);
  EXPECT_EQ(local.hour, 12);
  EXPECT_EQ(local.minute, 30);
  struct tm parts {};
  // 22:00 UTC plus two hours crosses midnight, so the day has to move to the 16th along with the
  // hour.
  ASSERT_TRUE(CTime(Time::FromUTCExploded(Time::Exploded{2024, 7, 0, 15, 22, 0, 0, 0}).ToTimeT()).GetLocalTm(&parts));
  EXPECT_EQ(parts.tm_hour, 0);
  EXPECT_EQ(parts.tm_mday, 16);
}

TEST(TimeTest, CTimeFormatsLocalAndGmtAndCutsAtTheLimit) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  CTime t(1709251198);  // 2024-02-29 23:59:58 UTC
  EXPECT_EQ(t.FormatGmt(u"%Y%m%dT%H%M%SZ").str(), u"20240229T235958Z");
  // February is winter time, so one hour is added: 23:59:58 becomes 00:59:58 on the next day,
  // which is why the local date below is 1 March.
  EXPECT_EQ(t.Format(u"%H:%M:%S", 31).str(), u"00:59:58");
  EXPECT_EQ(t.Format("%Y-%m-%d", 31).str(), "2024-03-01");
  // The limit counts characters of the result. Text that is too long is cut to the first seven,
  // not dropped.
  EXPECT_EQ(t.FormatGmt(u"%Y-%m-%d %H:%M", 7).str(), u"2024-02");
  EXPECT_TRUE(t.Format(u"").IsEmpty());
}

}  // namespace
