// Messages written at once after the sign-in, before the chat session is ready (no roster yet, on a new data
// folder not even the contact): each is kept, goes out once the session is ready under its own id, ends
// "sent" at the sender and arrives once at the receiver.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

constexpr int kEarly = 10;

using EarlySendsHostsTest = SignedInHostsFixture;

TEST_F(EarlySendsHostsTest, SendsRightAfterTheLoginCommandAllEndSentOnceEach) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(CaughtUp(*alice)) << alice->Output();

  LiveHost bob(bobDir.path(), {"--ws-script", bobSignIn.path(), "--chat-server",
                               "127.0.0.1:" + std::to_string(server_.port()), "--chat-ca", server_.CaFile()});
  bob.Send("login bob@example.com any");
  // Signed in, the messenger is there; its chat session has only begun to log in.
  bob.Send("await signed-in 30000");
  for (int i = 1; i <= kEarly; ++i) bob.Send("send alice@localhost early-" + std::to_string(i));

  // Each send is stored with a local id.
  std::vector<std::string> stored;
  ASSERT_TRUE(bob.WaitFor(
      [&](const std::string& l) {
        if (l.rfind("host: send alice@localhost -> ", 0) == 0) stored.push_back(l);
        return static_cast<int>(stored.size()) == kEarly;
      },
      0, seconds(40)))
      << bob.Output();
  for (const std::string& line : stored) ASSERT_EQ(line.find("not-stored"), std::string::npos) << bob.Output();
  // Stored, each is reported at once; it ends sent when the server took it. A text the session did not take
  // within the resend window (a chat login slower than that, as on a loaded machine) ends shown failed instead,
  // which is right only while the session was not logged in yet: each such give-up is told before the login,
  // and the text then goes out once when resent.
  std::map<std::string, std::string> states = SettledStates(bob, "alice@localhost", kEarly);
  ASSERT_EQ(static_cast<int>(states.size()), kEarly) << bob.Output();
  int failed = 0;
  for (const auto& [body, state] : states) {
    EXPECT_TRUE(state == "sent" || state == "failed") << body << " " << state;
    failed += state == "failed" ? 1 : 0;
  }
  if (failed > 0) {
    ASSERT_TRUE(bob.WaitForLine("msg.OnXmppLoggedIn 0", 0, seconds(40))) << bob.Output();
    const std::string out = "\n" + bob.Output();
    const size_t loggedIn = out.find("\nmsg.OnXmppLoggedIn 0\n");
    const std::string head = "\nhost: not sent: alice@localhost ";
    int told = 0;
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
      EXPECT_LT(at, loggedIn) << "given up with the session up:\n" << bob.Output();
      const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(" 5003: given up after the resend window"), std::string::npos) << line;
      const std::string id = line.substr(head.size() - 1, line.find(' ', head.size() - 1) - (head.size() - 1));
      const size_t mark = bob.Mark();
      bob.Send("resume alice@localhost " + id);
      EXPECT_TRUE(bob.WaitForLine("host: resume alice@localhost " + id + " -> 1", mark)) << bob.Output();
      ++told;
    }
    EXPECT_EQ(told, failed) << bob.Output();
    states = SettledStates(bob, "alice@localhost", kEarly);
  }
  for (const auto& [body, state] : states) EXPECT_EQ(state, "sent") << body << "\n" << bob.Output();
  for (int i = 1; i <= kEarly; ++i) {
    ASSERT_TRUE(alice->WaitForLine("host: received bob@localhost \"early-" + std::to_string(i) + "\"", 0, seconds(40)))
        << alice->Output();
  }
  EXPECT_EQ(0, bob.Quit()) << bob.Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();

  std::map<std::string, int> received, sent;
  for (const StoredMessage& row : StoredMessages(aliceDir.path())) ++received[row.body];
  for (const StoredMessage& row : StoredMessages(bobDir.path())) {
    if (row.outgoing == 1 && row.state == 2) ++sent[row.body];
  }
  std::map<std::string, int> once;
  for (int i = 1; i <= kEarly; ++i) once["early-" + std::to_string(i)] = 1;
  EXPECT_EQ(received, once);
  EXPECT_EQ(sent, once);
}

}  // namespace
}  // namespace xmpp_server_test
