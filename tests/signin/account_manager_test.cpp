/*
 * Drives a CKeluAccountManager through delayed amendments, random codes and Google token expiry.
 * Draws are scripted with ScopedRandom and time comes from the fixture's clock_, so the tests can
 * expect exact seconds and digits. A delay is started by StartRandomDelay, read back by
 * GetDelayedSeconds, handed out by TakeDueDelayed once its time has come, or dropped by
 * ClearProfileCache.
 */
#include "signin/account_manager.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/testing/scoped_random.h"
#include "signin_fixture.h"

namespace {

class AccountManagerTest : public SigninStoresTest {
 protected:
  static DelayedAmendment Delay(int32_t min, int32_t max, std::vector<const char16_t*> names = {}) {
    DelayedAmendment d;
    d.minDelaySeconds = min;
    d.maxDelaySeconds = max;
    for (const char16_t* n : names) d.items.push_back({0, n, u""});
    return d;
  }

  CKeluAccountManager manager_;
};

TEST_F(AccountManagerTest, RandomDelayRanges) {
  struct Case {
    int32_t min, max;
    int draw;
    uint32_t delay;
  } cases[] = {
      {10, 10, 0, 10},
      {10, 10, 19, 29},
      {10, 10, 20, 10},
      {30, 90, 0, 30},
      {30, 90, 59, 89},
      {30, 90, 60, 30},
      {90, 30, 7, 97},
      {0, 0, RAND_MAX, static_cast<uint32_t>(RAND_MAX % 20)},
      // Extremes: no overflow, the bound difference is taken wide.
      {INT32_MIN, INT32_MAX, RAND_MAX, 0},
      {INT32_MAX, INT32_MAX, 19, static_cast<uint32_t>(INT32_MAX) + 19u},
      {INT32_MAX - 1, INT32_MAX, RAND_MAX, static_cast<uint32_t>(INT32_MAX - 1)},
      {0, INT32_MAX, RAND_MAX, static_cast<uint32_t>(RAND_MAX % INT32_MAX)},
      {INT32_MIN, INT32_MIN, 5, 0},
      // A delay below zero is due at once.
      {-100, -10, 3, 0},
  };
  for (const Case& c : cases) {
    hux_test::ScopedRandom random({c.draw});
    // Each case needs a new manager, because a second start while a delay is pending returns 0 and
    // keeps the first delay.
    CKeluAccountManager m;
    EXPECT_EQ(m.StartRandomDelay(Delay(c.min, c.max)), c.delay) << c.min << ".." << c.max << " draw " << c.draw;
    EXPECT_EQ(m.GetDelayedSeconds(), c.delay);
  }
}

TEST_F(AccountManagerTest, DelayCollectsItemsAndIsTakenWhenDue) {
  hux_test::ScopedRandom random({5});
  EXPECT_EQ(manager_.StartRandomDelay(Delay(10, 10, {u"a"})), 15u);
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(3));
  // With a delay pending, a further start only adds its items. The range stays at 10 and the delay
  // at 15 seconds.
  EXPECT_EQ(manager_.StartRandomDelay(Delay(100, 200, {u"b", u"c"})), 0u);
  EXPECT_EQ(manager_.GetDelayedAmendment().minDelaySeconds, 10);
  EXPECT_EQ(manager_.GetDelayedSeconds(), 15u);

