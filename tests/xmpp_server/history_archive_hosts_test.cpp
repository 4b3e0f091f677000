// A chat's older history comes from the server's message archive: alice and bob chat over a real prosody,
// then bob's host starts on an empty data folder with its clock an hour ahead (a long absence, so the
// catch-up after its login finds nothing) and `history alice@localhost` pages back through the archive:
// the newest page first, a second page further back, each message once and in order, also when a
// restarted host asks for a page again.

#include <gtest/gtest.h>

#include <algorithm>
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

class HistoryArchiveHostsTest : public SignedInHostsFixture {
 protected:
  // Runs `history <peer> <count>`: the bodies the host lists (in its order) and, when it pages back through
  // the archive, the request id of that fetch (else "").
  static std::vector<std::string> ListHistory(LiveHost& host, const std::string& peer, int count,
                                              std::string* fetching) {
    const size_t mark = host.Mark();
    host.Send("history " + peer + " " + std::to_string(count));
    std::vector<std::string> bodies;
    const std::string end = "host: history " + peer + " ";
    std::string last;
    int listed = -1, ids = 0;
    host.WaitFor(
        [&](const std::string& l) {
          last = l;
          if (l.rfind(end + "-> ", 0) == 0) listed = std::stoi(l.substr((end + "-> ").size()));
          if (l.rfind("host: message ", 0) == 0 && l.find(" id ") != std::string::npos &&
              l.find(" \"") == std::string::npos) {
            ++ids;
          } else if (l.rfind("host: message ", 0) == 0) {
            const size_t open = l.find(" \"");
            bodies.push_back(l.substr(open + 2, l.rfind('"') - open - 2));
          }
          // Fewer than asked end with the fetch line; a full page ends with its last message.
          return l.rfind(end + "fetching ", 0) == 0 || l.rfind(end + "not fetched", 0) == 0 ||
                 (listed == count && ids == count);
        },
        mark);
    if (fetching) *fetching = last.rfind(end + "fetching ", 0) == 0 ? last.substr((end + "fetching ").size()) : "";
    return bodies;
  }

  // Pages back once and waits until the page is in; the number of archived messages it brought, or -1.
  static int FetchPage(LiveHost& host, const std::string& peer, int count) {
    std::string request;
    ListHistory(host, peer, count, &request);
    if (request.empty()) return -1;
    const std::string head = "msg.OnDataSyncEvent " + request + " " + peer + " 0 ";
    std::string line;
    if (!host.WaitFor(
            [&](const std::string& l) {
              if (l.rfind(head, 0) != 0) return false;
              line = l;
              return true;
            },
            0)) {
      return -1;
    }
    return std::stoi(line.substr(head.size()));
  }
};

TEST_F(HistoryArchiveHostsTest, AHostOnAnEmptyDataFolderPagesBackThroughTheArchiveEachMessageOnceInOrder) {
  ScratchFolder aliceDir, bobDir, bobNewDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();

  // Sent in a burst: several share a second of the archive's clock.
  const std::vector<std::string> sent{"h1", "h2", "h3", "h4", "h5", "h6", "h7"};
  for (const std::string& body : sent) alice->Send("send bob@localhost " + body);
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"h7\"", 0, seconds(40))) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();

  bob = ChatServerFixture::SignedIn("bob", bobNewDir.path(), bobSignIn.path(), {"--clock-ahead", "3600"});
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();

  // Nothing stored: the newest page, then one further back.
  EXPECT_EQ(FetchPage(*bob, "alice@localhost", 3), 3) << bob->Output();
  EXPECT_EQ(ListHistory(*bob, "alice@localhost", 3, nullptr), (std::vector<std::string>{"h5", "h6", "h7"}))
      << bob->Output();
  EXPECT_EQ(FetchPage(*bob, "alice@localhost", 6), 3) << bob->Output();
  EXPECT_EQ(ListHistory(*bob, "alice@localhost", 6, nullptr),
            (std::vector<std::string>{"h2", "h3", "h4", "h5", "h6", "h7"}))
      << bob->Output();
  // The last page holds fewer than asked: the beginning of the chat.
  EXPECT_EQ(FetchPage(*bob, "alice@localhost", 9), 1) << bob->Output();
  EXPECT_EQ(ListHistory(*bob, "alice@localhost", 7, nullptr), sent) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();

  // A restarted host asks again from the oldest stored message: what it brings is stored already.
  bob = ChatServerFixture::SignedIn("bob", bobNewDir.path(), bobSignIn.path(), {"--clock-ahead", "3600"});
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();
  EXPECT_GE(FetchPage(*bob, "alice@localhost", 10), 0) << bob->Output();
  std::string again;
  EXPECT_EQ(ListHistory(*bob, "alice@localhost", 10, &again), sent) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  std::vector<std::string> stored;
  for (const StoredMessage& row : StoredMessages(bobNewDir.path())) stored.push_back(row.body);
  EXPECT_EQ(stored.size(), sent.size());
}

