// Messages the archive stamps in one whole second keep the archive's order in their times: forward results (and
// live and offline copies, timed as results of their second) count up after the one before and after what an
// earlier run stored, a backward page counts down below the message it pages back from, and a read position
// shared by another host puts what follows the read message after the read.

#include "qvx_xmpp/archive_order.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using qvx_xmpp::ArchiveOrder;

constexpr int64_t kSecond = 1700000000000;  // a whole-second stamp
constexpr int64_t kStep = ArchiveOrder::kStepMs;

// Steps apart, from a step into the second: a message the archive took before or between them that comes later
// (lost on the way) still fits in.
TEST(ArchiveOrderTest, ForwardResultsOfOneSecondCountUpInStepsAndAnotherSecondStartsAtItsStamp) {
  ArchiveOrder order;
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond + kStep);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 2 * kStep);
  // Another conversation counts on its own.
  EXPECT_EQ(order.NextForward("carol@localhost", "c1", kSecond), kSecond + kStep);
  EXPECT_EQ(order.NextForward("bob@localhost", "a3", kSecond + 1000), kSecond + 1000 + kStep);
  // A message already timed keeps its time; an old one from the catch-up's margin is timed in its own second.
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 2 * kStep);
  EXPECT_EQ(order.NextForward("bob@localhost", "old", kSecond - 5000), kSecond - 5000 + kStep);
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 2 * kStep), "a2");
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 2 * kStep + 1), "");
  // Past the room of its second the count-up goes on by 1 ms, still after the one before.
  ArchiveOrder full;
  int64_t last = 0;
  for (int i = 0; i < 1000 / kStep + 2; ++i) last = full.NextForward("bob@localhost", "f" + std::to_string(i), kSecond);
  EXPECT_EQ(last, kSecond + (1000 / kStep) * kStep + 2);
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
  EXPECT_EQ(order.NextForward("bob@localhost", "next", kSecond), kSecond + 300 + kStep);
}

// The room's copy of a text the account sent is timed where the text is listed, when the room's order comes below
// that: what the room took after it follows it, and no time goes back.
TEST(ArchiveOrderTest, TheRoomsCopyOfASentTextKeepsItsListedTimeAndWhatFollowsComesAfter) {
  const std::string room = "team@conference.localhost";
  ArchiveOrder order;
  EXPECT_EQ(order.NextForward(room, "r1", kSecond), kSecond + kStep);
  EXPECT_EQ(order.NextSent(room, "own", kSecond, kSecond + 437), kSecond + 437);
  EXPECT_EQ(order.NextForward(room, "r2", kSecond), kSecond + 437 + kStep);
  // Listed below the room's order: the order's time. Timed before (the catch-up's copy): that time.
  EXPECT_EQ(order.NextSent(room, "own2", kSecond, kSecond + 5), kSecond + 437 + 2 * kStep);
  EXPECT_EQ(order.NextSent(room, "r1", kSecond, kSecond + 900), kSecond + kStep);
  EXPECT_EQ(order.NextForward(room, "own", kSecond), kSecond + 437);
  EXPECT_EQ(order.IdAt(room, kSecond + 437), "own");
}

TEST(ArchiveOrderTest, WhatFollowsTheReadMessageInTheArchiveComesAfterTheReadPosition) {
  struct Case {
    const char* name;
    int64_t positionMs;  // the time the reading host gave the read message
    int64_t third;       // the time of the message archived after it
  };
  const Case cases[] = {
      {"read within the second", kSecond + 600, kSecond + 600 + kStep},
      // Past its second's room the count-up goes on by 1 ms.
      {"read in the next second", kSecond + 1002, kSecond + 1003},
      // Another host's clock far off is not taken: the archive order still holds. The slack is 60 s.
      {"a clock far off", kSecond + 120000, kSecond + 3 * kStep},
      {"just within the slack", kSecond + 59999, kSecond + 60000},
      {"just past the slack", kSecond + 60000, kSecond + 3 * kStep},
  };
  for (const Case& c : cases) {
    ArchiveOrder order;
    order.SetReadPosition("bob@localhost", "two", c.positionMs);
    EXPECT_EQ(order.NextForward("bob@localhost", "one", kSecond), kSecond + kStep) << c.name;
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
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond + kStep);
  order.Remember("bob@localhost", "live", kSecond + 65535);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 2 * kStep);
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + kStep), "a1") << "the read position of a1 still names a1";
  // A live message timed exactly at the stamp, then one of a later second: the result goes past it.
  ArchiveOrder other;
  other.Remember("carol@localhost", "early", kSecond + kStep);
  other.Remember("carol@localhost", "later", kSecond + 5000);
  EXPECT_EQ(other.NextForward("carol@localhost", "c1", kSecond), kSecond + 2 * kStep);
  EXPECT_EQ(other.IdAt("carol@localhost", kSecond + kStep), "early");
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
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond + 4 + kStep);
  EXPECT_EQ(order.NextForward("bob@localhost", "live", kSecond + 1000), kSecond + 1000 + kStep);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 4 + 2 * kStep);
}

