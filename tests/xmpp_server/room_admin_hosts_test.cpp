// Three host programs and a room on prosody's MUC: alice creates it with bob and carol, makes bob an
// administrator, renames it, removes carol and deletes it; each step reaches the other hosts' messengers and
// their stored groups. A member who leaves a room has the room's answer and no longer stores the group.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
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

using RoomAdminHostsTest = SignedInHostsFixture;

// Lists the host's stored groups until one line satisfies the check (events land on their own time).
// The jid of the room alice's "group" command made, from her host's answer after `mark`; empty when none came.
std::string CreatedRoom(LiveHost& host, size_t mark) {
  std::string room;
  host.WaitFor(
      [&](const std::string& l) {
        const std::string head = "msg.OnGroupEvent 0 alice@localhost ";
        if (l.rfind(head, 0) != 0) return false;
        room = l.substr(head.size(), l.find(' ', head.size()) - head.size());
        return true;
      },
      mark);
  return room;
}

bool GroupsShow(LiveHost& host, const std::function<bool(const std::string&)>& check) {
  for (int i = 0; i < 100; ++i) {
    const size_t mark = host.Mark();
    host.Send("groups");
    if (!host.WaitForPrefix("host: groups -> ", mark)) return false;
    if (host.WaitFor(check, mark, std::chrono::milliseconds(100))) return true;
  }
  return false;
}

// No stored group line names the room.
bool GroupGone(LiveHost& host, const std::string& room) {
  for (int i = 0; i < 100; ++i) {
    const size_t mark = host.Mark();
    host.Send("groups");
    if (!host.WaitForPrefix("host: groups -> ", mark)) return false;
    if (!host.WaitFor([&](const std::string& l) { return l.rfind("host: group " + room, 0) == 0; }, mark,
                      std::chrono::milliseconds(100))) {
      return true;
    }
  }
  return false;
}