  std::vector<AmendmentItem> items;
  // The clock has moved three seconds since the first start, and the due time counts from that
  // first start, not from the second.
  const Hux::Time start = clock_.Now() - Hux::TimeDelta::FromSeconds(3);
  // One millisecond short of 15 seconds is still too early; exactly 15 seconds is due.
  EXPECT_EQ(manager_.TakeDueDelayed(items, start + Hux::TimeDelta::FromMilliseconds(14999)), 0);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(manager_.TakeDueDelayed(items, start + Hux::TimeDelta::FromSeconds(15)), 1);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, u"a");
  EXPECT_EQ(items[2].name, u"c");
  EXPECT_EQ(manager_.GetDelayedSeconds(), 0u);
  EXPECT_TRUE(manager_.GetDelayedAmendment().items.empty());
  EXPECT_EQ(manager_.TakeDueDelayed(items, start + Hux::TimeDelta::FromSeconds(100)), 0);

  // A new delay starts afresh; a clock set back makes it due at once.
  EXPECT_EQ(manager_.StartRandomDelay(Delay(60, 60, {u"d"})), 65u);
  items.clear();
  EXPECT_EQ(manager_.TakeDueDelayed(items, clock_.Now() - Hux::TimeDelta::FromSeconds(1)), 1);
  ASSERT_EQ(items.size(), 1u);
}

// The delay is 2147483647 + 19 = 2147483666 seconds, which fits uint32_t but would turn negative
// in int32_t and so look due at once.
TEST_F(AccountManagerTest, HugeDelayNeverWrapsToDue) {
  hux_test::ScopedRandom random({19});
  EXPECT_EQ(manager_.StartRandomDelay(Delay(INT32_MAX, INT32_MAX)), static_cast<uint32_t>(INT32_MAX) + 19u);
  std::vector<AmendmentItem> items;
  EXPECT_EQ(manager_.TakeDueDelayed(items, clock_.Now() + Hux::TimeDelta::FromSeconds(INT32_MAX)), 0);
  EXPECT_EQ(manager_.TakeDueDelayed(items, clock_.Now() + Hux::TimeDelta::FromSeconds(int64_t{INT32_MAX} + 19)), 1);
}

TEST_F(AccountManagerTest, ClearProfileCacheDropsDelay) {
  hux_test::ScopedRandom random({0});
  manager_.StartRandomDelay(Delay(10, 20, {u"a"}));
  manager_.ClearProfileCache();
  std::vector<AmendmentItem> items;
  EXPECT_EQ(manager_.TakeDueDelayed(items, clock_.Now() + Hux::TimeDelta::FromDays(1)), 0);
  // A return of 10 rather than 0 shows that no delay was pending any more.
  EXPECT_EQ(manager_.StartRandomDelay(Delay(10, 20)), 10u);
}

// The code is the draw modulo 99999, padded to six digits: 99998 gives 099998 and 99999 wraps to
// 000000. The first digit is therefore 0 each time.
TEST_F(AccountManagerTest, RandomCodeAlwaysSixWithLeadingZero) {
  hux_test::ScopedRandom random({0, 7, 99998, 99999, 12345, RAND_MAX});
  const char16_t* expected[] = {u"000000", u"000007", u"099998", u"000000", u"012345"};
  for (const char16_t* e : expected) {
    Hux::CStringW code;
    EXPECT_EQ(manager_.MakeRandomCode(code), 1);
    EXPECT_EQ(code, e);
  }
  // The code is appended to what the string already holds: one character plus six gives seven.
  Hux::CStringW appended = u"x";
  manager_.MakeRandomCode(appended);
  EXPECT_EQ(appended.GetLength(), 7);
  EXPECT_EQ(appended.Left(2), u"x0");
}

TEST_F(AccountManagerTest, GoogleTokenExpiry) {
  // A lifetime of zero or less falls back to 3300 seconds, while a positive one, even 1, is used
  // as given.
  for (int32_t lifetime : {0, -5}) {
    manager_.SetGoogleAccessToken(u"g", lifetime);
    EXPECT_EQ(manager_.GetGoogleTokenExpiry(), clock_.Now() + Hux::TimeDelta::FromSeconds(3300));
  }
  manager_.SetGoogleAccessToken(u"g", 1);
  EXPECT_EQ(manager_.GetGoogleTokenExpiry(), clock_.Now() + Hux::TimeDelta::FromSeconds(1));
  EXPECT_EQ(manager_.GetCalendarLinkString(), u"g");
}

}  // namespace
