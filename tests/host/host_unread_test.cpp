// The host's unread commands: a received message counts as unread in its session; a message the chat does
// not hold cannot be marked. (The stand-in's messages carry no server time, which a mark needs.)

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "host_run.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::RunHost;
using host_test::ScratchFile;
using host_test::ScratchFolder;

TEST(HostUnreadTest, UnreadCountsAndMarksPrint) {
  ScratchFolder data;
  ScratchFile signIn(host_test::kChatSignInScript);
  ScratchFile chat(R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "hi", "after_ms": 100}]})");
  HostRun run = RunHost(
      "login ann@example.com pw\nawait signed-in 30000\nawait msg hi 30000\nunread\n"
      "unread mark bob@chat.example no-such\nunread mark\nquit\n",
      "--ws-script '" + signIn.path() + "' --xmpp-script '" + chat.path() + "'", data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  for (const char* line : {
           "host: unread -> 1 sessions, marked 0, all known 0",
           "host: unread bob@chat.example 1 stored 1 marked 0",
           "host: unread mark -> 0",
           "host: usage: unread [mark|unmark <jid> <message id>]",
       }) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }
}

}  // namespace
