// A read position shared through prosody's private storage: alice's first host reads bob's first two messages and
// signs out; her second host signs in, catches the three up from the archive and shows only the third unread. Both
// hosts use the one desktop resource, so they run one after the other.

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

using ReadPositionHostsTest = SignedInHostsFixture;

// The host's stored line for the session: "host: session <jid> group <0|1> unread <n> last <ms>".
std::string SessionLine(LiveHost& host, const std::string& jid) {
  const size_t mark = host.Mark();
  host.Send("sessions");
  std::string found;
  const std::string head = "host: session " + jid + " ";
  host.WaitFor(
      [&](const std::string& l) {
        if (l.rfind(head, 0) != 0) return false;
        found = l.substr(0, l.find(" last "));
        return true;
      },
      mark, seconds(5));
  return found;
}

TEST_F(ReadPositionHostsTest, TheSecondHostShowsTheSessionReadAsFarAsTheFirstHostRead) {
  ScratchFolder firstDir, secondDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();

  // The second host signs in once: its next login catches up from the archive from here.
  {
    auto second = SignedIn("alice", secondDir.path(), aliceSignIn);
    ASSERT_TRUE(second->WaitForLine("host: await chat -> reached", 0, seconds(40))) << second->Output();
    ASSERT_TRUE(CaughtUp(*second)) << second->Output();
    ASSERT_EQ(0, second->Quit()) << second->Output();
  }

  auto first = SignedIn("alice", firstDir.path(), aliceSignIn);
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  size_t mark = first->Mark();
  for (const char* text : {"one", "two"}) {
    bob->Send(std::string("send alice@localhost ") + text);
    ASSERT_TRUE(first->WaitForLine(std::string("host: received bob@localhost \"") + text + "\"", mark))
        << first->Output();
  }
  mark = first->Mark();
  first->Send("read bob@localhost");
  ASSERT_TRUE(first->WaitForLine("host: read bob@localhost -> 1", mark)) << first->Output();
  // Read on no host yet, sent at once so that the archive likely stamps it in the second of the read: it follows
  // the read message in the archive.
  mark = first->Mark();
  bob->Send("send alice@localhost three");
  ASSERT_TRUE(first->WaitForLine("host: received bob@localhost \"three\"", mark)) << first->Output();
  ASSERT_TRUE(ServerHolds(server_.dir(), {"kelu:read:positions", "bob@localhost"})) << first->Output();
  EXPECT_EQ(SessionLine(*first, "bob@localhost"), "host: session bob@localhost group 0 unread 1") << first->Output();
  ASSERT_EQ(0, first->Quit()) << first->Output();

  auto second = SignedIn("alice", secondDir.path(), aliceSignIn);
  ASSERT_TRUE(second->WaitForLine("host: await chat -> reached", 0, seconds(40))) << second->Output();
  ASSERT_TRUE(CaughtUp(*second)) << second->Output();
  EXPECT_EQ(StoredMessages(secondDir.path()).size(), 3u) << second->Output();
  EXPECT_EQ(SessionLine(*second, "bob@localhost"), "host: session bob@localhost group 0 unread 1") << second->Output();
  EXPECT_EQ(0, second->Quit()) << second->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
}

}  // namespace
}  // namespace xmpp_server_test
