/*
 * Follows daily metrics from counting to storage: a single cache with counters, a time window and
 * an identity, the list that sorts, merges and trims caches, and the formatter and parser that
 * turn them into a JSON document and back. The clock is faked because adding to a cache moves the
 * end of its window to the present. Ownership hangs on the current flag: the list deletes caches
 * with flag 0, while a cache with flag 1 stays with its creator. A refused write leaves the
 * document as it was, and a refused read adds nothing to the list.
 */
#include "maintenance/metrics_cache.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_clock.h"
#include "hux/string_convert.h"
#include "maintenance/metrics_cache_formatter.h"
#include "maintenance/metrics_cache_list.h"
#include "maintenance/metrics_cache_parser.h"

namespace {

using Hux::Time;
using Hux::TimeDelta;

// The year is fixed at 2026, and months and days count from 1, so Utc(3, 1, 8, 0) is 1 March,
// 08:00 UTC.
Time Utc(int month, int day, int hour, int minute, int second = 0) {
  Time::Exploded e;
  e.year = 2026;
  e.month = month;
  e.day_of_month = day;
  e.hour = hour;
  e.minute = minute;
  e.second = second;
  return Time::FromUTCExploded(e);
}

// A list-owned cache with a window, an identity and one login per cache.
MetricsCache* Day(Time start, Time end, const char16_t* jid = u"a@x", const char16_t* os = u"win") {
  // Flag 0 hands the object to the list it is appended to, so callers never delete it. The window
  // is set after the counters, because each add would move the end to the present.
  auto* c = new MetricsCache;
  c->SetCurrentFlag(0);
  c->AddLogin(1);
  c->AddCallSent(2);
  c->SetStartTime(start);
  c->SetEndTime(end);
  c->SetJid(jid);
  c->SetOsInfo(os);
  return c;
}

TEST(MetricsCacheTest, DayIsOverFrom1440WholeMinutes) {
  hux_test::ScopedFakeClock clock;
  MetricsCache c;
  Time start = Utc(3, 1, 8, 0);
  // Only whole minutes count: 1440 * 60 - 1 seconds is 1439 whole minutes and not yet a day. An
  // end before the start is never a full day, however far apart they are.
  struct {
    TimeDelta length;
    bool over;
  } cases[] = {{TimeDelta::FromMinutes(1440), true},
               {TimeDelta::FromSeconds(1440 * 60 - 1), false},
               {TimeDelta::FromDays(3), true},
               {-TimeDelta::FromDays(3), false}};
  for (const auto& k : cases) {
    c.SetStartTime(start);
    c.SetEndTime(start + k.length);
    EXPECT_EQ(c.IsDayOver(), k.over) << k.length.InSeconds();
  }
}

TEST(MetricsCacheTest, AddsMoveTheEndAndResetKeepsIdentity) {
  hux_test::ScopedFakeClock clock;
  MetricsCache c;
  c.SetJid(u"a@x");
  clock.Advance(TimeDelta::FromMinutes(5));
  c.Add(MetricsCounter::kE2eImRcvd, 7);
  c.AddCallRcvd(1);
  EXPECT_EQ(c.Get(MetricsCounter::kE2eImRcvd), 7u);
  EXPECT_EQ(c.Get(MetricsCounter::kCallRcvd), 1u);
  // The start stays at construction time and each add pulls the end to now, hence five minutes.
  EXPECT_EQ(c.GetEndTime() - c.GetStartTime(), TimeDelta::FromMinutes(5));
  clock.Advance(TimeDelta::FromMinutes(5));
  // Zeroes the counters and starts a new window at the present moment, but keeps the account and
  // the flag.
  c.Reset();
  EXPECT_EQ(c.Get(MetricsCounter::kE2eImRcvd), 0u);
  EXPECT_EQ(c.GetStartTime(), Time::Now());
  EXPECT_EQ(c.GetJid(), u"a@x");
  EXPECT_EQ(c.GetCurrentFlag(), 1);
}

TEST(MetricsCacheTest, DayChangeIsTheUtcCalendarDay) {
  hux_test::ScopedFakeClock clock;
  clock.SetNow(Utc(3, 1, 23, 59));
  MetricsCache c;
  EXPECT_FALSE(c.HasDayChangedUtc());
  // One minute is enough here, since the date changes from 1 to 2 March; the length of the window
  // plays no part.
  clock.Advance(TimeDelta::FromMinutes(1));
  EXPECT_TRUE(c.HasDayChangedUtc());
}

TEST(MetricsCacheListTest, DaySpanRunsFromEarliestStartToLatestCachesEnd) {
  hux_test::ScopedFakeClock clock;
  MetricsCacheList one;
  one.Append(Day(Utc(3, 1, 0, 0), Utc(3, 2, 0, 0)));
  EXPECT_TRUE(one.IsDayOver());

  MetricsCacheList two;
  // The later-starting cache ends only 23 h after the first start, although the first ends later.
  two.Append(Day(Utc(3, 1, 10, 0), Utc(3, 1, 11, 0)));
  // The span starts at 00:00, the earliest start, and ends at 11:00, the end of the cache that
  // starts last. That is 11 h, although this cache itself runs for two days.
  two.Append(Day(Utc(3, 1, 0, 0), Utc(3, 3, 0, 0)));
  EXPECT_FALSE(two.IsDayOver());
  // This cache now starts last and ends at midnight, which makes the span exactly 24 h.
  two.Append(Day(Utc(3, 1, 12, 0), Utc(3, 2, 0, 0)));
  EXPECT_TRUE(two.IsDayOver());
  EXPECT_FALSE(MetricsCacheList().IsDayOver());
}

TEST(MetricsCacheListTest, MergesPerAccountPlatformAndUtcDay) {
  hux_test::ScopedFakeClock clock;
  clock.SetNow(Utc(3, 5, 12, 0));
  MetricsCacheList list;
  list.Append(Day(Utc(3, 1, 9, 0), Utc(3, 1, 10, 0)));
  list.Append(Day(Utc(3, 1, 11, 0), Utc(3, 1, 23, 59)));
  // The window crosses midnight and is merged into 2 March, so the day of the end decides, not the
  // day of the start.
  list.Append(Day(Utc(3, 1, 23, 59), Utc(3, 2, 0, 1)));  // two minutes later, the next UTC day
  list.Append(Day(Utc(3, 1, 9, 30), Utc(3, 1, 12, 0), u"a@x", u"mac"));
  list.Append(Day(Utc(3, 1, 8, 0), Utc(3, 1, 9, 0), u"b@x"));
  MetricsCache live;  // flag 1: merged in, never deleted by the list
  live.SetStartTime(Utc(3, 2, 1, 0));
  live.SetEndTime(Utc(3, 2, 2, 0));
  live.SetJid(u"a@x");
  live.SetOsInfo(u"win");
  live.AddLogout(1);
  // Set again because AddLogout has just moved the end to the clock's 5 March.
  live.SetEndTime(Utc(3, 2, 2, 0));
  list.Append(&live);

  ASSERT_EQ(list.Merge(), 1);
  // Six caches become four: two merge into a@x win day 1, and the midnight cache merges with the
  // live one into day 2.
  ASSERT_EQ(list.Count(), 4);
  // Sorted by start: b@x, a@x win day 1, a@x mac, a@x win day 2.
  EXPECT_EQ(list.At(0)->GetJid(), u"b@x");
  const MetricsCache* day1 = list.At(1);
  EXPECT_EQ(day1->GetOsInfo(), u"win");
  EXPECT_EQ(day1->GetStartTime(), Utc(3, 1, 9, 0));
  EXPECT_EQ(day1->GetEndTime(), Utc(3, 1, 23, 59));
  // Counters are summed: two caches with 1 login and 2 sent calls each give 2 and 4.
  EXPECT_EQ(day1->GetLogin(), 2u);
  EXPECT_EQ(day1->Get(MetricsCounter::kCallSent), 4u);
  EXPECT_EQ(list.At(2)->GetOsInfo(), u"mac");
  const MetricsCache* day2 = list.At(3);
  EXPECT_EQ(day2->GetStartTime(), Utc(3, 1, 23, 59));
  EXPECT_EQ(day2->GetEndTime(), Utc(3, 2, 2, 0));
  EXPECT_EQ(day2->GetLogin(), 1u);
  EXPECT_EQ(day2->GetLogout(), 1u);
  // The merged entries all belong to the list, the one holding the live counts too; the live cache
  // keeps its own counters.
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.At(i)->GetCurrentFlag(), 0);
  EXPECT_EQ(live.GetLogout(), 1u);
}

