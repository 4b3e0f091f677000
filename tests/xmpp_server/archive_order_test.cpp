// Messages the archive stamps in one whole second keep the archive's order in their times: forward results (and
// live and offline copies, timed as results of their second) count up after the one before and after what an
// earlier run stored, a backward page counts down below the message it pages back from, and a read position
// shared by another host puts what follows the read message after the read.

#include "qvx_xmpp/archive_order.h"

#include <gtest/gtest.h>

namespace {

using qvx_xmpp::ArchiveOrder;

constexpr int64_t kSecond = 1700000000000;  // a whole-second stamp

TEST(ArchiveOrderTest, ForwardResultsOfOneSecondCountUpAndAnotherSecondStartsAtItsStamp) {
  ArchiveOrder order;
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 1);
  // Another conversation counts on its own.
  EXPECT_EQ(order.NextForward("carol@localhost", "c1", kSecond), kSecond);
  EXPECT_EQ(order.NextForward("bob@localhost", "a3", kSecond + 1000), kSecond + 1000);
  // A message already timed keeps its time; an old one from the catch-up's margin keeps its stamp.
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 1);
  EXPECT_EQ(order.NextForward("bob@localhost", "old", kSecond - 5000), kSecond - 5000);
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 1), "a2");
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 2), "");
}

TEST(ArchiveOrderTest, BackwardPagesOfOneSecondCountDownBelowThePageTheyFollow) {
  ArchiveOrder order;
  // The newest page (oldest first, as the archive sends it), then the page before it, all in one second.
  const std::vector<int64_t> newest = order.BackwardPage("bob@localhost", "", {{"h5", kSecond}, {"h6", kSecond}});
  EXPECT_EQ(newest, (std::vector<int64_t>{kSecond + 998, kSecond + 999}));
  const std::vector<int64_t> older = order.BackwardPage("bob@localhost", "h5", {{"h3", kSecond}, {"h4", kSecond}});
  EXPECT_EQ(older, (std::vector<int64_t>{kSecond + 996, kSecond + 997}));
  // A page reaching into an earlier second starts that second at its top again.
  const std::vector<int64_t> earlier =
      order.BackwardPage("bob@localhost", "h3", {{"h1", kSecond - 1000}, {"h2", kSecond}});
  EXPECT_EQ(earlier, (std::vector<int64_t>{kSecond - 1, kSecond + 995}));
  // Never at the time of a message handed on before: a read position there would name either.
  ArchiveOrder taken;
  taken.Remember("bob@localhost", "other-clock", kSecond + 999);
  EXPECT_EQ(taken.BackwardPage("bob@localhost", "", {{"h1", kSecond}, {"h2", kSecond}}),
            (std::vector<int64_t>{kSecond + 997, kSecond + 998}));
  EXPECT_EQ(taken.IdAt("bob@localhost", kSecond + 999), "other-clock");
}

TEST(ArchiveOrderTest, AMessageReceivedLiveKeepsItsTimeWhenItsArchiveCopyComes) {
  ArchiveOrder order;
  order.Remember("bob@localhost", "live", kSecond + 300);
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 300), "live");
  EXPECT_EQ(order.BackwardPage("bob@localhost", "", {{"before", kSecond}, {"live", kSecond}}),
            (std::vector<int64_t>{kSecond + 299, kSecond + 300}));
  // Received later in the same second: after it.
  EXPECT_EQ(order.NextForward("bob@localhost", "next", kSecond), kSecond + 301);
}

TEST(ArchiveOrderTest, WhatFollowsTheReadMessageInTheArchiveComesAfterTheReadPosition) {
  struct Case {
    const char* name;
    int64_t positionMs;  // the time the reading host gave the read message
    int64_t third;       // the time of the message archived after it
  };
  const Case cases[] = {
      {"read within the second", kSecond + 600, kSecond + 601},
      {"read in the next second", kSecond + 1002, kSecond + 1003},
      // Another host's clock far off is not taken: the archive order still holds. The slack is 60 s.
      {"a clock far off", kSecond + 120000, kSecond + 2},
      {"just within the slack", kSecond + 59999, kSecond + 60000},
      {"just past the slack", kSecond + 60000, kSecond + 2},
  };
  for (const Case& c : cases) {
    ArchiveOrder order;
    order.SetReadPosition("bob@localhost", "two", c.positionMs);
    EXPECT_EQ(order.NextForward("bob@localhost", "one", kSecond), kSecond) << c.name;
    const int64_t two = order.NextForward("bob@localhost", "two", kSecond);
    const int64_t third = order.NextForward("bob@localhost", "three", kSecond);
    EXPECT_EQ(third, c.third) << c.name;
    EXPECT_LT(two, third) << c.name;
    if (c.positionMs - kSecond < 60000) {
      EXPECT_GT(third, c.positionMs) << c.name;
    }
  }
}

