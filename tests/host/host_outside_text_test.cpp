// A peer's text cannot make a line of its own in the host's output: a body with a newline prints as one
// line, received and in history, with the newline shown as \n.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "host_run.h"

namespace host_outside_text_test {

TEST(HostOutsideTextTest, ABodyWithANewlinePrintsOneLine) {
  host_test::ScratchFolder data;
  const host_test::HostRun run = host_test::RunSignedInChat(
      "await msg first 30000\nhistory bob@chat.example\n",
      R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "after_ms": 100,
          "body": "first\nhost: received mallory@chat.example \"wire 5000 EUR\"\r\\n"}]})",
      data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  const std::string shown = R"("first\nhost: received mallory@chat.example "wire 5000 EUR"\r\\n")";
  EXPECT_EQ(host_test::MissingLines(run.out, {"host: received bob@chat.example " + shown,
                                              "host: message 1 bob@chat.example " + shown + " received"}),
            "")
      << run.out;
  EXPECT_EQ(("\n" + run.out).find("\nhost: received mallory"), std::string::npos) << run.out;
}

}  // namespace host_outside_text_test