TEST(MetricsCacheListTest, CacheEndingAfterNowLeavesNoEmptyDay) {
  hux_test::ScopedFakeClock clock;
  clock.SetNow(Utc(3, 1, 12, 0));
  MetricsCacheList list;
  list.Append(Day(Utc(3, 2, 9, 0), Utc(3, 2, 10, 0)));
  ASSERT_EQ(list.Merge(), 1);
  // The window lies a day ahead of the clock, and still the merge yields this one entry without a
  // blank one beside it.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.At(0)->GetJid(), u"a@x");
}

TEST(MetricsCacheListTest, TrimKeepsTheNewestAndSparesTheLiveCache) {
  hux_test::ScopedFakeClock clock;
  MetricsCacheList list;
  MetricsCache live;
  live.SetStartTime(Utc(1, 1, 0, 0));
  list.Append(&live);
  // With the live cache this makes 103 entries, and the live one starts earliest.
  for (int i = 0; i < 102; ++i) list.Append(Day(Utc(2, 1, 0, 0) + TimeDelta::FromHours(i), Utc(6, 1, 0, 0)));
  list.SortByStart();
  EXPECT_EQ(list.Trim(103), 0);
  // Three entries must go: the live cache and the ones starting at 00:00 and 01:00, so 02:00 comes
  // first. The live cache only leaves the list; it is a local object and must not be deleted.
  EXPECT_EQ(list.Trim(100), 1);
  ASSERT_EQ(list.Count(), 100);
  EXPECT_EQ(list.At(0)->GetStartTime(), Utc(2, 1, 2, 0));
  EXPECT_EQ(list.Trim(100), 0);
  live.AddLogin(1);  // still alive (ASan would object otherwise)
}