TEST(ArchiveOrderTest, RemembersABoundedNumberOfMessagesPerConversation) {
  ArchiveOrder order;
  for (size_t i = 0; i <= ArchiveOrder::kRememberedPerPeer; ++i) {
    order.Remember("bob@localhost", "m" + std::to_string(i), kSecond + static_cast<int64_t>(i));
  }
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond), "");
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 1), "m1");
}

}  // namespace

namespace {

// A live message of a later second between two result pages moved the floor on, and the next result of the
// first second was timed at its stamp: the time of the result before it.
TEST(ArchiveOrderTest, ALiveMessageOfALaterSecondBetweenPagesLeavesTheNextResultAfterThePrevious) {
  ArchiveOrder order;
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond);
  order.Remember("bob@localhost", "live", kSecond + 65535);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 1);
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond), "a1") << "the read position of a1 still names a1";
  // A live message timed exactly at the stamp, then one of a later second: the result goes past it.
  ArchiveOrder other;
  other.Remember("carol@localhost", "early", kSecond);
  other.Remember("carol@localhost", "later", kSecond + 5000);
  EXPECT_EQ(other.NextForward("carol@localhost", "c1", kSecond), kSecond + 1);
  EXPECT_EQ(other.IdAt("carol@localhost", kSecond), "early");
}

}  // namespace

namespace {

// A read position moved the first result past its stamp, then a message of a later second came: the next result of
// the first second was timed at its stamp, before the result it follows in the archive.
TEST(ArchiveOrderTest, AResultComesAfterThePreviousOneAlsoPastAReadPositionAndALaterSecond) {
  ArchiveOrder order;
  order.SetReadPosition("bob@localhost", "a1", kSecond + 30000);
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond + 30000);
  order.Remember("bob@localhost", "other-clock", kSecond + 45000);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 30001);
}

// The catch-up's results and live messages interleave: a live message of the next second came between two results of
// one second, the first of them after a stored message of that second.
TEST(ArchiveOrderTest, AResultComesAfterEverythingTimedInItsSecondAlsoWithALiveMessageOfTheNextBetween) {
  ArchiveOrder order;
  order.Follow("bob@localhost", "stored", kSecond + 4);
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond + 5);
  EXPECT_EQ(order.NextForward("bob@localhost", "live", kSecond + 1000), kSecond + 1000);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 6);
}

// The offline store brought the later texts of a second; one the archive took before them was lost on the way to a
// killed host and comes with the catch-up's page, before them: it goes below the first of them.
TEST(ArchiveOrderTest, ANewResultOfAForwardPageGoesBelowAMessageHandedOnBeforeThatFollowsIt) {
  ArchiveOrder order;
  order.Follow("bob@localhost", "n104", kSecond - 500);
  EXPECT_EQ(order.NextForward("bob@localhost", "n106", kSecond), kSecond);
  EXPECT_EQ(order.NextForward("bob@localhost", "n107", kSecond), kSecond + 1);
  const std::vector<ArchiveOrder::ForwardItem> page = {{"bob@localhost", "n105", kSecond},
                                                       {"carol@localhost", "c1", kSecond},
                                                       {"bob@localhost", "n106", kSecond},
                                                       {"bob@localhost", "n107", kSecond},
                                                       {"bob@localhost", "n108", kSecond}};
  EXPECT_EQ(order.ForwardPage(page), (std::vector<int64_t>{kSecond - 1, kSecond, kSecond, kSecond + 1, kSecond + 3}));
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond - 1), "n105");
}

// After a restart the order knows nothing of what was stored: the stored chat's newest message is followed.
TEST(ArchiveOrderTest, WhatTheArchiveTookAfterAStoredMessageInItsSecondComesAfterIt) {
  ArchiveOrder order;
  order.Follow("bob@localhost", "stored", kSecond + 7);
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 7), "stored");
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond + 8);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond + 1000), kSecond + 1000);
  // An older stored message moves nothing; another chat is not followed.
  order.Follow("bob@localhost", "", kSecond);
  EXPECT_EQ(order.NextForward("bob@localhost", "a3", kSecond + 1000), kSecond + 1001);
  EXPECT_EQ(order.NextForward("carol@localhost", "c1", kSecond), kSecond);
}

}  // namespace
