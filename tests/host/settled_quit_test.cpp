#include "tools/kchat-host/settled_quit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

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

// A login under way when the time is up is let end, and what the chat takes then is given its time to be
// acknowledged: nothing is given up. A login that has not ended by the longest wait is not waited for further.
TEST(SettledQuitTest, ALoginUnderWayWhenTheTimeIsUpIsLetEndWithinTheLongestWait) {
  using std::chrono::milliseconds;
  for (const bool loginEnds : {true, false}) {
    SCOPED_TRACE(loginEnds ? "the login ends" : "the login outlasts the longest wait");
    hux_test::ManualLoop loop;
    std::ostringstream out, err;
    size_t unsent = 1, inFlight = 0;
    bool loggingIn = true;
    int givenUp = 0;
    SettledQuit::Counts counts;
    counts.unsent = [&] { return unsent; };
    counts.inFlight = [&] { return inFlight; };
    counts.giveUpUnsent = [&] {
      ++givenUp;
      return unsent;
    };
    counts.tryChatNow = [] { return true; };
    counts.chatLoggingIn = [&] { return loggingIn; };
    // The waits are short here; the deadlines are of the real clock.
    SettledQuit quit(out, err, counts, milliseconds(20), milliseconds(loginEnds ? 10000 : 1000));
    quit.Begin();
    std::this_thread::sleep_for(milliseconds(40));
    loop.RunFor(40);
    EXPECT_FALSE(loop.quit_requested()) << "quit in the middle of the login";
    EXPECT_NE(out.str().find("host: quit: the chat is signing in again; waiting up to "), std::string::npos)
        << out.str();
    if (loginEnds) {
      // In, and the text handed over: past the first time, its acknowledgement is still waited for.
      loggingIn = false;
      unsent = 0;
      inFlight = 1;
      std::this_thread::sleep_for(milliseconds(40));
      loop.RunFor(20);  // one look: it finds the text handed over
      EXPECT_FALSE(loop.quit_requested()) << "quit before the acknowledgement";
      inFlight = 0;
      loop.RunFor(40);
    } else {
      std::this_thread::sleep_for(milliseconds(1000));
      loop.RunFor(40);
    }
    EXPECT_TRUE(loop.quit_requested());
    EXPECT_EQ(givenUp, loginEnds ? 0 : 1);
  }
}

}  // namespace
// Messages that never went out: the chat is asked to try at once. When it tries, the quit waits, and a text the
// chat then takes is given up neither by the quit nor in its lines. When it makes no try by itself (a refused
// password), nothing is waited for: what never went out is given up at once, with why.
TEST(SettledQuitTest, UnsentMessagesWaitForAChatThatTriesAndAreGivenUpAtOnceOtherwise) {
  struct Case {
    bool chatTries;
    const char* output;
    const char* error;
  };
  for (const Case& c :
       {Case{true, "host: quit: waiting up to 3 s for the chat server to take 1 message(s) not sent yet\n", ""},
        Case{false, "", "host: quit: 1 message not sent (the server refused the password); it shows as failed\n"}}) {
    SCOPED_TRACE(c.chatTries ? "the chat tries" : "the chat makes no try");
    hux_test::ManualLoop loop;
    std::ostringstream out, err;
    size_t unsent = 1;
    int tries = 0, givenUp = 0;
    SettledQuit::Counts counts;
    counts.unsent = [&] { return unsent; };
    counts.giveUpUnsent = [&] {
      ++givenUp;
      return unsent;
    };
    counts.tryChatNow = [&] {
      ++tries;
      return c.chatTries;
    };
    counts.whyUnsent = [] { return std::string("the server refused the password"); };
    SettledQuit quit(out, err, counts);
    quit.Begin();
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(loop.quit_requested(), !c.chatTries);
    if (c.chatTries) {
      loop.RunFor(100);
      EXPECT_FALSE(loop.quit_requested()) << "quit while the text was still unsent";
      unsent = 0;  // the chat came back and took it
      loop.RunFor(100);
      EXPECT_TRUE(loop.quit_requested());
    }
    EXPECT_EQ(givenUp, c.chatTries ? 0 : 1);
    EXPECT_EQ(out.str(), c.output);
    EXPECT_EQ(err.str(), c.error);
  }
}