TEST_F(RoomAdminHostsTest, OwnerStepsReachEveryMembersStore) {
  ThreeHosts hosts;
  ASSERT_TRUE(SignInThree(hosts));
  auto& [aliceDir, bobDir, carolDir, aliceSignIn, bobSignIn, carolSignIn, alice, bob, carol] = hosts;

  // The room, with its name on every side.
  size_t mark = alice->Mark();
  size_t bobMark = bob->Mark(), carolMark = carol->Mark();
  alice->Send("group Team bob@localhost carol@localhost");
  const std::string room = CreatedRoom(*alice, mark);
  ASSERT_FALSE(room.empty()) << alice->Output();
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room + " \"Team\"", bobMark)) << bob->Output();
  ASSERT_TRUE(carol->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room + " \"Team\"", carolMark))
      << carol->Output();
  // The stored chat shows the room's name beside its generated jid.
  for (LiveHost* host : {alice.get(), bob.get()}) {
    const size_t at = host->Mark();
    host->Send("sessions");
    EXPECT_TRUE(host->WaitFor(
        [&](const std::string& l) {
          return l.rfind("host: session " + room + " group 1 ", 0) == 0 && l.ends_with(" name \"Team\"");
        },
        at))
        << host->Output();
  }

  // Bob becomes an administrator.
  mark = alice->Mark();
  carolMark = carol->Mark();
  alice->Send("group-admins " + room + " bob@localhost");
  EXPECT_TRUE(alice->WaitForLine("host: group-admins " + room + " -> 1", mark)) << alice->Output();
  EXPECT_TRUE(alice->WaitForLine("msg.OnGroupEvent39 0 alice@localhost " + room + " bob@localhost", mark))
      << alice->Output();
  EXPECT_TRUE(carol->WaitFor(
      [&](const std::string& l) {
        return l.rfind("msg.OnGroupEvent39 0 ", 0) == 0 && l.ends_with(" " + room + " bob@localhost");
      },
      carolMark))
      << carol->Output();
  auto bobIsAdmin = [&](const std::string& l) {
    return l.rfind("host: group " + room + " ", 0) == 0 && l.ends_with(" admins bob@localhost");
  };
  EXPECT_TRUE(GroupsShow(*carol, bobIsAdmin)) << carol->Output();
  EXPECT_TRUE(GroupsShow(*bob, bobIsAdmin)) << bob->Output();

  // A rename.
  mark = alice->Mark();
  bobMark = bob->Mark();
  carolMark = carol->Mark();
  alice->Send("group-rename " + room + " Team B");
  EXPECT_TRUE(alice->WaitForLine("msg.OnGroupEvent31 0 alice@localhost " + room + " \"Team B\"", mark))
      << alice->Output();
  for (LiveHost* host : {bob.get(), carol.get()}) {
    EXPECT_TRUE(host->WaitFor(
        [&](const std::string& l) {
          return l.rfind("msg.OnGroupEvent31 0 ", 0) == 0 && l.ends_with(room + " \"Team B\"");
        },
        host == bob.get() ? bobMark : carolMark))
        << host->Output();
    EXPECT_TRUE(GroupsShow(*host, [&](const std::string& l) {
      return l.rfind("host: group " + room + " \"Team B\"", 0) == 0;
    })) << host->Output();
  }

  // Carol is removed: the group is gone from her store and from bob's member list.
  mark = alice->Mark();
  carolMark = carol->Mark();
  alice->Send("group-remove " + room + " carol@localhost");
  // The owner's host ends the removal with its result.
  EXPECT_TRUE(alice->WaitForLine("msg.OnGroupMemberEvent 0 alice@localhost " + room + " carol@localhost", mark))
      << alice->Output();
  EXPECT_TRUE(carol->WaitForLine("msg.OnGroupEvent37 " + room + " \"Team B\"", carolMark)) << carol->Output();
  EXPECT_TRUE(GroupGone(*carol, room)) << carol->Output();
  auto withoutCarol = [&](const std::string& l) {
    return l.rfind("host: group " + room + " ", 0) == 0 && l.find("carol@localhost") == std::string::npos;
  };
  EXPECT_TRUE(GroupsShow(*bob, withoutCarol)) << bob->Output();
  EXPECT_TRUE(GroupsShow(*alice, withoutCarol)) << alice->Output();

  // The room is deleted: gone from bob's store and from alice's.
  mark = alice->Mark();
  bobMark = bob->Mark();
  alice->Send("group-delete " + room);
  EXPECT_TRUE(alice->WaitForLine("msg.OnGroupEvent33 0 alice@localhost " + room, mark)) << alice->Output();
  EXPECT_TRUE(bob->WaitForLine("msg.OnGroupEvent37 " + room + " \"Team B\"", bobMark)) << bob->Output();
  EXPECT_TRUE(GroupGone(*bob, room)) << bob->Output();
  EXPECT_TRUE(GroupGone(*alice, room)) << alice->Output();
  for (LiveHost* host : {alice.get(), bob.get(), carol.get()}) EXPECT_EQ(0, host->Quit()) << host->Output();
}

TEST_F(RoomAdminHostsTest, AMemberWhoLeavesHasTheAnswerAndNoLongerStoresTheGroup) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  for (LiveHost* host : {alice.get(), bob.get()}) {
    ASSERT_TRUE(host->WaitForLine("host: await chat -> reached", 0, seconds(40))) << host->Output();
  }
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
  size_t mark = alice->Mark();
  const size_t bobMark = bob->Mark();
  alice->Send("group Duo bob@localhost");
  const std::string room = CreatedRoom(*alice, mark);
  ASSERT_FALSE(room.empty()) << alice->Output();
  ASSERT_TRUE(bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room + " \"Duo\"", bobMark)) << bob->Output();

  mark = bob->Mark();
  bob->Send("group-leave " + room);
  EXPECT_TRUE(bob->WaitForLine("host: group-leave " + room + " -> 1", mark)) << bob->Output();
  EXPECT_TRUE(bob->WaitForLine("msg.OnGroupEvent38 0 bob@localhost " + room + " \"Duo\"", mark)) << bob->Output();
  EXPECT_TRUE(GroupGone(*bob, room)) << bob->Output();
  EXPECT_TRUE(GroupsShow(*alice, [&](const std::string& l) { return l.rfind("host: group " + room + " ", 0) == 0; }))
      << alice->Output();
  for (LiveHost* host : {alice.get(), bob.get()}) EXPECT_EQ(0, host->Quit()) << host->Output();
}

