// A meeting invitation between two host programs over a real prosody: alice, in a meeting, invites bob over
// chat; bob's host shows the invitation with alice as its sender and the meeting's number, and alice's host
// hears that the chat server took it. Without a running meeting the host says why nothing was sent.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

using InvitationHostsTest = SignedInHostsFixture;

TEST_F(InvitationHostsTest, AMeetingInvitationSentOverChatIsShownByTheInvitee) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));

  size_t mark = alice->Mark();
  alice->Send("invite bob@localhost");
  EXPECT_TRUE(alice->WaitForLine("host: invite -> 0 error 6 (no meeting running)", mark)) << alice->Output();

  alice->Send("join 987654321");
  alice->Send("await 2 30000");
  ASSERT_TRUE(alice->WaitForLine("host: await 2 -> reached", mark, seconds(40))) << alice->Output();
  mark = alice->Mark();
  const size_t bobMark = bob->Mark();
  alice->Send("invite bob@localhost");
  ASSERT_TRUE(alice->WaitForLine("host: invite -> 1", mark)) << alice->Output();
  EXPECT_TRUE(bob->WaitForPrefix("host: invitation call from alice@localhost meeting 987654321 ", bobMark, seconds(30)))
      << bob->Output() << "\n---- alice\n" << alice->Output();
  // The server took the invitation's chat message: a success for bob's jid.
  EXPECT_TRUE(alice->WaitForPrefix("ui.OnNotificationEvent \"bob@localhost\" ", mark, seconds(30))) << alice->Output();
  EXPECT_EQ(alice->Output().find("host: invitation "), std::string::npos);

  alice->Send("leave");
  EXPECT_EQ(alice->Quit(), 0) << alice->Output();
  EXPECT_EQ(bob->Quit(), 0) << bob->Output();
}

}  // namespace
}  // namespace xmpp_server_test
