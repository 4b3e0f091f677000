// Nothing the server handed over is lost, and rooms keep their members, over a real prosody with offline
// storage and the message archive on: a receiving host killed while messages arrive stores every message
// the sender lists "sent" exactly once after its restart; a message to an offline contact arrives at its next
// login, shown at the time it was sent (by the server's stamp, never one the sender put in); a room made with
// 20 members lists 20 on both sides after both hosts restarted.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "live_host.h"
#include "local_chat_server.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

// How often each body is stored under the data folder, for the rows of the given direction and state
// (state -1: any).
std::map<std::string, int> StoredBodies(const std::string& dataDir, int outgoing, int state) {
  // A body stored twice counts 2, which is how the tests below notice a duplicate; a body that was
  // not stored has no entry.
  std::map<std::string, int> bodies;
  for (const StoredMessage& row : StoredMessages(dataDir)) {
    if (row.outgoing == outgoing && (state < 0 || row.state == state)) ++bodies[row.body];
  }
  return bodies;
}

// Runs whole hosts as processes against the test's own server. The tests follow a host through its
// output lines while it runs and read its data folder for what was really stored.
class DeliveryCatchUpTest : public ChatServerFixture {
 protected:
  // Hides the base class's SignedIn: tests here hand over the script file itself and pass no
  // further options.
  std::unique_ptr<LiveHost> SignedIn(const std::string& user, const std::string& dataDir, const ScratchFile& signIn) {
    return ChatServerFixture::SignedIn(user, dataDir, signIn.path());
  }
  // Both hosts' chat sessions are logged in.
  static void BothIn(LiveHost& a, LiveHost& b) {
    // A failed ASSERT leaves only this helper, so a caller must check HasFatalFailure() before it
    // goes on. The search starts at 0 because the line may already have been printed.
    ASSERT_TRUE(a.WaitForLine("host: await chat -> reached", 0, seconds(40))) << a.Output();
    ASSERT_TRUE(b.WaitForLine("host: await chat -> reached", 0, seconds(40))) << b.Output();
  }
  // The members the host lists for its only room.
  static std::vector<std::string> RoomMembers(LiveHost& host) {
    // Taken before the command goes out, so that the answer to an earlier "groups" is not read
    // again.
    const size_t mark = host.Mark();
    host.Send("groups");
    std::string line;
    if (!host.WaitFor(
            [&](const std::string& l) {
              // rfind(..., 0) tests for a prefix. The matching line is kept in `line`, since the
              // wait itself only tells whether one came.
              if (l.rfind("host: group ", 0) != 0 || l.find("@conference.localhost") == std::string::npos) return false;
              line = l;
              return true;
            },
            mark)) {
      // With no such line in time the list is empty, so a caller's size check fails with 0.
      return {};
    }
    std::vector<std::string> members;
    // The members are the words after the line's last double quote: a line ending in "Twenty"
    // a@localhost b@localhost gives two. Spaces inside the quotes therefore do not add members.
    std::istringstream words(line.substr(line.rfind('"') + 1));
    for (std::string w; words >> w;) members.push_back(w);
    return members;
  }
};

