// The stand-in chat server answers what the host sends: its acknowledgement turns the message from
// "sending" to "sent", the scripted reply arrives, and both are listed with their states after a restart.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "host_run.h"

namespace {

bool ExitedWell(const host_test::HostRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

TEST(HostSendAckTest, AcknowledgedMessageTurnsSentAndStaysSentAfterARestart) {
  host_test::ScratchFolder data;
  // Bob writes first, so his chat exists when Ann answers; the server takes what Ann sends him.
  host_test::HostRun run = host_test::RunSignedInChat(
      "await msg hi 30000\nsend bob@chat.example hello there\nawait msg got it 30000\nhistory bob@chat.example\n",
      R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "hi", "after_ms": 100}],
          "outbound": [{"to": "bob@chat.example", "reply": "got it", "after_ms": 300},
                       {"to": "cy@chat.example", "ack": false}]})",
      data.path());
  ASSERT_TRUE(ExitedWell(run)) << run.out;
  EXPECT_EQ(
      host_test::MissingLines(
          run.out, {"host: send bob@chat.example -> 1 2 sending", "host: await msg got it -> reached",
                    "host: history bob@chat.example -> 3", "host: message 2 ann@chat.example \"hello there\" sent",
                    "host: message 3 bob@chat.example \"got it\" received"}),
      "")
      << run.out;
  EXPECT_NE(run.out.find("xmpp ack "), std::string::npos) << run.out;

  run = host_test::RunSignedInChat("history bob@chat.example\n", "{}", data.path());
  ASSERT_TRUE(ExitedWell(run)) << run.out;
  EXPECT_EQ(host_test::MissingLines(run.out, {"host: message 2 ann@chat.example \"hello there\" sent",
                                              "host: message 3 bob@chat.example \"got it\" received"}),
            "")
      << run.out;
}

}  // namespace