TEST_F(HistoryArchiveHostsTest, AHostOnAnEmptyDataFolderListsTheUsersOwnArchivedMessagesAsSent) {
  ScratchFolder aliceDir, aliceNewDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
  const std::vector<std::string> sent{"own-1", "own-2", "own-3"};
  for (const std::string& body : sent) alice->Send("send bob@localhost " + body);
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"own-3\"", 0, seconds(40))) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();

  alice = ChatServerFixture::SignedIn("alice", aliceNewDir.path(), aliceSignIn.path(), {"--clock-ahead", "3600"});
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(CaughtUp(*alice)) << alice->Output();
  EXPECT_EQ(FetchPage(*alice, "bob@localhost", 3), 3) << alice->Output();
  const size_t mark = alice->Mark();
  alice->Send("history bob@localhost 3");
  for (const std::string& body : sent) {
    EXPECT_TRUE(alice->WaitFor(
        [&](const std::string& l) {
          return l.rfind("host: message ", 0) == 0 && l.ends_with(" alice@localhost \"" + body + "\" sent");
        },
        mark))
        << body << "\n"
        << alice->Output();
  }
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

// bob's clock is an hour behind, alice's right: live texts both ways, texts that wait for bob in the server while he
// is away, and live ones again after his return are listed in one order on both hosts: every road is timed by the
// server's clock.
TEST_F(HistoryArchiveHostsTest, AHostWhoseClockIsAnHourBehindListsLiveAndStoredTextsInThePeersOrder) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  const std::vector<std::string> behind{"--clock-ahead", "-3600"};
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = ChatServerFixture::SignedIn("bob", bobDir.path(), bobSignIn.path(), behind);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();
  std::vector<std::string> written;
  auto aliceWrites = [&](const std::string& text) {
    const size_t mark = bob->Mark();
    alice->Send("send bob@localhost " + text);
    written.push_back(text);
    return bob->WaitForLine("host: received alice@localhost \"" + text + "\"", mark);
  };
  auto bobWrites = [&](const std::string& text) {
    const size_t mark = alice->Mark();
    bob->Send("send alice@localhost " + text);
    written.push_back(text);
    return alice->WaitForLine("host: received bob@localhost \"" + text + "\"", mark);
  };
  for (const char* text : {"live-1", "live-2", "live-3"}) ASSERT_TRUE(aliceWrites(text)) << bob->Output();
  ASSERT_TRUE(bobWrites("reply-1")) << alice->Output();
  ASSERT_EQ(0, bob->Quit()) << bob->Output();

  for (const char* text : {"away-1", "away-2", "away-3"}) {
    alice->Send(std::string("send bob@localhost ") + text);
    written.push_back(text);
  }
  ASSERT_TRUE(ServerHolds(server_.dir(), {"away-3"})) << alice->Output();
  bob = ChatServerFixture::SignedIn("bob", bobDir.path(), bobSignIn.path(), behind);
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"away-3\"", 0)) << bob->Output();
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();
  for (const char* text : {"live-4", "live-5"}) ASSERT_TRUE(aliceWrites(text)) << bob->Output();
  ASSERT_TRUE(bobWrites("reply-2")) << alice->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  EXPECT_EQ(ShownOrder(aliceDir.path()), written);
  EXPECT_EQ(ShownOrder(bobDir.path()), written);
}

// alice's wall clock is set back 30 s and then an hour forward while she chats: each of bob's live replies is listed
// after the text it answers, at both ends. The server's time is counted on from the login by a clock that no setting
// of the wall clock moves.
TEST_F(HistoryArchiveHostsTest, AWallClockSetAfterTheLoginLeavesEveryReplyAfterWhatItAnswers) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
  std::vector<std::string> written;
  auto exchange = [&](const std::string& n) {
    const size_t atBob = bob->Mark();
    alice->Send("send bob@localhost ask-" + n);
    written.push_back("ask-" + n);
    if (!bob->WaitForLine("host: received alice@localhost \"ask-" + n + "\"", atBob)) return false;
    const size_t atAlice = alice->Mark();
    bob->Send("send alice@localhost reply-" + n);
    written.push_back("reply-" + n);
    return alice->WaitForLine("host: received bob@localhost \"reply-" + n + "\"", atAlice);
  };
  auto setClock = [&](int seconds) {
    const size_t mark = alice->Mark();
    alice->Send("clock-ahead " + std::to_string(seconds));
    return alice->WaitForLine("host: clock-ahead " + std::to_string(seconds) + " -> 1", mark);
  };
  ASSERT_TRUE(exchange("0")) << alice->Output() << bob->Output();
  ASSERT_TRUE(setClock(-30)) << alice->Output();
  ASSERT_TRUE(exchange("1")) << alice->Output() << bob->Output();
  ASSERT_TRUE(setClock(3600 - 30)) << alice->Output();
  ASSERT_TRUE(exchange("2")) << alice->Output() << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  EXPECT_EQ(ShownOrder(aliceDir.path()), written);
  EXPECT_EQ(ShownOrder(bobDir.path()), written);
}

}  // namespace
}  // namespace xmpp_server_test
