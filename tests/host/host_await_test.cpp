// "await" answers at once when what it waits for is already there: a script may mark each step with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace {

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