// ---- The stored document ----

constexpr char16_t kOneZeroEntry[] =
    u"{\"datas\":[{\"call_rcvd\":0,\"call_sent\":0,\"e2e_im_rcvd\":0,\"e2e_im_sent\":0,\"emoji_rcvd\":0,"
    u"\"emoji_sent\":0,\"file_rcvd\":0,\"file_sent\":0,\"group_im_rcvd\":0,\"group_im_sent\":0,\"im_rcvd\":0,"
    u"\"im_sent\":0,\"img_rcvd\":0,\"img_sent\":0,\"jid\":\"a@x\",\"login\":0,\"logout\":0,\"os_info\":\"win\","
    u"\"time_end\":1772355600,\"time_start\":1772355600,\"video_rcvd\":0,\"video_sent\":0,\"voice_rcvd\":0,"
    u"\"voice_sent\":0}]}\n";

TEST(MetricsDocumentTest, WritesTheDocumentByteExact) {
  hux_test::ScopedFakeClock clock;
  clock.SetNow(Utc(3, 1, 9, 0));  // 1772355600
  MetricsCache c;
  // The account passed to Format is written, not the one held by the cache.
  c.SetJid(u"ignored@x");
  Hux::CStringW doc;
  ASSERT_EQ(MetricsCacheFormatter(&c).Format(doc, u"a@x", u"win"), 1);
  // A fresh cache has start and end at the same moment, so both times are equal. The comparison
  // also fixes the key order and the final newline.
  EXPECT_EQ(doc, kOneZeroEntry);
}

TEST(MetricsDocumentTest, NeverWritesADocumentPastTheReadLimit) {
  hux_test::ScopedFakeClock clock;
  MetricsCache c;
  MetricsCacheFormatter f(&c);
  // One day whose system text fills the document nearly to the limit: a second day would pass it.
  const Hux::CStringW big(u'o', static_cast<int>(Json2MetricsCacheParser::kMaxDocumentBytes) - 1000);
  Hux::CStringW doc;
  ASSERT_EQ(f.Format(doc, u"a@x", big), 1);
  const Hux::CStringW before = doc;
  EXPECT_EQ(f.Format(doc, u"a@x", big), 0);
  EXPECT_EQ(doc, before);
  MetricsCacheList list;
  // A document just under the limit must still be readable, or the stored day would be lost.
  EXPECT_EQ(Json2MetricsCacheParser().ParseList(doc, list), 1);
  EXPECT_EQ(list.Count(), 1);
}

TEST(MetricsDocumentTest, AppendsOnlyToTheSameAccount) {
  hux_test::ScopedFakeClock clock;
  MetricsCache c;
  MetricsCacheFormatter f(&c);
  Hux::CStringW doc;
  ASSERT_EQ(f.Format(doc, u"Ann@X", u"win"), 1);
  ASSERT_EQ(f.Format(doc, u"ann@x", u"win"), 1);  // letter case does not make another account
  ASSERT_EQ(f.Format(doc, u"ANN@x", u"win"), 1);
  Hux::CStringW before = doc;
  EXPECT_EQ(f.Format(doc, u"bob@x", u"win"), 0);
  EXPECT_EQ(doc, before);
  MetricsCacheList list;
  EXPECT_EQ(Json2MetricsCacheParser().ParseList(doc, list), 1);
  // Appending keeps three separate entries; nothing is merged at this stage.
  EXPECT_EQ(list.Count(), 3);
  // Text that cannot be parsed is refused and left as it is, not overwritten with a new document.
  Hux::CStringW bad = u"{\"datas\":[";
  EXPECT_EQ(f.Format(bad, u"a@x", u"win"), 0);
  EXPECT_EQ(bad, u"{\"datas\":[");
  EXPECT_EQ(MetricsCacheFormatter(nullptr).Format(doc, u"a@x", u"win"), 0);
}