// The offline store brought the later texts of a second; those the archive took before them were lost on the way to a
// killed host and come with the catch-up's page, before them: they go between the stored message before them and the
// first of those, in the archive's order. The count-up leaves room for them also within one second.
TEST(ArchiveOrderTest, NewResultsOfAForwardPageGoBetweenTheMessagesHandedOnAroundThem) {
  struct Case {
    const char* name;
    int64_t storedMs;                  // n104, stored by the run before
    std::vector<const char*> offline;  // handed on at the login, before the catch-up
    std::vector<const char*> page;     // the catch-up's page, all stamped kSecond
    std::vector<int64_t> times;
  };
  const Case cases[] = {
      {"one lost within the second",
       kSecond + kStep,
       {"n106", "n107"},
       {"n104", "n105", "n106", "n107", "n108"},
       {kSecond + kStep, kSecond + 3 * kStep / 2, kSecond + 2 * kStep, kSecond + 3 * kStep, kSecond + 5 * kStep}},
      {"three lost together share the room",
       kSecond + kStep,
       {"n108"},
       {"n105", "n106", "n107", "n108"},
       {kSecond + 5 * kStep / 4, kSecond + 3 * kStep / 2, kSecond + 7 * kStep / 4, kSecond + 2 * kStep}},
      // The first the host saw of its second leaves the room below it in that second.
      {"the first of its second",
       kSecond - 500,
       {"n106", "n107"},
       {"n105", "n106", "n107", "n108"},
       {kSecond + kStep / 2 - 1, kSecond + kStep, kSecond + 2 * kStep, kSecond + 4 * kStep}},
  };
  for (const Case& c : cases) {
    ArchiveOrder order;
    order.Follow("bob@localhost", "n104", c.storedMs);
    for (const char* id : c.offline) order.NextForward("bob@localhost", id, kSecond);
    std::vector<ArchiveOrder::ForwardItem> page;
    for (const char* id : c.page) {
      page.push_back({"bob@localhost", id, kSecond});
      // Another conversation between them in the page changes nothing.
      page.push_back({"carol@localhost", std::string("c") + id, kSecond});
    }
    const std::vector<int64_t> times = order.ForwardPage(page);
    std::vector<int64_t> bobs;
    for (size_t i = 0; i < times.size(); i += 2) bobs.push_back(times[i]);
    EXPECT_EQ(bobs, c.times) << c.name;
    for (size_t i = 0; i < c.page.size(); ++i) EXPECT_EQ(order.IdAt("bob@localhost", bobs[i]), c.page[i]) << c.name;
  }
}

// The texts lost on the way come at the end of one catch-up page, the offline store's copy of the next text of their
// second only with the next page (or a later catch-up): they still go below it.
TEST(ArchiveOrderTest, NewResultsGoBelowAMessageHandedOnBeforeThatANextPageBrings) {
  ArchiveOrder order;
  order.Follow("bob@localhost", "n104", kSecond + kStep);
  EXPECT_EQ(order.NextForward("bob@localhost", "n107", kSecond), kSecond + 2 * kStep);
  // The page ends with another conversation's message: the next goes on after that one.
  const std::vector<int64_t> first = order.ForwardPage(
      {{"bob@localhost", "n104", kSecond}, {"bob@localhost", "n105", kSecond}, {"carol@localhost", "c1", kSecond}});
  EXPECT_EQ(first, (std::vector<int64_t>{kSecond + kStep, kSecond + kStep + kStep / 8, kSecond + kStep}));
  const std::vector<int64_t> next =
      order.ForwardPage({{"bob@localhost", "n106", kSecond}, {"carol@localhost", "c2", kSecond}}, "c1", true);
  const std::vector<int64_t> last =
      order.ForwardPage({{"bob@localhost", "n107", kSecond}, {"bob@localhost", "n108", kSecond}}, "c2", true);
  EXPECT_LT(first[1], next[0]);
  EXPECT_LT(next[0], last[0]);
  EXPECT_EQ(last[0], kSecond + 2 * kStep);
  EXPECT_LT(last[0], last[1]);
  EXPECT_EQ(order.IdAt("bob@localhost", next[0]), "n106");
  // A catch-up's first page goes on after the stored message it names: the first new result goes below what the
  // offline store brought after it.
  ArchiveOrder restarted;
  restarted.Follow("bob@localhost", "n104", kSecond + kStep);
  restarted.Follow("bob@localhost", "n107", kSecond + 2 * kStep);
  EXPECT_EQ(restarted.ForwardPage({{"bob@localhost", "n105", kSecond}}, "n104"),
            (std::vector<int64_t>{kSecond + kStep + kStep / 8}));
}

