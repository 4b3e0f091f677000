// Two fresh accounts with empty rosters become contacts through a friend request answered on the other
// host, and a Favorites change made on one host is in the roster that host's user reads after a re-login.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

using RosterSubscriptionTest = ChatServerFixture;

TEST_F(RosterSubscriptionTest, FriendRequestAcceptedOnTheOtherHostMakesBothContactsAndFavoritesFollowTheUser) {
  ASSERT_TRUE(server_.Register("carol"));
  ASSERT_TRUE(server_.Register("dave"));
  ScratchFolder carolDir, daveDir;
  ScratchFile carolSignIn(ChatSignInScript("carol")), daveSignIn(ChatSignInScript("dave"));
  auto carol = SignedIn("carol", carolDir.path(), carolSignIn.path());
  auto dave = SignedIn("dave", daveDir.path(), daveSignIn.path());
  ASSERT_TRUE(carol->WaitForLine("host: await chat -> reached", 0, seconds(40))) << carol->Output();
  ASSERT_TRUE(dave->WaitForLine("host: await chat -> reached", 0, seconds(40))) << dave->Output();

  size_t mark = carol->Mark();
  const size_t daveMark = dave->Mark();
  carol->Send("subscribe dave@localhost");
  ASSERT_TRUE(carol->WaitForLine("host: subscribe dave@localhost -> 1", mark)) << carol->Output();
  ASSERT_TRUE(dave->WaitForPrefix("msg.OnSubscriptionRequest carol@localhost", daveMark)) << dave->Output();
  dave->Send("accept carol@localhost");
  ASSERT_TRUE(dave->WaitForLine("host: accept carol@localhost -> 1", daveMark)) << dave->Output();
  EXPECT_TRUE(carol->WaitForLine("msg.OnSubscriptionAccepted dave@localhost", mark)) << carol->Output();
  EXPECT_TRUE(RosterShows(*carol, "host: contact dave@localhost subscription both groups [] favorite 0"))
      << carol->Output();
  EXPECT_TRUE(RosterShows(*dave, "host: contact carol@localhost subscription both groups [] favorite 0"))
      << dave->Output();

  mark = carol->Mark();
  carol->Send("favorite dave@localhost");
  ASSERT_TRUE(carol->WaitForLine("host: favorite dave@localhost -> 1", mark)) << carol->Output();
  EXPECT_TRUE(
      RosterShows(*carol, "host: contact dave@localhost subscription both groups [Favorites] favorite 1"))
      << carol->Output();
  ASSERT_EQ(carol->Quit(), 0);

  // Carol on another computer: a fresh data folder reads the group back from the server.
  ScratchFolder otherDir;
  auto again = SignedIn("carol", otherDir.path(), carolSignIn.path());
  ASSERT_TRUE(again->WaitForLine("host: await chat -> reached", 0, seconds(40))) << again->Output();
  EXPECT_TRUE(
      RosterShows(*again, "host: contact dave@localhost subscription both groups [Favorites] favorite 1"))
      << again->Output();
}

}  // namespace
}  // namespace xmpp_server_test
