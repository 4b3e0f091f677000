#include "tools/kchat-host/settled_quit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/testing/manual_loop.h"

namespace {

// With nothing in flight the quit is posted at once: no waiting line, no poll timer, the count asked once.
// With a send in flight it says so and quits on the poll that finds it acknowledged.
TEST(SettledQuitTest, WaitsOnlyWhileSomethingIsInFlight) {
  struct Case {
    size_t inFlightAtFirst;
    const char* output;
  };
  for (const Case& c : {Case{0, ""}, Case{1, "host: quit: waiting up to 3 s for 1 sent message(s) to be acknowledged\n"}}) {
    hux_test::ManualLoop loop;
    std::ostringstream out, err;
    int asked = 0;
    size_t inFlight = c.inFlightAtFirst;
    SettledQuit::Counts counts;
    counts.inFlight = [&] {
      ++asked;
      return inFlight;
    };
    SettledQuit quit(out, err, counts);
    quit.Begin();
    EXPECT_EQ(out.str(), c.output);
    if (c.inFlightAtFirst == 0) {
      EXPECT_TRUE(loop.quit_requested());
      EXPECT_EQ(loop.loop()->NextTimerDueMicros(), -1) << "a poll timer was set";
      EXPECT_EQ(asked, 1);
      continue;
    }
    EXPECT_FALSE(loop.quit_requested());
    inFlight = 0;
    loop.RunFor(100);
    EXPECT_TRUE(loop.quit_requested());
    EXPECT_EQ(out.str(), c.output);
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
