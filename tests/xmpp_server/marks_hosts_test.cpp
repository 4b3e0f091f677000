// Marks shared through the web service: alice's first host marks bob's message unread again and signs out;
// her second host, over the same web-service files folder, fetches the mark at its chat login and counts it.
// Both hosts use the one desktop resource, so they run one after the other.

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

using MarksHostsTest = SignedInHostsFixture;

TEST_F(MarksHostsTest, AMessageMarkedUnreadOnOneHostIsMarkedOnTheUsersOtherHost) {
  ScratchFolder firstDir, secondDir, bobDir, files;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();

  auto first = ChatServerFixture::SignedIn("alice", firstDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  size_t mark = first->Mark();
  bob->Send("send alice@localhost one");
  const std::string head = "msg.OnNewMessage bob@localhost bob@localhost ";
  std::string id;
  ASSERT_TRUE(first->WaitFor(
      [&](const std::string& l) {
        if (l.rfind(head, 0) != 0) return false;
        id = l.substr(head.size());
        return true;
      },
      mark))
      << first->Output();
  // The id the mark names is the message's own, which the history listing shows beside its local id.
  mark = first->Mark();
  first->Send("history bob@localhost");
  const std::string idHead = "host: message " + id + " id ";
  std::string messageId;
  ASSERT_TRUE(first->WaitFor(
      [&](const std::string& l) {
        if (l.rfind(idHead, 0) != 0) return false;
        messageId = l.substr(idHead.size(), l.find(' ', idHead.size()) - idHead.size());
        return true;
      },
      mark))
      << first->Output();
  mark = first->Mark();
  first->Send("unread mark bob@localhost " + messageId);
  ASSERT_TRUE(first->WaitForLine("host: unread mark -> 1", mark)) << first->Output();
  ASSERT_TRUE(first->WaitForLine("ws marks commit 1 result=0", mark)) << first->Output();
  ASSERT_EQ(0, first->Quit()) << first->Output();

  auto second =
      ChatServerFixture::SignedIn("alice", secondDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(second->WaitForLine("host: await chat -> reached", 0, seconds(40))) << second->Output();
  ASSERT_TRUE(second->WaitForLine("ws marks 1", 0)) << second->Output();
  ASSERT_TRUE(second->WaitForLine("msg.OnMarkedUnreadLoaded", 0)) << second->Output();
  mark = second->Mark();
  second->Send("unread");
  EXPECT_TRUE(second->WaitFor(
      [](const std::string& l) {
        return l.rfind("host: unread -> ", 0) == 0 && l.find(", marked 1, all known 1") != std::string::npos;
      },
      mark, seconds(5)))
      << second->Output();
  EXPECT_EQ(0, second->Quit()) << second->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
}

}  // namespace
}  // namespace xmpp_server_test