TEST_F(DeliveryCatchUpTest, AReceiverKilledWhileMessagesArriveStoresEverySentMessageOnceAfterItsRestart) {
  ASSERT_TRUE(server_.Befriend("alice", "bob"));
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  BothIn(*alice, *bob);
  if (HasFatalFailure()) return;
  // Until alice's roster names bob, a send to him is refused as one to a stranger.
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
  // Bob's own login work is waited for before the burst, so that the kill below falls among the
  // new messages.
  ASSERT_TRUE(bob->WaitForLine("msg.OnUserDataReady", 0)) << bob->Output();
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();

  constexpr int kMessages = 200;
  // Only results printed after this mark count as answers to the burst.
  const size_t mark = alice->Mark();
  for (int i = 1; i <= kMessages; ++i) alice->Send("send bob@localhost n" + std::to_string(i));
  // Killed while the messages arrive: some stored, some in flight.
  ASSERT_TRUE(bob->WaitForPrefix("host: received alice@localhost \"n20", 0, seconds(60))) << bob->Output();
  bob->Kill();
  int answered = 0;
  EXPECT_TRUE(alice->WaitFor(
      [&](const std::string& l) {
        // The && raises the counter only on a send result, and the wait ends at the 200th. Any
        // outcome counts as an answer here; which messages were really sent is read from alice's
        // store afterwards.
        return l.rfind("msg.OnMessageSendResult bob@localhost ", 0) == 0 && ++answered == kMessages;
      },
      mark, seconds(120)))
      << answered << " of " << kMessages << " answered\n"
      << alice->Output();

  // The same data folder as before the kill: the rows already stored are still there, so a message
  // that is delivered again and stored again would show as a count of 2.
  bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();
  // Offline messages and the archive may both bring a message: it is stored once.
  const std::map<std::string, int> sent = StoredBodies(aliceDir.path(), 1, 2);
  // The map holds distinct bodies, and n1 to n200 all differ, so 200 entries mean that every
  // message reached state 2 in alice's store.
  EXPECT_EQ(sent.size(), static_cast<size_t>(kMessages));
  std::map<std::string, int> received;
  // Looks up to 100 times, 100 ms apart, so for about 10 seconds plus the reading, and stops early
  // once every sent body is there. Running out is no failure here; the counts after the hosts quit
  // decide.
  for (int i = 0; i < 100; ++i) {
    received = StoredBodies(bobDir.path(), 0, -1);
    bool all = true;
    for (const auto& [body, count] : sent) all = all && received.count(body);
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  // Read again once both hosts have ended, so that a duplicate stored after the loop stopped is
  // counted too.
  received = StoredBodies(bobDir.path(), 0, -1);
  // For a missing body, operator[] adds an entry of 0, which fails the comparison with 1; this is
  // why `received` is not const.
  for (const auto& [body, count] : sent) EXPECT_EQ(received[body], 1) << body;
  // Covers the other direction as well: a body bob stored that alice does not list as sent must
  // also be there just once.
  for (const auto& [body, count] : received) EXPECT_EQ(count, 1) << body;
}

TEST_F(DeliveryCatchUpTest, AMessageToAnOfflineContactArrivesAtItsNextLogin) {
  ASSERT_TRUE(server_.Befriend("alice", "bob"));
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
  // Bob has no host running yet, so the server has to keep what is sent from here on.
  const size_t mark = alice->Mark();
  alice->Send("send bob@localhost while you were away");
  ASSERT_TRUE(alice->WaitForPrefix("msg.OnMessageSendResult bob@localhost ", mark)) << alice->Output();
  // The wait before accepts any outcome; this one asks for a line after the mark that ends in 0.
  EXPECT_TRUE(alice->WaitFor([](const std::string& l) { return l.ends_with(" 0"); }, mark)) << alice->Output();

  // Bob's host first starts after alice's send was answered, so the message can only come from
  // what the server kept.
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  EXPECT_TRUE(bob->WaitForLine("host: received alice@localhost \"while you were away\"", 0, seconds(40)))
      << bob->Output();
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  // Compares the whole map, so a second copy or any other incoming message fails too.
  EXPECT_EQ(StoredBodies(bobDir.path(), 0, -1), (std::map<std::string, int>{{"while you were away", 1}}));
}

TEST_F(DeliveryCatchUpTest, AMessageKeptOfflineShowsWhenItWasSentNotWhenItWasFetched) {
  ASSERT_TRUE(server_.Befriend("alice", "bob"));
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
  // The internal value is in microseconds; taking off the offset to the time_t epoch and dividing
  // by 1000 gives Unix milliseconds, the unit of the stored timeMs. For example,
  // 1,700,000,000,000,000 microseconds after that epoch become 1,700,000,000,000.
  const int64_t sentMs = (Hux::Time::Now().ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000;
  const size_t mark = alice->Mark();
  alice->Send("send bob@localhost kept for you");
  ASSERT_TRUE(alice->WaitFor([](const std::string& l) { return l.ends_with(" 0"); }, mark)) << alice->Output();
  // Bob signs in well after: the server kept the message meanwhile.
  std::this_thread::sleep_for(seconds(4));
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"kept for you\"", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  const std::vector<StoredMessage> rows = StoredMessages(bobDir.path());
  // Must stop the test on failure, because rows[0] is read next.
  ASSERT_EQ(rows.size(), 1u);
  // The tolerance of 3000 ms has to stay below the 4 second sleep: a message timed at its fetch
  // would be at least 4000 ms after sentMs and fail. Change the two together.
  EXPECT_NEAR(static_cast<double>(rows[0].timeMs), static_cast<double>(sentMs), 3000.0);
}

TEST_F(DeliveryCatchUpTest, ADelayStampTheSenderPutInItselfIsNotTaken) {
  std::string python;
  // Takes the first interpreter that can import slixmpp; the import serves as the probe, and exit
  // code 0 means it worked.
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    if (LocalChatServer::Run({candidate, "-c", "import slixmpp"}, {}, true) == 0) {
      python = candidate;
      break;
    }
  }
  if (python.empty())
    GTEST_SKIP() << "no python3 with slixmpp here (Debian python3-slixmpp, installed by scripts/setup.sh)";
  ASSERT_TRUE(server_.Befriend("alice", "bob"));
  ScratchFolder aliceDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
  const int64_t sentMs = (Hux::Time::Now().ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000;
  const std::string script =
      std::string(std::getenv("KCHAT_SOURCE_DIR")) + "/tests/xmpp_server/stock_delayed_sender.py";
  // Bob is played by a slixmpp script instead of a host, so that a stamp from 2001 can be handed
  // to it for the message.
  ASSERT_EQ(
      LocalChatServer::Run({python, script, "bob@localhost", "bob-pass", "127.0.0.1", std::to_string(server_.port()),
                            server_.CaFile(), "alice@localhost", "claims-an-old-time", "2001-01-01T00:00:00Z"},
                           {}, true),
      0);
  ASSERT_TRUE(alice->WaitForLine("host: received bob@localhost \"claims-an-old-time\"", 0)) << alice->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  const std::vector<StoredMessage> rows = StoredMessages(aliceDir.path());
  ASSERT_EQ(rows.size(), 1u);
  // Ten seconds leave room for the script to start, log in and send, while the claimed time of
  // 2001 would miss by many years.
  EXPECT_NEAR(static_cast<double>(rows[0].timeMs), static_cast<double>(sentMs), 10000.0);
}

TEST_F(DeliveryCatchUpTest, ARoomMadeWithTwentyMembersListsThemOnBothSidesAfterRestarts) {
  // alice makes the room with bob and 18 more of her contacts.
  std::string members = "bob@localhost";
  ASSERT_TRUE(server_.Befriend("alice", "bob"));
  // Bob and these 18 make 19 invited members; with alice, who makes the room, the lists must show
  // 20. Each account is registered before it is befriended.
  for (int i = 1; i <= 18; ++i) {
    const std::string user = "member" + std::to_string(i);
    ASSERT_TRUE(server_.Register(user)) << user;
    ASSERT_TRUE(server_.Befriend("alice", user)) << user;
    members += " " + user + "@localhost";
  }
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  BothIn(*alice, *bob);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged member18@localhost", 0)) << alice->Output();

  const size_t mark = alice->Mark();
  alice->Send("group Twenty " + members);
  ASSERT_TRUE(alice->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost ", mark)) << alice->Output();
  // Searched from 0, not from a mark: bob may have printed his event before alice's was seen here.
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost ", 0)) << bob->Output();
  EXPECT_EQ(RoomMembers(*alice).size(), 20u) << alice->Output();
  EXPECT_EQ(RoomMembers(*bob).size(), 20u) << bob->Output();

  // Both hosts must have quit before the assignments below. Each of those starts the new host
  // before it destroys the old object, so otherwise two hosts would run on one data folder.
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  bob = SignedIn("bob", bobDir.path(), bobSignIn);
  BothIn(*alice, *bob);
  if (HasFatalFailure()) return;
  // The new processes were never sent the group command, so the 20 members must come from what was
  // kept in the data folder or on the server.
  EXPECT_EQ(RoomMembers(*alice).size(), 20u) << alice->Output();
  EXPECT_EQ(RoomMembers(*bob).size(), 20u) << bob->Output();
}

}  // namespace
}  // namespace xmpp_server_test
