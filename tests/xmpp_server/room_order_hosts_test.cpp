// The order of a room's texts on every host: alice's own text, bob's two written right after it and alice's answer,
// all within one second, are listed in the order written on both hosts, and so after a restart and a catch-up.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace room_order_test {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::milliseconds;
using std::chrono::seconds;

class RoomOrderHostsTest : public SignedInHostsFixture {
 protected:
  // Until the wall clock is a quarter into a second: texts written at once share it, and the first is listed well
  // past the second's start that the room's texts are counted up from.
  static void AQuarterIntoASecond() {
    const auto ms =
        std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()) % 1000;
    std::this_thread::sleep_for((milliseconds(1250) - ms) % 1000);
  }

  // Lists the room until nothing in it is "sending" (the server's acknowledgements may still be on their way).
  static std::vector<std::string> Settled(LiveHost& host, const std::string& room) {
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i) {
      lines = ListedMessages(host, room, 40);
      bool sending = false;
      for (const std::string& line : lines) sending = sending || line.ends_with(" sending");
      if (!sending) break;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return lines;
  }

  // Whether the host stored the texts within one second.
  static bool OneSecond(const std::string& dataDir, const std::vector<std::string>& texts) {
    std::map<std::string, int64_t> seconds;
    for (const StoredMessage& row : StoredMessages(dataDir)) seconds[row.body] = row.timeMs / 1000;
    for (const std::string& text : texts) {
      if (seconds.count(text) == 0 || seconds[text] != seconds[texts.front()]) return false;
    }
    return true;
  }

  void TextsOfOneSecondAreListedInTheOrderWritten();

  bool roomArchive_ = true;
};

// A server whose rooms keep no archive: the room names no text by an id of its own, and the restarted host reads
// what it missed in the join's history, which names its writers by nick.
class NoRoomArchiveOrderHostsTest : public RoomOrderHostsTest {
 protected:
  void SetUp() override {
    server_.SetRoomArchive(false);
    roomArchive_ = false;
    RoomOrderHostsTest::SetUp();
  }
};

TEST_F(RoomOrderHostsTest, TheUsersOwnTextAndTheAnswersOfItsSecondAreListedInTheOrderWrittenOnEveryHost) {
  TextsOfOneSecondAreListedInTheOrderWritten();
}

TEST_F(NoRoomArchiveOrderHostsTest, TheUsersOwnTextAndTheAnswersOfItsSecondAreListedInTheOrderWrittenOnEveryHost) {
  TextsOfOneSecondAreListedInTheOrderWritten();
}

void RoomOrderHostsTest::TextsOfOneSecondAreListedInTheOrderWritten() {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
  const std::string room = CreateRoom(*alice, "alice", "bob@localhost");
  ASSERT_FALSE(room.empty()) << alice->Output();
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room, 0)) << bob->Output();

  const std::string fromAlice = "host: received alice@localhost in " + room + " \"";
  const std::string fromBob = "host: received bob@localhost in " + room + " \"";
  std::vector<std::string> onAlice, onBob;
  // Each text is in the room (the other host has it) before the next is written. A round that did not fit in one
  // second (a loaded machine) is written again, so that one round shows the order within a second.
  for (int round = 1; round <= 3; ++round) {
    const std::string n = std::to_string(round);
    const std::vector<std::string> texts = {"eins-" + n, "zwei-" + n, "drei-" + n, "vier-" + n};
    AQuarterIntoASecond();
    size_t mark = bob->Mark();
    alice->Send("send " + room + " " + texts[0]);
    ASSERT_TRUE(bob->WaitForPrefix(fromAlice + texts[0] + "\"", mark)) << bob->Output();
    mark = alice->Mark();
    bob->Send("send " + room + " " + texts[1]);
    bob->Send("send " + room + " " + texts[2]);
    ASSERT_TRUE(alice->WaitForPrefix(fromBob + texts[2] + "\"", mark)) << alice->Output();
    mark = bob->Mark();
    alice->Send("send " + room + " " + texts[3]);
    ASSERT_TRUE(bob->WaitForPrefix(fromAlice + texts[3] + "\"", mark)) << bob->Output();
    for (size_t i = 0; i < texts.size(); ++i) {
      const bool alices = i == 0 || i == 3;
      onAlice.push_back((alices ? "alice" : "bob") + std::string("@localhost \"") + texts[i] +
                        (alices ? "\" sent" : "\" received"));
      onBob.push_back((alices ? "alice" : "bob") + std::string("@localhost \"") + texts[i] +
                      (alices ? "\" received" : "\" sent"));
    }
    if (OneSecond(aliceDir.path(), texts) && OneSecond(bobDir.path(), texts)) break;
  }
  EXPECT_EQ(Settled(*alice, room), onAlice) << alice->Output();
  EXPECT_EQ(Settled(*bob, room), onBob) << bob->Output();

  // alice's host restarts while bob writes: what the catch-up brings follows, the rest keeps its order.
  ASSERT_EQ(0, alice->Quit()) << alice->Output();
  bob->Send("send " + room + " unterwegs");
  alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  // The join's history names its writer by nick.
  const std::string writer = roomArchive_ ? "bob@localhost" : room + "/bob@localhost";
  ASSERT_TRUE(alice->WaitForPrefix("host: received " + writer + " in " + room + " \"unterwegs\"", 0))
      << alice->Output();
  onAlice.push_back(writer + " \"unterwegs\" received");
  EXPECT_EQ(Settled(*alice, room), onAlice) << alice->Output();
  for (LiveHost* host : {alice.get(), bob.get()}) EXPECT_EQ(0, host->Quit()) << host->Output();
}

}  // namespace room_order_test
}  // namespace xmpp_server_test