// After a restart the order knows nothing of what was stored: the stored chat's newest message is followed.
TEST(ArchiveOrderTest, WhatTheArchiveTookAfterAStoredMessageInItsSecondComesAfterIt) {
  ArchiveOrder order;
  order.Follow("bob@localhost", "stored", kSecond + 7);
  EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 7), "stored");
  EXPECT_EQ(order.NextForward("bob@localhost", "a1", kSecond), kSecond + 7 + kStep);
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond + 1000), kSecond + 1000 + kStep);
  // An older stored message moves nothing; another chat is not followed.
  order.Follow("bob@localhost", "", kSecond);
  EXPECT_EQ(order.NextForward("bob@localhost", "a3", kSecond + 1000), kSecond + 1000 + 2 * kStep);
  EXPECT_EQ(order.NextForward("carol@localhost", "c1", kSecond), kSecond + kStep);
}

}  // namespace

namespace {

// A large account names more chats than the client keeps: the chats of the newest messages stay followed and a new
// conversation later in the run takes the place of the one quiet longest, not of every other.
TEST(ArchiveOrderTest, BeyondItsBoundItForgetsTheConversationQuietLongest) {
  ArchiveOrder order;
  const auto peer = [](size_t i) { return "p" + std::to_string(i) + "@localhost"; };
  for (size_t i = 0; i < ArchiveOrder::kMaxPeers; ++i) {
    order.Follow(peer(i), "s" + std::to_string(i), kSecond - static_cast<int64_t>(i) * 1000 + 7);
  }
  EXPECT_EQ(order.NextForward("new@localhost", "n1", kSecond + 5000), kSecond + 5000 + kStep);
  // The oldest is gone; the newest still orders what the archive took after its stored message in its second.
  EXPECT_EQ(order.Newest(peer(ArchiveOrder::kMaxPeers - 1)), 0);
  EXPECT_EQ(order.NextForward(peer(0), "a1", kSecond), kSecond + 7 + kStep);
  EXPECT_EQ(order.IdAt(peer(1), kSecond - 1000 + 7), "s1");
}

}  // namespace