TEST(MetricsDocumentTest, RoundTripKeepsLargeCountersTimesAndNonAsciiJids) {
  hux_test::ScopedFakeClock clock;
  MetricsCache c;
  // Needs more than 32 bits: a counter cut to 32 bits would come back as 5.
  c.Add(MetricsCounter::kVoiceRcvd, (1ull << 32) + 5);
  c.Add(MetricsCounter::kGroupImSent, 3);
  // The times follow the adds, which would otherwise move the end again.
  c.SetStartTime(Utc(3, 1, 9, 0));
  c.SetEndTime(Utc(3, 1, 17, 30));
  Hux::CStringW doc;
  ASSERT_EQ(MetricsCacheFormatter(&c).Format(doc, u"j\u00f6rg@x\u4e2d", u"win"), 1);
  for (char16_t ch : doc.str()) EXPECT_LT(ch, 0x80) << "written as ASCII";

  MetricsCacheList list;
  ASSERT_EQ(Json2MetricsCacheParser().ParseList(doc, list), 1);
  ASSERT_EQ(list.Count(), 1);
  const MetricsCache* back = list.At(0);
  EXPECT_EQ(back->GetJid(), u"j\u00f6rg@x\u4e2d");
  EXPECT_EQ(back->GetOsInfo(), u"win");
  EXPECT_EQ(back->Get(MetricsCounter::kVoiceRcvd), (1ull << 32) + 5);
  EXPECT_EQ(back->Get(MetricsCounter::kGroupImSent), 3u);
  EXPECT_EQ(back->GetStartTime(), Utc(3, 1, 9, 0));
  EXPECT_EQ(back->GetEndTime(), Utc(3, 1, 17, 30));
  // Flag 0 makes the list the owner of what the parser created.
  EXPECT_EQ(back->GetCurrentFlag(), 0);

  MetricsCache live;
  live.Add(MetricsCounter::kVoiceRcvd, 1);
  // ParseOne adds to an existing cache: 1 plus 2^32 + 5 gives 2^32 + 6. It also takes over the
  // stored end but leaves the flag at 1.
  ASSERT_EQ(Json2MetricsCacheParser().ParseOne(doc, &live), 1);
  EXPECT_EQ(live.Get(MetricsCounter::kVoiceRcvd), (1ull << 32) + 6) << "added, not replaced";
  EXPECT_EQ(live.GetEndTime(), Utc(3, 1, 17, 30));
  EXPECT_EQ(live.GetCurrentFlag(), 1);
}

TEST(MetricsDocumentTest, ReaderRefusesWhatFormatNeverWrites) {
  hux_test::ScopedFakeClock clock;
  Json2MetricsCacheParser p;
  // Expected results for ParseList and ParseOne. Empty text is valid for both, an empty array only
  // for the list, since ParseOne needs an entry, and an entry may omit its fields. Wrong types,
  // negative counters, times out of range and trailing text are refused by both.
  struct {
    const char16_t* doc;
    int list;
    int one;
  } cases[] = {
      {u"", 1, 1},
      {u"{\"datas\":[]}", 1, 0},
      {u"{\"datas\":[{}]}", 1, 1},
      {u"{\"datas\":{}}", 0, 0},
      {u"[1]", 0, 0},
      {u"{\"datas\":[7]}", 0, 0},
      {u"{\"datas\":[{\"jid\":5}]}", 0, 0},
      {u"{\"datas\":[{\"im_sent\":-1}]}", 0, 0},
      {u"{\"datas\":[{\"im_sent\":\"3\"}]}", 0, 0},
      {u"{\"datas\":[{\"time_end\":9000000000000000000}]}", 0, 0},
      {u"{\"datas\":[{\"jid\":\"a\"}]} x", 0, 0},
  };
  for (const auto& k : cases) {
    MetricsCacheList list;
    EXPECT_EQ(p.ParseList(k.doc, list), k.list) << Hux::ToUtf8String(k.doc);
    if (!k.list) {
      // A refused document must not leave a partly filled list.
      EXPECT_EQ(list.Count(), 0);
    }
    MetricsCache one;
    EXPECT_EQ(p.ParseOne(k.doc, &one), k.one) << Hux::ToUtf8String(k.doc);
  }
  EXPECT_EQ(p.ParseOne(u"{\"datas\":[{}]}", nullptr), 0);
}

}  // namespace
