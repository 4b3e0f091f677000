// The user's idle time: the host's installed source, and systemd-logind's idle hint turned into milliseconds.

#include <gtest/gtest.h>

#include <cstdint>

#include "hux/user_idle.h"
#include "platform/testing/scoped_env.h"

namespace {

TEST(UserIdleTest, LogindHintGivesTheTimeSinceTheMarkAndUnknownForAnImpossibleMark) {
  const struct {
    bool idle;
    uint64_t sinceUs;
    uint64_t nowUs;
    int64_t ms;
  } cases[] = {
      {false, 0, 5000000, 0},             // not idle: just used
      {false, 9000000, 5000000, 0},       // not idle, whatever the mark
      {true, 1000000, 301000000, 300000},  // idle for five minutes
      {true, 5000000, 5000999, 0},         // under a millisecond
      {true, 5000000, 5000000, 0},
      {true, 0, 5000000, -1},              // idle with no mark
      {true, 6000000, 5000000, -1},        // a mark in the future
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hux::IdleFromLogindHint(c.idle, c.sinceUs, c.nowUs), c.ms) << c.idle << " " << c.sinceUs;
  }
}

TEST(UserIdleTest, TheInstalledSourceAnswersAndItsAbsenceOrRefusalIsUnknown) {
  EXPECT_EQ(Hux::GetUserIdleMilliseconds(), -1);
  int64_t value = 1234;
  Hux::HostInstallUserIdleSource([&] { return value; });
  EXPECT_EQ(Hux::GetUserIdleMilliseconds(), 1234);
  value = -7;
  EXPECT_EQ(Hux::GetUserIdleMilliseconds(), -1);
  Hux::HostInstallUserIdleSource(nullptr);
  EXPECT_EQ(Hux::GetUserIdleMilliseconds(), -1);
}

// A machine without a reachable system bus (a container, a build server) answers unknown, quickly, and again
// on the next call without a new attempt.
TEST(UserIdleTest, NoSystemBusIsUnknown) {
  hux_test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kchat-test-bus");
  EXPECT_EQ(Hux::ReadLogindIdleMilliseconds(), -1);
  EXPECT_EQ(Hux::ReadLogindIdleMilliseconds(), -1);
}

}  // namespace
