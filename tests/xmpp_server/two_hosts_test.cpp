// Two host programs chatting through a real prosody, each signed in by a scripted sign-in that names its
// chat account: verified TLS, the rosters made by the server script, presence, a one-to-one message
// stored on both sides and turned "sent" by the server's acknowledgement, a room, a server restart that
// the sessions survive by logging in again on their own, and a receiver whose restarted host still lists
// what it received.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "hux/string_convert.h"
#include "live_host.h"
#include "signed_in_hosts.h"
#include "chat_server_fixture.h"
#include "local_chat_server.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

using TwoHostsTest = SignedInHostsFixture;

TEST_F(TwoHostsTest, AliceAndBobChatThroughTheServer) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);

  // Both log in over TLS verified against the test CA, and each learns the other from its roster.
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  const std::string tls = "host: chat server 127.0.0.1:" + std::to_string(server_.port()) +
                          " (TLS verified against " + server_.CaFile() + ")";
  EXPECT_TRUE(alice->WaitForLine(tls, 0)) << alice->Output();
  EXPECT_TRUE(bob->WaitForLine(tls, 0)) << bob->Output();
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();

  // A subscription request goes out only for a bare jid.
  size_t mark = alice->Mark();
  alice->Send("subscribe bob@localhost");
  alice->Send("subscribe bob@localhost/desk");
  EXPECT_TRUE(alice->WaitForLine("host: subscribe bob@localhost -> 1", mark)) << alice->Output();
  EXPECT_TRUE(alice->WaitForLine("host: subscribe bob@localhost/desk -> 0", mark)) << alice->Output();

  // Presence: alice's messenger sees bob available (3), then away (1).
  EXPECT_TRUE(RosterShows(*alice, "host: buddy bob@localhost \"\" presence 3")) << alice->Output();
  mark = alice->Mark();
  bob->Send("presence 1");
  EXPECT_TRUE(alice->WaitForLine("msg.OnBuddyPresenceChanged bob@localhost", mark)) << alice->Output();
  EXPECT_TRUE(RosterShows(*alice, "host: buddy bob@localhost \"\" presence 1")) << alice->Output();

  // A one-to-one message arrives exactly; the server's acknowledgement reports it sent a second time.
  const std::string text = "Grüße <&> \"quoted\" — ☃";
  // As the hosts print it: its quotes escaped.
  const std::string shown = "Grüße <&> \\\"quoted\\\" — ☃";
  mark = alice->Mark();
  size_t bobMark = bob->Mark();
  alice->Send("send bob@localhost " + text);
  EXPECT_TRUE(bob->WaitForLine("host: received alice@localhost \"" + shown + "\"", bobMark)) << bob->Output();
  ASSERT_TRUE(alice->WaitForLine("host: send bob@localhost -> 1 1 sending", mark)) << alice->Output();
  int results = 0;
  EXPECT_TRUE(alice->WaitFor([&](const std::string& l) { return l == "msg.OnMessageSendResult bob@localhost 1 0" && ++results == 2; },
                             mark))
      << alice->Output();

  // A room made through the messenger's group-chat manager: bob joins by the invitation, and a message
  // to it reaches him.
  bobMark = bob->Mark();
  const std::string room = CreateRoom(*alice, "alice", "bob@localhost");
  ASSERT_FALSE(room.empty()) << alice->Output();
  EXPECT_NE(room.find("@conference.localhost"), std::string::npos) << room;
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room + " ", bobMark)) << bob->Output();
  const std::string roomText = "Räume & <Tische>";
  alice->Send("send " + room + " " + roomText);
  EXPECT_TRUE(bob->WaitForLine("host: received alice@localhost in " + room + " \"" + roomText + "\"" + kTeamNameField, bobMark))
      << bob->Output();

  // The server restarts: both sessions report the loss and log in again on their own.
  mark = alice->Mark();
  bobMark = bob->Mark();
  ASSERT_TRUE(server_.Stop());
  EXPECT_TRUE(alice->WaitForLine("msg.OnXmppLoggedIn 2", mark)) << alice->Output();
  EXPECT_TRUE(bob->WaitForLine("msg.OnXmppLoggedIn 2", bobMark)) << bob->Output();
  std::string why;
  ASSERT_TRUE(server_.Start(&why)) << why;
  ASSERT_TRUE(alice->WaitForLine("msg.OnXmppLoggedIn 0", mark, seconds(40))) << alice->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnXmppLoggedIn 0", bobMark, seconds(40))) << bob->Output();
  // Sent once bob's contact list is back, so the server delivers it to his new session.
  ASSERT_TRUE(bob->WaitForLine("msg.OnUserDataReady", bobMark)) << bob->Output();
  const std::string later = "after the restart ✓";
  alice->Send("send bob@localhost " + later);
  EXPECT_TRUE(bob->WaitForLine("host: received alice@localhost \"" + later + "\"", bobMark)) << bob->Output();

  // bob's host restarts on the same data folder: its history lists both messages.
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  bob = std::make_unique<LiveHost>(bobDir.path(), std::vector<std::string>{"--ws-script", bobSignIn.path()});
  bob->Send("login bob@example.com any");
  bob->Send("await signed-in 30000");
  bob->Send("history alice@localhost");
  EXPECT_TRUE(bob->WaitForLine("host: history alice@localhost -> 2", 0)) << bob->Output();
  EXPECT_TRUE(
      bob->WaitFor([&](const std::string& l) { return l.ends_with(" alice@localhost \"" + shown + "\" received"); }, 0))
      << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();

  // Stored on both sides: alice's copy sent (2), bob's received (3).
  const std::vector<StoredMessage> aliceRows = StoredMessages(aliceDir.path());
  const std::vector<StoredMessage> bobRows = StoredMessages(bobDir.path());
  ASSERT_GE(aliceRows.size(), 1u);
  EXPECT_EQ(text, aliceRows[0].body);
  EXPECT_EQ(2, aliceRows[0].state);
  EXPECT_EQ(1, aliceRows[0].outgoing);
  ASSERT_GE(bobRows.size(), 1u);
  EXPECT_EQ(text, bobRows[0].body);
  EXPECT_EQ(3, bobRows[0].state);
  EXPECT_EQ(0, bobRows[0].outgoing);
  // No credential in any output.
  for (const std::string& out : {alice->Output(), bob->Output()}) {
    EXPECT_EQ(out.find("-pass"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace xmpp_server_test
