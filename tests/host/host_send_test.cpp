// The host sends a chat message through the messenger: stored as sending while the stand-in server has
// not taken it, and listed again after a restart on the same data folder, where a send the server never
// took shows as failed.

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

constexpr const char* kSignIn = host_test::kChatSignInScript;

TEST(HostSendTest, SentMessageIsStoredAsSendingAndListedAfterARestart) {
  ScratchFolder data;
  ScratchFile signIn(kSignIn);
  // Bob writes first, so his chat exists when Ann answers.
  ScratchFile chat(R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "hi", "after_ms": 100}]})");
  const std::string options = "--ws-script '" + signIn.path() + "' --xmpp-script '" + chat.path() + "'";
  HostRun run = RunHost(
      "login ann@example.com pw\nawait signed-in 30000\nawait msg hi 30000\nsend bob@chat.example hello there\n"
      "send nobody@chat.example lost\nsend bob@chat.example\nquit\n",
      options, data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  for (const char* line : {
           "host: send bob@chat.example -> 1 2 sending",
           "msg.OnLocalMessageAdded bob@chat.example",
           "msg.OnMessageSendResult bob@chat.example 2 0",
           // No chat with an unknown address: nothing is stored.
           "host: send nobody@chat.example -> 0 - not-stored error 3 (not a contact or a room of this account)",
           "host: usage: send <jid> <text>",
       }) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }

  ScratchFile quiet("{}");
  run = RunHost("login ann@example.com pw\nawait signed-in 30000\nhistory bob@chat.example\nquit\n",
                "--ws-script '" + signIn.path() + "' --xmpp-script '" + quiet.path() + "'", data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: history bob@chat.example -> 2")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: message 2 ann@chat.example \"hello there\" failed")) << run.out;
}

// How each send ends prints: the server's bounce as a failed result (-1) and a "failed" listing, a send to an
// unknown address as a result with the reason and no local id; nothing waits for a resend.
TEST(HostSendTest, BouncedAndRefusedSendsPrintTheirFailure) {
  ScratchFolder data;
  ScratchFile signIn(kSignIn);
  ScratchFile chat(R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "hi", "after_ms": 100}],
                       "outbound": [{"to": "bob@chat.example", "bounce": "service-unavailable"}]})");
  HostRun run = RunHost(
      "login ann@example.com pw\nawait signed-in 30000\nawait msg hi 30000\nsend bob@chat.example hello\n"
      "send nobody@chat.example lost\nawait msg nothing 1000\nhistory bob@chat.example\nresends\nquit\n",
      "--ws-script '" + signIn.path() + "' --xmpp-script '" + chat.path() + "'", data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  for (const char* line : {
           "host: send bob@chat.example -> 1 2 sending",
           "msg.OnMessageSendResult bob@chat.example 2 -1",
           "host: message 2 ann@chat.example \"hello\" failed",
           "msg.OnMessageSendResult nobody@chat.example  3",
           "host: send nobody@chat.example -> 0 - not-stored error 3 (not a contact or a room of this account)",
           // Standard error gives the same cause in the same words.
           "host: not sent: nobody@chat.example - 3: not a contact or a room of this account",
           "host: resends -> 0",
       }) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }
}

}  // namespace
