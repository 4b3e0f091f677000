// "await" answers at once when what it waits for is already there: a script may mark each step with it. While
// what it waits for is not there, it sleeps until the host's work changes it.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace {

// The CPU the process has used so far, in ms: every thread's, those that ended included.
double CpuMs(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(HostAwaitTest, APendingAwaitSleepsUntilTheHostsWorkBringsWhatItWaitsFor) {
  host_test::ScratchFolder data;
  // The sign-in's answer comes a second and a half after the request: the await is asked before it.
  std::string script = host_test::kChatSignInScript;
  const std::string delay = R"("after_ms": 50)";
  script.replace(script.find(delay), delay.size(), R"("after_ms": 1500)");
  host_test::ScratchFile signIn(script);
  xmpp_server_test::LiveHost host(data.path(), {"--ws-script", signIn.path()});
  ASSERT_TRUE(host.WaitForLine("ui 69 0", 0, std::chrono::seconds(120))) << host.Output();
  host.Send("login ann@example.com pw");
  host.Send("await signed-in 60000");
  ASSERT_TRUE(host.WaitForLine("host: await signed-in -> reached", 0, std::chrono::seconds(120))) << host.Output();

  // Quiet first: what the sign-in set off is done.
  for (int i = 0; i < 60; ++i) {
    const double from = CpuMs(host.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (CpuMs(host.pid()) - from < 2) break;
  }
  // A meeting state that never comes: the whole wait passes with nothing happening. A wait that looked every few
  // milliseconds would wake a thousand times in it; the idle host wakes a few times a second.
  const double before = CpuMs(host.pid());
  const size_t mark = host.Mark();
  host.Send("await 2 2000");
  ASSERT_TRUE(host.WaitForLine("host: await 2 -> timed out", mark, std::chrono::seconds(120))) << host.Output();
  const double used = CpuMs(host.pid()) - before;
  std::printf("a 2 s await on an idle host: %.1f ms of CPU\n", used);
  EXPECT_LT(used, 60) << "the host's CPU in a 2 s wait (the wait's own thread included)";
  EXPECT_EQ(0, host.Quit(std::chrono::seconds(120))) << host.Output();
}

TEST(HostAwaitTest, AnAwaitOfWhatIsThereAnswersAtOnce) {
  host_test::ScratchFolder data;
  host_test::ScratchFile signIn(host_test::kChatSignInScript);
  xmpp_server_test::LiveHost host(data.path(), {"--ws-script", signIn.path()});
  host.Send("login ann@example.com pw");
  host.Send("await signed-in 60000");
  ASSERT_TRUE(host.WaitForLine("host: await signed-in -> reached", 0, std::chrono::seconds(120))) << host.Output();
  std::vector<double> answers;
  for (int i = 0; i < 21; ++i) {
    const size_t mark = host.Mark();
    const auto start = std::chrono::steady_clock::now();
    // Given one millisecond: the first look is answered whatever the time given.
    host.Send("await signed-in 1");
    ASSERT_TRUE(host.WaitForLine("host: await signed-in -> reached", mark, std::chrono::seconds(120))) << host.Output();
    answers.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(answers.begin(), answers.begin() + answers.size() / 2, answers.end());
  const double median = answers[answers.size() / 2];
  std::printf("await signed-in on a signed-in host: median %.1f ms\n", median);
  EXPECT_LT(median, 20.0);
  EXPECT_EQ(0, host.Quit(std::chrono::seconds(120))) << host.Output();
}

}  // namespace
