#include "tools/kchat-host/line_atomic_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <latch>
#include <thread>

namespace {

// Two threads print lines piece by piece into one stream, as the main loop and the input thread do.
TEST(LineAtomicOutputTest, LinesOfTwoThreadsAreNeverSpliced) {
  std::ostringstream sink;
  kchat_host::LineAtomicBuffer atomic(sink.rdbuf());
  std::ostream out(&atomic);
  std::latch start(2);
  auto print = [&out, &start](const std::string& who) {
    start.arrive_and_wait();
    for (int i = 0; i < 20000; ++i) out << "host: " << who << " " << i << " -> " << "reached" << std::endl;
  };
  std::thread other(print, "input");
  print("loop");
  other.join();
  out << "tail without end" << std::flush;

  std::istringstream lines(sink.str());
  int counted = 0;
  int spliced = 0;
  std::string firstSpliced;
  for (std::string line; std::getline(lines, line);) {
    if (line == "tail without end") continue;
    ++counted;
    std::istringstream words(line);
    std::string host, who, number, arrow, reached, extra;
    words >> host >> who >> number >> arrow >> reached;
    if (!(host == "host:" && (who == "input" || who == "loop") && arrow == "->" && reached == "reached" &&
          !(words >> extra)) &&
        spliced++ == 0)
      firstSpliced = line;
  }
  EXPECT_EQ(spliced, 0) << firstSpliced;
  EXPECT_EQ(counted, 40000);
  EXPECT_NE(sink.str().find("tail without end"), std::string::npos);
}

}  // namespace
