// The host's profile commands reach the signed-in profile and submit its requests; the recorded video
// backgrounds are listed.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "host_run.h"

namespace {

using host_test::HostRun;
using host_test::MissingLines;
using host_test::RunSignedInChat;
using host_test::ScratchFolder;

TEST(HostProfileTest, ProfileRequestsAreSubmittedAndBackgroundsListed) {
  ScratchFolder data;
  HostRun run = RunSignedInChat("profile\nprofile amend title Lead\nprofile amend\nbackgrounds\n",
                                R"({"messages": []})", data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(MissingLines(run.out, {"host: profile amend -> 1", "host: usage: profile [amend <name> <value>]",
                                   "host: backgrounds 0"}),
            "")
      << run.out;
  EXPECT_NE(run.out.find("host: profile user "), std::string::npos) << run.out;
}

}  // namespace
