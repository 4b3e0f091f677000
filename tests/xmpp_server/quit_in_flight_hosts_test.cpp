// A text sent just before the host stops (quit, end of input, SIGTERM) still leaves: the host gives what is
// in flight a moment to be acknowledged before it signs out, so the peer gets the text once and the sender
// lists it sent, also after a restart.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

struct Ending {
  const char* name;
  std::function<void(LiveHost&)> stop;
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class QuitInFlightTest : public SignedInHostsFixture, public ::testing::WithParamInterface<Ending> {};

TEST_P(QuitInFlightTest, TextSentJustBeforeTheEndReachesThePeerOnce) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));

  const std::string text = std::string("last words by ") + GetParam().name;
  alice->Send("send bob@localhost " + text);
  GetParam().stop(*alice);
  EXPECT_EQ(0, alice->WaitForExit(seconds(30))) << alice->Output();

  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"" + text + "\"", 0, seconds(30))) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  int atBob = 0;
  for (const StoredMessage& row : StoredMessages(bobDir.path())) atBob += !row.outgoing && row.body == text;
  EXPECT_EQ(atBob, 1);
  // Stored sent at alice: the acknowledgement came before she signed out.
  int sentAtAlice = 0;
  for (const StoredMessage& row : StoredMessages(aliceDir.path())) {
    sentAtAlice += row.outgoing && row.body == text && row.state == 2;
  }
  EXPECT_EQ(sentAtAlice, 1) << alice->Output();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, QuitInFlightTest,
    ::testing::Values(Ending{"quit", [](LiveHost& h) { h.Send("quit"); }},
                      Ending{"end-of-input", [](LiveHost& h) { h.CloseInput(); }},
                      // A signal overtakes the input: it comes once the send has run.
                      Ending{"sigterm",
                             [](LiveHost& h) {
                               h.WaitForPrefix("host: send bob@localhost -> ", 0);
                               kill(h.pid(), SIGTERM);
                             }}),
    [](const ::testing::TestParamInfo<Ending>& info) {
      std::string name = info.param.name;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

}  // namespace
}  // namespace xmpp_server_test