namespace {

// A conversation not named at the start is asked for its stored newest message once, when the order first meets it
// by any road (the look-ups too; a read position waits for a message of its chat), and what the archive took after
// that message in its second comes after it. One with nothing stored is asked once too; a named one is not asked; a
// new asker (a new login) asks each again once.
TEST(ArchiveOrderTest, AConversationIsAskedForItsStoredNewestOnceWhenFirstMet) {
  using Meet = std::function<void(ArchiveOrder&, const std::string&)>;
  const struct {
    const char* name;
    Meet meet;
    bool asks = true;
  } roads[] = {
      {"a live result", [](ArchiveOrder& o, const std::string& p) { o.NextForward(p, "x", kSecond + 9000); }},
      {"a message of another clock", [](ArchiveOrder& o, const std::string& p) { o.Remember(p, "x", kSecond + 9000); }},
      {"a message sent", [](ArchiveOrder& o, const std::string& p) { o.Sent(p, kSecond + 9000); }},
      {"a forward page", [](ArchiveOrder& o, const std::string& p) { o.ForwardPage({{p, "x", kSecond + 9000}}); }},
      {"a backward page", [](ArchiveOrder& o, const std::string& p) { o.BackwardPage(p, "", {{"x", kSecond - 9000}}); }},
      {"a read position", [](ArchiveOrder& o, const std::string& p) { o.SetReadPosition(p, "x", kSecond + 9000); },
       false},
      {"its time", [](ArchiveOrder& o, const std::string& p) { o.TimeOf(p, "x"); }},
      {"its newest", [](ArchiveOrder& o, const std::string& p) { o.Newest(p); }},
      {"a read position's id", [](ArchiveOrder& o, const std::string& p) { o.IdAt(p, kSecond); }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    ArchiveOrder order;
    std::map<std::string, int> asked;
    order.SetStoredAsker([&asked](const std::string& peer, ArchiveOrder::Stored* stored) {
      ++asked[peer];
      if (peer != "bob@localhost") return false;
      *stored = {"stored", kSecond + 7};
      return true;
    });
    order.Follow("named@localhost", "n1", kSecond + 3);
    for (const char* peer : {"bob@localhost", "carol@localhost", "named@localhost"}) road.meet(order, peer);
    EXPECT_EQ(asked.size(), road.asks ? 2u : 0u);
    EXPECT_EQ(order.IdAt("bob@localhost", kSecond + 7), "stored");
    EXPECT_EQ(order.TimeOf("bob@localhost", "stored"), kSecond + 7);
    EXPECT_EQ(order.NextForward("carol@localhost", "c1", kSecond), kSecond + kStep);
    EXPECT_EQ(asked, (std::map<std::string, int>{{"bob@localhost", 1}, {"carol@localhost", 1}}));
  }
  // After the stored message in its second, and its stored time kept when the catch-up brings it again.
  ArchiveOrder order;
  std::map<std::string, int> asked;
  order.SetStoredAsker([&asked](const std::string& peer, ArchiveOrder::Stored* stored) {
    ++asked[peer];
    *stored = {"stored", kSecond + 7};
    return true;
  });
  EXPECT_EQ(order.ForwardPage({{"bob@localhost", "stored", kSecond}, {"bob@localhost", "a1", kSecond}}),
            (std::vector<int64_t>{kSecond + 7, kSecond + 7 + kStep}));
  // A new login asks again, once; so does a cleared order.
  order.SetStoredAsker([&asked](const std::string& peer, ArchiveOrder::Stored*) {
    ++asked[peer];
    return false;
  });
  order.Newest("bob@localhost");
  EXPECT_EQ(order.NextForward("bob@localhost", "a2", kSecond), kSecond + 7 + 2 * kStep);
  EXPECT_EQ(asked["bob@localhost"], 2);
  order.Clear();
  order.Newest("bob@localhost");
  EXPECT_EQ(asked["bob@localhost"], 3);
  // A catch-up page going on after a message stored since the conversation was last asked: the page's conversation
  // is asked first, so the new result goes below a message handed on before that the archive took after it.
  ArchiveOrder again;
  again.Remember("bob@localhost", "live", kSecond + 210);
  again.SetStoredAsker([](const std::string&, ArchiveOrder::Stored* stored) {
    *stored = {"stored", kSecond + 200};
    return true;
  });
  EXPECT_EQ(again.ForwardPage({{"bob@localhost", "n1", kSecond}}, "stored", false),
            (std::vector<int64_t>{kSecond + 201}));
  // Without an asker a look-up makes nothing.
  ArchiveOrder plain;
  EXPECT_EQ(plain.Newest("bob@localhost"), 0);
  EXPECT_EQ(plain.NextForward("bob@localhost", "a1", kSecond), kSecond + kStep);
}

}  // namespace

namespace {

// A room's catch-up read after live copies timed when this client took them: a result the order had not met that would
// come at or before the room's newest time comes 1 ms after it, and the floor follows each result, so results of one
// read come out strictly increasing above it.
TEST(ArchiveOrderTest, RoomCatchUpResultsAtOrBelowTheFloorComeJustAboveItInOrder) {
  const std::string room = "team@conference.localhost";
  struct Case {
    const char* what;
    int64_t floor;
    int64_t time;
  } cases[] = {
      {"stamped before the room's newest time", kSecond + 5000, kSecond + 5001},
      {"timed exactly at it", kSecond + kStep, kSecond + kStep + 1},
      {"after it: its own time", kSecond - 1000, kSecond + kStep},
  };
  for (const Case& c : cases) {
    ArchiveOrder order;
    int64_t floor = c.floor;
    EXPECT_EQ(order.NextAboveFloor(room, "r1", kSecond, &floor), c.time) << c.what;
    EXPECT_EQ(floor, c.time) << c.what;
    EXPECT_EQ(order.IdAt(room, c.time), "r1") << c.what;
  }

  ArchiveOrder order;
  order.Remember(room, "live", kSecond + 5000);
  int64_t floor = order.Newest(room);
  const int64_t first = order.NextAboveFloor(room, "r1", kSecond, &floor);
  const int64_t second = order.NextAboveFloor(room, "r2", kSecond, &floor);
  EXPECT_EQ(first, kSecond + 5001);
  EXPECT_GT(second, first);
  EXPECT_EQ(floor, second);
  // The live copy met before keeps its time below the floor.
  EXPECT_EQ(order.NextAboveFloor(room, "live", kSecond, &floor), kSecond + 5000);
  EXPECT_EQ(floor, second);
}

}  // namespace
