// Notification settings shared through prosody's private storage: two hosts signed in as alice, a setting
// made on one, and the other's notify decision for bob's next message after it signed in again.

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

class NotifySettingsServerTest : public SignedInHostsFixture {
 protected:
  // alice's second host and bob, signed in and each in the other's roster; alice's first host comes later.
  void StartSecondAndBob() {
    second_ = SignedIn("alice", secondDir_.path(), aliceSignIn_);
    bob_ = SignedIn("bob", bobDir_.path(), bobSignIn_);
    for (LiveHost* host : {second_.get(), bob_.get()})
      ASSERT_TRUE(host->WaitForLine("host: await chat -> reached", 0, seconds(40))) << host->Output();
    ASSERT_TRUE(bob_->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob_->Output();
  }

  // Signs the host in again in the same process: its settings are read anew and fetched from the server.
  static void SignInAgain(LiveHost& host, const std::string& user) {
    const size_t mark = host.Mark();
    host.Send("login " + user + "@example.com any");
    host.Send("await signed-in 30000");
    host.Send("await chat 30000");
    ASSERT_TRUE(host.WaitForLine("host: await chat -> reached", mark, seconds(40))) << host.Output();
  }

  // Lists the host's settings until a line of them holds the text (the fetch answer comes on its own time).
  static bool SettingsShow(LiveHost& host, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      const size_t mark = host.Mark();
      host.Send("notify-settings");
      if (!host.WaitForPrefix("host: notify-settings in-call", mark)) return false;
      auto holds = [&](const std::string& l) {
        return l.rfind("host: notify-settings ", 0) == 0 && l.find(text) != std::string::npos;
      };
      if (host.WaitFor(holds, mark, std::chrono::milliseconds(100))) return true;
    }
    return false;
  }

  // Waits for the message's text at the host and answers the decision printed for it.
  // `room` names the room of a room message: its received line names it after the writer.
  static std::string DecisionFor(LiveHost& host, const std::string& from, const std::string& text, size_t mark,
                                 const std::string& room = "") {
    const std::string where = room.empty() ? from : from + " in " + room;
    if (!host.WaitForLine("host: received " + where + " \"" + text + "\"" + (room.empty() ? "" : kTeamNameField), mark)) return "not received";
    std::string decision = "none";
    host.WaitFor(
        [&](const std::string& l) {
          if (l.rfind("host: notify ", 0) != 0) return false;
          decision = l.substr(l.rfind(' ') + 1);
          return true;
        },
        mark, seconds(5));
    return decision;
  }

  ScratchFolder firstDir_, secondDir_, bobDir_;
  ScratchFile aliceSignIn_{ChatSignInScript("alice")}, bobSignIn_{ChatSignInScript("bob")};
  std::unique_ptr<LiveHost> second_, bob_;
};

// "HH:MM" of local time now plus the minutes.
std::string LocalClock(int minutesFromNow) {
  const time_t t = time(nullptr) + minutesFromNow * 60;
  struct tm local {};
  localtime_r(&t, &local);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

// Both hosts of alice use the one desktop resource, so the later sign-in replaces the other's session: the
// settings travel only through the server.
TEST_F(NotifySettingsServerTest, DndSetOnOneHostSuppressesOnTheOtherAfterItSignsInAgain) {
  StartSecondAndBob();
  if (HasFatalFailure()) return;
  LiveHost* second = second_.get();
  LiveHost* bob = bob_.get();
  size_t mark = second->Mark();
  bob->Send("send alice@localhost before");
  EXPECT_EQ(DecisionFor(*second, "bob@localhost", "before", mark), "notify") << second->Output();

  // A period around now, set on the first host and stored on the server.
  auto first = SignedIn("alice", firstDir_.path(), aliceSignIn_);
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  mark = first->Mark();
  first->Send("dnd " + LocalClock(-60) + " " + LocalClock(60));
  ASSERT_TRUE(first->WaitForLine("host: dnd -> 1", mark)) << first->Output();
  ASSERT_TRUE(ServerHolds(server_.dir(), {"kelu:notify:dnd"})) << first->Output();
  EXPECT_EQ(0, first->Quit()) << first->Output();

  SignInAgain(*second, "alice");
  ASSERT_TRUE(SettingsShow(*second, "in-period=1")) << second->Output();
  mark = second->Mark();
  bob->Send("send alice@localhost during");
  EXPECT_EQ(DecisionFor(*second, "bob@localhost", "during", mark), "suppress") << second->Output();
  for (LiveHost* host : {second, bob}) EXPECT_EQ(0, host->Quit()) << host->Output();
}

TEST_F(NotifySettingsServerTest, MuteSetOnOneHostSuppressesTheRoomOnTheOtherAfterItSignsInAgain) {
  StartSecondAndBob();
  if (HasFatalFailure()) return;
  LiveHost* second = second_.get();
  LiveHost* bob = bob_.get();

  // A room of alice's second host with bob; his message there notifies.
  ASSERT_TRUE(RosterShows(*second, "host: buddy bob@localhost \"\" presence 3")) << second->Output();
  const size_t bobMark = bob->Mark();
  const std::string room = CreateRoom(*second, "alice", "bob@localhost");
  ASSERT_FALSE(room.empty()) << second->Output();
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room + " ", bobMark)) << bob->Output();
  size_t mark = second->Mark();
  bob->Send("send " + room + " one");
  EXPECT_EQ(DecisionFor(*second, "bob@localhost", "one", mark, room), "notify") << second->Output();

  // The first host mutes the room; the server stores the channel's setting.
  auto first = SignedIn("alice", firstDir_.path(), aliceSignIn_);
  ASSERT_TRUE(first->WaitForLine("host: await chat -> reached", 0, seconds(40))) << first->Output();
  mark = first->Mark();
  first->Send("mute " + room);
  ASSERT_TRUE(first->WaitForLine("host: mute -> 1", mark)) << first->Output();
  ASSERT_TRUE(ServerHolds(server_.dir(), {"kelu:notify:mucnotify", room})) << first->Output();
  EXPECT_EQ(0, first->Quit()) << first->Output();

  // Signed in again, the second host reads the mute: bob's next room message is held back, his next
  // one-to-one message is not.
  SignInAgain(*second, "alice");
  ASSERT_TRUE(SettingsShow(*second, "channel " + room + " mute")) << second->Output();
  mark = second->Mark();
  bob->Send("send " + room + " two");
  EXPECT_EQ(DecisionFor(*second, "bob@localhost", "two", mark, room), "suppress") << second->Output();
  mark = second->Mark();
  bob->Send("send alice@localhost three");
  EXPECT_EQ(DecisionFor(*second, "bob@localhost", "three", mark), "notify") << second->Output();
  for (LiveHost* host : {second, bob}) EXPECT_EQ(0, host->Quit()) << host->Output();
}

}  // namespace
}  // namespace xmpp_server_test
