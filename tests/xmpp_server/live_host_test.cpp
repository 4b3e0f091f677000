// A driven program that has ended is seen ended, with every line it wrote, even while a process it started
// still holds its output open (as a meeting stand-in started at a host's quit may).

#include "live_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

namespace xmpp_server_test {
namespace live_host_test {

TEST(LiveHostTest, AnEndedProgramIsSeenEndedWithItsLinesWhileItsChildHoldsTheOutput) {
  LiveHost program({"sh", "-c", "sleep 60 & echo \"child $!\"; echo last line; exit 3"});
  ASSERT_TRUE(program.running());
  std::string child;
  ASSERT_TRUE(program.WaitFor(
      [&](const std::string& l) {
        if (l.rfind("child ", 0) != 0) return false;
        child = l.substr(6);
        return true;
      },
      0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(program.WaitForExit(std::chrono::seconds(50)), 3);
  // Well before the child's end: the program's end is what was waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
  EXPECT_NE(program.Output().find("\nlast line\n"), std::string::npos) << program.Output();
  kill(std::stoi(child), SIGKILL);  // the child's end closes the output, and the reader ends with it
}

}  // namespace live_host_test
}  // namespace xmpp_server_test