// Whether the host's stored sessions list the jid.
bool SessionListed(LiveHost& host, const std::string& jid) {
  const size_t mark = host.Mark();
  host.Send("sessions");
  if (!host.WaitForPrefix("host: sessions -> ", mark)) return true;
  return host.WaitFor([&](const std::string& l) { return l.rfind("host: session " + jid + " ", 0) == 0; }, mark,
                      std::chrono::milliseconds(300));
}

// A room that went away for bob while his host was not running (the owner deleted it, or took his membership):
// after his next login it is gone from his groups and sessions, his UI was told, and a text into it is refused at
// once instead of waiting to fail.
TEST_F(RoomAdminHostsTest, ARoomGoneWhileAwayIsGoneAfterTheLogin) {
  struct Case {
    const char* what;
    std::string step;  // alice's command, after the room's jid
  } cases[] = {{"deleted by its owner", "group-delete"}, {"membership taken by the owner", "group-remove"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder aliceDir, bobDir;
    ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
    auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
    auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
    for (LiveHost* host : {alice.get(), bob.get()}) {
      ASSERT_TRUE(host->WaitForLine("host: await chat -> reached", 0, seconds(40))) << host->Output();
    }
    ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
    size_t mark = alice->Mark();
    size_t bobMark = bob->Mark();
    alice->Send("group Trio bob@localhost");
    const std::string room = CreatedRoom(*alice, mark);
    ASSERT_FALSE(room.empty()) << alice->Output();
    ASSERT_TRUE(bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room + " \"Trio\"", bobMark))
        << bob->Output();
    // A text in the room, so bob has its session.
    bobMark = bob->Mark();
    alice->Send("send " + room + " before");
    ASSERT_TRUE(bob->WaitForPrefix("msg.OnNewMessage " + room + " ", bobMark)) << bob->Output();
    ASSERT_TRUE(SessionListed(*bob, room)) << bob->Output();
    ASSERT_EQ(0, bob->Quit()) << bob->Output();

    mark = alice->Mark();
    alice->Send(c.step + " " + room + (c.step == "group-remove" ? " bob@localhost" : ""));
    ASSERT_TRUE(alice->WaitForPrefix("host: " + c.step + " " + room + " -> 1", mark)) << alice->Output();
    ASSERT_TRUE(alice->WaitFor(
        [&](const std::string& l) {
          return l.rfind("msg.OnGroupEvent33 0 alice@localhost " + room, 0) == 0 ||
                 l.rfind("msg.OnGroupMemberEvent 0 alice@localhost " + room + " bob@localhost", 0) == 0;
        },
        mark))
        << alice->Output();

    bob = SignedIn("bob", bobDir.path(), bobSignIn);
    ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
    EXPECT_TRUE(bob->WaitForLine("msg.OnGroupEvent37 " + room + " \"Trio\"", 0)) << bob->Output();
    EXPECT_TRUE(GroupGone(*bob, room)) << bob->Output();
    EXPECT_FALSE(SessionListed(*bob, room)) << bob->Output();
    mark = bob->Mark();
    bob->Send("send " + room + " after");
    EXPECT_TRUE(bob->WaitForPrefix("host: send " + room + " -> 0 ", mark)) << bob->Output();
    for (LiveHost* host : {alice.get(), bob.get()}) EXPECT_EQ(0, host->Quit()) << host->Output();
    std::printf("room %s while away: after the login gone from groups and sessions, the UI told, a text refused\n",
                c.what);
  }
}

}  // namespace
}  // namespace xmpp_server_test
