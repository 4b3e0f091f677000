// A read position shared through prosody's private storage: alice's first host reads bob's first two messages and
// signs out; her second host signs in, catches the three up from the archive and shows only the third unread. And
// the other way: what the first host received live and the second read shows read on the first. Both hosts use the
// one desktop resource, so they run one after the other.

#include <gtest/gtest.h>

#include <memory>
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

using ReadPositionHostsTest = SignedInHostsFixture;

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

// The first host times the messages it receives live on arrival, the second those it catches up by the archive's
// stamps: the read position names the message read, and the first host reads up to its own copy of it.
TEST_F(ReadPositionHostsTest, AHostThatReceivedLiveShowsNothingUnreadAfterAnotherHostReadIt) {
  ScratchFolder firstDir, secondDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();
  {
    auto second = SignedIn("alice", secondDir.path(), aliceSignIn);
    ASSERT_TRUE(second->WaitForLine("host: await chat -> reached", 0, seconds(40))) << second->Output();
    ASSERT_TRUE(CaughtUp(*second)) << second->Output();
    ASSERT_EQ(0, second->Quit()) << second->Output();
  }

  auto first = SignedIn("alice", firstDir.path(), aliceSignIn);
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  ASSERT_TRUE(CaughtUp(*first)) << first->Output();
  // A position of the chat on the server: what a host catches up after it counts as unread.
  size_t mark = first->Mark();
  bob->Send("send alice@localhost zero");
  ASSERT_TRUE(first->WaitForLine("host: received bob@localhost \"zero\"", mark)) << first->Output() << bob->Output();
  first->Send("read bob@localhost");
  ASSERT_TRUE(first->WaitForLine("host: read bob@localhost -> 1", mark)) << first->Output();
  ASSERT_TRUE(ServerHolds(server_.dir(), {"kelu:read:positions", "bob@localhost"})) << first->Output();
  mark = first->Mark();
  // In a burst: the archive stamps them within a second or two.
  for (int i = 1; i <= 5; ++i) bob->Send("send alice@localhost live-" + std::to_string(i));
  ASSERT_TRUE(first->WaitForLine("host: received bob@localhost \"live-5\"", mark)) << first->Output();
  EXPECT_EQ(SessionLine(*first, "bob@localhost"), "host: session bob@localhost group 0 unread 5") << first->Output();
  ASSERT_EQ(0, first->Quit()) << first->Output();

  auto second = SignedIn("alice", secondDir.path(), aliceSignIn);
  ASSERT_TRUE(second->WaitForLine("host: await chat -> reached", 0, seconds(40))) << second->Output();
  ASSERT_TRUE(CaughtUp(*second)) << second->Output();
  EXPECT_EQ(SessionLine(*second, "bob@localhost"), "host: session bob@localhost group 0 unread 5") << second->Output();
  const std::string before = ServerBytes(server_.dir());
  mark = second->Mark();
  second->Send("read bob@localhost");
  ASSERT_TRUE(second->WaitForLine("host: read bob@localhost -> 1", mark)) << second->Output();
  // The new position is written over the old one.
  for (int i = 0; i < 100 && ServerBytes(server_.dir()) == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(0, second->Quit()) << second->Output();

  first = SignedIn("alice", firstDir.path(), aliceSignIn);
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  ASSERT_TRUE(CaughtUp(*first)) << first->Output();
  EXPECT_EQ(SessionLine(*first, "bob@localhost"), "host: session bob@localhost group 0 unread 0") << first->Output();
  EXPECT_EQ(0, first->Quit()) << first->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
}

// alice's first host reads bob's texts while it cannot reach the server, in a chat no host of hers ever read (the
// server holds no position for it): its next sign-in tells the server, and her second host shows the chat read.
TEST_F(ReadPositionHostsTest, AReadMadeWhileSignedOutInAChatNeverReadReachesTheOtherHostAtTheNextSignIn) {
  ScratchFolder firstDir, secondDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  {
    auto second = SignedIn("alice", secondDir.path(), aliceSignIn);
    ASSERT_TRUE(second->WaitForLine("host: await chat -> reached", 0, seconds(40))) << second->Output();
    ASSERT_TRUE(CaughtUp(*second)) << second->Output();
    ASSERT_EQ(0, second->Quit()) << second->Output();
  }
  {
    auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
    auto first = SignedIn("alice", firstDir.path(), aliceSignIn);
    for (LiveHost* host : {bob.get(), first.get()}) {
      ASSERT_TRUE(host->WaitForLine("host: await chat -> reached", 0, seconds(40))) << host->Output();
    }
    ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();
    for (const char* text : {"one", "two", "three"}) {
      const size_t mark = first->Mark();
      bob->Send(std::string("send alice@localhost ") + text);
      ASSERT_TRUE(first->WaitForLine(std::string("host: received bob@localhost \"") + text + "\"", mark))
          << first->Output();
    }
    EXPECT_EQ(SessionLine(*first, "bob@localhost"), "host: session bob@localhost group 0 unread 3") << first->Output();
    ASSERT_EQ(0, first->Quit()) << first->Output();
    ASSERT_EQ(0, bob->Quit()) << bob->Output();
  }
  // Signed in to the service only: the chat server is away.
  ASSERT_TRUE(server_.Stop());
  {
    LiveHost away(firstDir.path(), {"--ws-script", aliceSignIn.path(), "--chat-server",
                                    "127.0.0.1:" + std::to_string(server_.port()), "--chat-ca", server_.CaFile()});
    away.Send("login alice@example.com any");
    away.Send("await signed-in 30000");
    ASSERT_TRUE(away.WaitForLine("host: await signed-in -> reached", 0, seconds(40))) << away.Output();
    const size_t mark = away.Mark();
    away.Send("read bob@localhost");
    ASSERT_TRUE(away.WaitForLine("host: read bob@localhost -> 1", mark)) << away.Output();
    EXPECT_EQ(SessionLine(away, "bob@localhost"), "host: session bob@localhost group 0 unread 0") << away.Output();
    ASSERT_EQ(0, away.Quit()) << away.Output();
  }
  std::string why;
  ASSERT_TRUE(server_.Start(&why)) << why;

  auto first = SignedIn("alice", firstDir.path(), aliceSignIn);
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  ASSERT_TRUE(CaughtUp(*first)) << first->Output();
  ASSERT_TRUE(ServerHolds(server_.dir(), {"kelu:read:positions", "bob@localhost"})) << first->Output();
  ASSERT_EQ(0, first->Quit()) << first->Output();

  auto second = SignedIn("alice", secondDir.path(), aliceSignIn);
  ASSERT_TRUE(second->WaitForLine("host: await chat -> reached", 0, seconds(40))) << second->Output();
  ASSERT_TRUE(CaughtUp(*second)) << second->Output();
  EXPECT_EQ(StoredMessages(secondDir.path()).size(), 3u) << second->Output();
  EXPECT_EQ(SessionLine(*second, "bob@localhost"), "host: session bob@localhost group 0 unread 0") << second->Output();
  EXPECT_EQ(0, second->Quit()) << second->Output();
}

}  // namespace
}  // namespace xmpp_server_test
