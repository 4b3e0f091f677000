// Rooms with stock XMPP clients (Debian's python3-slixmpp, tests/xmpp_server/stock_room_peer.py) as the other
// members: the owner's host restarted while three stock members write stores every message once, in the order
// written (those of its absence from the room's archive, those written the moment it is back while it still reads
// that archive, and the later ones); a room a stock client makes and invites the host to carries the texts written
// at the host's join, and the host's own, both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat_peer.h"
#include "host/host_run.h"
#include "hux/string_convert.h"
#include "platform/testing/hostile_chat_server.h"
#include "live_host.h"
#include "qvx_xmpp/strophe_answers.h"
#include "signed_in_hosts.h"
#include "stock_room_hosts.h"

namespace xmpp_server_test {
namespace room_catch_up_test {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

TEST(RoomArchiveResultTest, TakesRoomMessagesOfTheRoomWithAnIdOnly) {
  auto result = [](const std::string& message, const std::string& delay = "") {
    return "<message from='room@conference.localhost'><result xmlns='urn:xmpp:mam:2' queryid='q1' id='arch1'>"
           "<forwarded xmlns='urn:xmpp:forward:0'>" +
           delay + message + "</forwarded></result></message>";
  };
  const std::string stamp = "<delay xmlns='urn:xmpp:delay' stamp='2026-12-16T01:02:03Z'/>";
  auto mucItem = [](const std::string& jid) {
    return "<x xmlns='http://jabber.org/protocol/muc#user'><item jid='" + jid + "'/></x>";
  };
  struct Case {
    const char* what;
    std::string stanza;
    bool ok;
    std::string messageId, nick, realJid, sender;
    int64_t stampMs;
  } cases[] = {
      {"a room showing real jids",
       result("<message type='groupchat' from='room@conference.localhost/bob' id='m1'><body>Grüße</body>" +
                  mucItem("bob@localhost/res") + "</message>",
              stamp),
       true, "m1", "bob", "bob@localhost", "bob@localhost", 1797382923000},
      {"no id of its own: the archive's",
       result("<message type='groupchat' from='room@conference.localhost/carol'><body>x</body></message>"), true,
       "arch1", "carol", "", "room@conference.localhost/carol", -1},
      {"the user's nick without a real jid: that occupant's",
       result("<message type='groupchat' from='room@conference.localhost/alice@localhost' id='m2'><body>x</body>"
              "</message>"),
       true, "m2", "alice@localhost", "", "room@conference.localhost/alice@localhost", -1},
      {"a writer's item beside the room's that names another",
       result("<message type='groupchat' from='room@conference.localhost/bob' id='m3'><body>x</body>" +
              mucItem("alice@localhost") + mucItem("bob@localhost") + "</message>"),
       true, "m3", "bob", "", "room@conference.localhost/bob", -1},
      {"a writer's item beside the room's that agrees",
       result("<message type='groupchat' from='room@conference.localhost/bob' id='m4'><body>x</body>" +
              mucItem("bob@localhost/pc") + mucItem("bob@localhost") + "</message>"),
       true, "m4", "bob", "bob@localhost", "bob@localhost", -1},
      {"another room's message",
       result("<message type='groupchat' from='other@conference.localhost/bob' id='m'><body>x</body></message>"), false,
       "", "", "", "", -1},
      {"the room itself",
       result("<message type='groupchat' from='room@conference.localhost' id='m'><body>x</body>"
              "</message>"),
       false, "", "", "", "", -1},
      {"a subject",
       result("<message type='groupchat' from='room@conference.localhost/bob' id='m'><subject>t</subject>"
              "</message>"),
       false, "", "", "", "", -1},
      {"a private message",
       result("<message type='chat' from='room@conference.localhost/bob' id='m'><body>x</body></message>"), false, "",
       "", "", "", -1},
      {"no forwarded message", "<message from='room@conference.localhost'><result xmlns='urn:xmpp:mam:2'/></message>",
       false, "", "", "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvx_xmpp::RoomArchiveItem item;
    EXPECT_EQ(c.ok, qvx_xmpp::ReadRoomArchiveResult(c.stanza, "room@conference.localhost", &item));
    EXPECT_EQ(c.messageId, item.messageId);
    EXPECT_EQ(c.nick, item.nick);
    EXPECT_EQ(c.realJid, item.realJid);
    EXPECT_EQ(c.sender, item.sender);
    EXPECT_EQ(c.stampMs, item.stampMs);
    EXPECT_EQ(c.ok ? "q1" : "", item.queryId);
    EXPECT_EQ(c.ok, item.message.find("<body>") != std::string::npos);
  }
}

// The answers that make a room entered at a login gone for us, and those that leave it (a busy or failing server
// must never cost the user a room and its history).
TEST(RoomGoneAnswerTest, OnlyAnAbsentRoomOrARefusedMemberIsGone) {
  auto error = [](const char* kind, const std::string& condition) {
    return std::string("<") + kind + " type='error' from='team@conference.localhost'><error type='cancel'><" +
           condition + " xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></" + kind + ">";
  };
  struct Case {
    std::string stanza;
    bool gone, goneAtJoin;
  } cases[] = {
      {error("iq", "item-not-found"), true, true},
      {error("iq", "gone"), true, true},
      {error("presence", "registration-required"), false, true},
      {error("presence", "forbidden"), false, true},
      {error("iq", "service-unavailable"), false, false},
      {error("presence", "resource-constraint"), false, false},
      {error("iq", "internal-server-error"), false, false},
      {"<iq type='result' from='team@conference.localhost'><error><item-not-found/></error></iq>", false, false},
      {"<iq type='error' from='team@conference.localhost'/>", false, false},
      {"<iq type='error'", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stanza);
    EXPECT_EQ(c.gone, qvx_xmpp::IsRoomGoneAnswer(c.stanza, false));
    EXPECT_EQ(c.goneAtJoin, qvx_xmpp::IsRoomGoneAnswer(c.stanza, true));
  }
}

// A room the client is in answers a presence with an error (a refused status change, say): that is no news that the
// room is gone, whatever the error says; only an answer while it enters the room at a login is.
TEST(RoomErrorPresenceTest, AnErrorPresenceInAJoinedRoomDoesNotMakeItGone) {
  const std::string room = "team@conference.localhost";
  hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
  server.SetBurst({"<presence from='" + room + "/alice@localhost'><x xmlns='http://jabber.org/protocol/muc#user'>"
                   "<item affiliation='member' role='participant'/><status code='110'/></x></presence>",
                   "<presence type='error' from='" + room + "/alice@localhost'><error type='auth'>"
                   "<forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></presence>",
                   "<message type='chat' from='bob@localhost/pc' id='after'><body>after</body></message>"});
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  const qvx_xmpp::StropheClientSettings settings = LoopbackSettings(server);
  ChatPeer alice(settings, "alice@localhost", "alice-pass", "kchat");
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  // Entering at the login: its features are answered (empty: no archive) and it is joined before the roster's answer
  // brings the room's presences.
  ASSERT_EQ(0, alice.groupChat().EnterRoom(Hux::FromUtf8(room), 0, {}));
  Hux::CStringW rosterId;
  ASSERT_EQ(0, alice.client().RequestRoster(&rosterId));
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("im bob@localhost after"); }));
  for (const std::string& event : alice.events()) EXPECT_EQ(event.rfind("room-event 5 ", 0), std::string::npos) << event;
}

class RoomCatchUpHostsTest : public StockRoomHostsFixture {
 protected:
  // The bodies of the messages the host stored from others, oldest row first.
  static std::vector<std::string> Received(const std::string& dataDir) {
    std::vector<std::string> bodies;
    for (const StoredMessage& row : StoredMessages(dataDir)) {
      if (row.outgoing == 0) bodies.push_back(row.body);
    }
    return bodies;
  }

  // Waits until the host stored `count` messages from others (or the time is up).
  static bool ReceivedCount(const std::string& dataDir, size_t count) {
    for (int i = 0; i < 300; ++i) {
      if (Received(dataDir).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The owner's host is restarted while bob, carol and dave (stock clients) write: `away` texts while it is gone,
  // three the moment it is back in the room, six more after. Every text is stored once, in the order written.
  void OwnerRestartsWhileStockMembersWrite(int away);
};

void RoomCatchUpHostsTest::OwnerRestartsWhileStockMembersWrite(int away) {
  for (const char* user : {"carol", "dave"}) {
    ASSERT_TRUE(server_.Register(user));
    ASSERT_TRUE(server_.Befriend("alice", user));
  }
  ScratchFolder aliceDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged dave@localhost", 0)) << alice->Output();
  const std::string room = CreateRoom(*alice, "alice", "bob@localhost carol@localhost dave@localhost");
  ASSERT_FALSE(room.empty()) << alice->Output();

  std::vector<std::unique_ptr<LiveHost>> members;
  const std::vector<std::string> names = {"bob", "carol", "dave"};
  for (const std::string& name : names) {
    members.push_back(StockPeer(name));
    members.back()->Send("join " + room);
    ASSERT_TRUE(members.back()->WaitForLine("joined " + room, 0)) << members.back()->Output();
  }
  // The members take turns; each text is in the room (its writer sees it come back) before the next is written.
  std::vector<std::string> written;
  auto write = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const size_t n = written.size();
      LiveHost& member = *members[n % members.size()];
      const std::string text = "Nachricht " + std::to_string(n + 1) + " von " + names[n % names.size()] + " ✓";
      const size_t mark = member.Mark();
      member.Send("say " + room + " " + text);
      ASSERT_TRUE(member.WaitForLine("msg " + room + " " + names[n % names.size()] + " " + text, mark))
          << member.Output();
      written.push_back(text);
    }
  };

  write(3);
  ASSERT_TRUE(ReceivedCount(aliceDir.path(), 3)) << alice->Output();
  ASSERT_EQ(0, alice->Quit()) << alice->Output();
  // Away: written while the host is not there at all.
  write(away);
  // Back: bob writes the moment the host is in the room again, while it still reads the archive; the others go on
  // writing once he is done.
  const std::vector<std::string> greetings = {"Willkommen zurück, alice ☕", "zweite Begrüßung", "dritte 🎉"};
  for (const std::string& text : greetings) {
    members[0]->Send("greet " + room + " alice@localhost " + text);
    written.push_back(text);
  }
  alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  // In the room (bob sees it come back) before anyone writes on.
  ASSERT_TRUE(members[0]->WaitForLine("msg " + room + " bob " + greetings.back(), 0)) << members[0]->Output();
  write(6);
  EXPECT_TRUE(ReceivedCount(aliceDir.path(), written.size())) << alice->Output();
  // Nothing more comes in late.
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  EXPECT_EQ(written, Received(aliceDir.path()));
  for (auto& member : members) EXPECT_EQ(0, member->Quit()) << member->Output();
}

// Bob's disk is full while a stock member writes in his room: the refused room messages come again from the room's
// archive once writes work, without a restart, each stored once. Then the restart: a member's text dated six
// minutes ahead is stored, the disk fills again while more are written and the host dies before it could read
// them again; the next login reads the room after the last message stored, not from a time before the newest one.
TEST_F(RoomCatchUpHostsTest, RoomMessagesTheFullDiskRefusedAreStoredOnceAgainWithoutARestart) {
  constexpr int kRefused = 120;
  constexpr int kBeforeRestart = 60;
  ASSERT_TRUE(server_.Register("carol"));
  ASSERT_TRUE(server_.Befriend("bob", "carol"));
  setenv("KCHAT_LOG", "1", 1);  // the host's log lines on its standard error
  ScratchFolder bobDir;
  ScratchFile bobSignIn(ChatSignInScript("bob"));
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged carol@localhost", 0)) << bob->Output();
  const std::string room = CreateRoom(*bob, "bob", "carol@localhost");
  ASSERT_FALSE(room.empty()) << bob->Output();
  auto carol = StockPeer("carol");
  carol->Send("join " + room);
  ASSERT_TRUE(carol->WaitForLine("joined " + room, 0)) << carol->Output();
  std::vector<std::string> written;
  auto write = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::string text = "Raum " + std::to_string(written.size() + 1) + " ✓";
      const size_t mark = carol->Mark();
      carol->Send("say " + room + " " + text);
      ASSERT_TRUE(carol->WaitForLine("msg " + room + " carol " + text, mark)) << carol->Output();
      written.push_back(text);
    }
  };
  auto storedOnce = [&](size_t count, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    std::vector<std::string> got;
    while (std::chrono::steady_clock::now() < until) {
      got = Received(bobDir.path());
      if (got.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return got;
  };
  write(1);
  ASSERT_EQ(storedOnce(1, seconds(20)).size(), 1u) << bob->Output();

  size_t mark = bob->Mark();
  ASSERT_TRUE(LimitFileSize(bob->pid(), 1));
  write(kRefused);
  ASSERT_TRUE(bob->WaitFor([](const std::string& l) { return l.find("could not be stored") != std::string::npos; },
                           mark, seconds(30)))
      << bob->Output();
  EXPECT_EQ(Received(bobDir.path()).size(), 1u);
  const auto freed = std::chrono::steady_clock::now();
  ASSERT_TRUE(LimitFileSize(bob->pid(), RLIM_INFINITY));
  std::vector<std::string> got = storedOnce(written.size(), seconds(30));
  const double refetched = std::chrono::duration<double>(std::chrono::steady_clock::now() - freed).count();
  EXPECT_EQ(got.size(), written.size()) << bob->Output();
  std::this_thread::sleep_for(seconds(2));
  got = Received(bobDir.path());
  std::vector<std::string> sortedGot = got, sortedWritten = written;
  std::sort(sortedGot.begin(), sortedGot.end());
  std::sort(sortedWritten.begin(), sortedWritten.end());
  EXPECT_EQ(sortedGot, sortedWritten) << "each stored once";
  // Told once they are all back, with how many came again: each one the store refused (those that came after the
  // disk had room again were stored at once).
  const std::string back = "host: the message database takes writes again: ";
  int fetchedAgain = -1;
  EXPECT_TRUE(bob->WaitFor(
      [&](const std::string& l) {
        if (l.rfind(back, 0) != 0) return false;
        fetchedAgain = std::atoi(l.c_str() + back.size());
        return true;
      },
      mark, seconds(30)))
      << bob->Output();
  int refusals = 0;
  const std::string said = bob->Output();
  for (size_t at = 0; (at = said.find("could not be stored; it is fetched again later", at)) != std::string::npos;
       ++at) {
    ++refusals;
  }
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(fetchedAgain, refusals);
  const size_t afterRefetch = got.size();

  // A text dated six minutes ahead, stored; then texts the full disk refuses, and the host dies.
  const std::string dated = "sechs Minuten später ⏰";
  carol->Send("say-dated " + room + " 360 " + dated);
  written.push_back(dated);
  ASSERT_EQ(storedOnce(written.size(), seconds(20)).size(), written.size()) << bob->Output();
  // The room's id reaches the store with the timer's next tick.
  std::this_thread::sleep_for(seconds(1));
  mark = bob->Mark();
  ASSERT_TRUE(LimitFileSize(bob->pid(), 1));
  write(kBeforeRestart);
  ASSERT_TRUE(bob->WaitFor([](const std::string& l) { return l.find("could not be stored") != std::string::npos; },
                           mark, seconds(30)))
      << bob->Output();
  bob->Kill();
  const size_t beforeRestart = Received(bobDir.path()).size();
  unsetenv("KCHAT_LOG");
  bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  got = storedOnce(written.size(), seconds(30));
  std::this_thread::sleep_for(seconds(1));
  got = Received(bobDir.path());
  sortedGot = got;
  sortedWritten = written;
  std::sort(sortedGot.begin(), sortedGot.end());
  std::sort(sortedWritten.begin(), sortedWritten.end());
  EXPECT_EQ(sortedGot, sortedWritten) << "each stored once after the restart";
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, carol->Quit()) << carol->Output();
  std::printf("%d room messages refused by the full disk: %zu of %d stored once %.1f s after writes worked again, "
              "without a restart; %d refused before the host died: %zu of %d stored after the restart\n",
              kRefused, afterRefetch - 1, kRefused, refetched, kBeforeRestart, got.size() - beforeRestart,
              kBeforeRestart);
}

// More than a page of the room's archive while away.
TEST_F(RoomCatchUpHostsTest, TheOwnersRestartMissesNothingThreeStockMembersWrite) {
  OwnerRestartsWhileStockMembersWrite(150);
}

// A server whose rooms keep no archive: what was said while away comes as the join's history (a room keeps its
// last 20 messages).
class NoRoomArchiveTest : public RoomCatchUpHostsTest {
 protected:
  void SetUp() override {
    server_.SetRoomArchive(false);
    RoomCatchUpHostsTest::SetUp();
  }
};

TEST_F(NoRoomArchiveTest, TheRestartedOwnerHasTheRoomsHistorySinceItsLastMessage) {
  OwnerRestartsWhileStockMembersWrite(8);
}

TEST_F(RoomCatchUpHostsTest, ARoomAStockClientMadeCarriesTextsBothWaysFromTheJoin) {
  ASSERT_TRUE(server_.Register("carol"));
  ScratchFolder aliceDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  auto alice = ChatUp("alice", aliceDir.path(), aliceSignIn);
  auto carol = StockPeer("carol");
  const std::string room = "stockmade@conference.localhost";
  // Written the moment the host's join shows in the room, while its join is still completing.
  const std::vector<std::string> greetings = {"Willkommen im Raum, Алиса ☕", "zweite Zeile <&> \"quoted\"",
                                              "dritte 🎉"};
  for (const std::string& text : greetings) carol->Send("greet " + room + " alice@localhost " + text);
  size_t mark = alice->Mark();
  carol->Send("create " + room + " alice@localhost");
  ASSERT_TRUE(carol->WaitForLine("created " + room, 0)) << carol->Output();
  ASSERT_TRUE(alice->WaitForPrefix("msg.OnGroupEvent 0 ", mark)) << alice->Output();
  ASSERT_TRUE(carol->WaitForLine("said " + room + " " + greetings.back(), 0)) << carol->Output();
  EXPECT_TRUE(ReceivedCount(aliceDir.path(), greetings.size())) << alice->Output();

  // The host's own text: stored and sending at once, as for any chat, and it reaches the stock client.
  const std::string reply = "Danke! Спасибо ✓";
  mark = alice->Mark();
  alice->Send("send " + room + " " + reply);
  EXPECT_TRUE(alice->WaitFor([&](const std::string& l) { return l.rfind("host: send " + room + " -> 1 ", 0) == 0; },
                             mark))
      << alice->Output();
  EXPECT_TRUE(carol->WaitForLine("msg " + room + " alice@localhost " + reply, 0)) << carol->Output();
  std::this_thread::sleep_for(seconds(1));
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  EXPECT_EQ(greetings, Received(aliceDir.path()));
  int replies = 0;
  for (const StoredMessage& row : StoredMessages(aliceDir.path())) {
    if (row.outgoing == 1 && row.body == reply) ++replies;
  }
  EXPECT_EQ(1, replies);
  EXPECT_EQ(0, carol->Quit()) << carol->Output();
}

// A room a stock client made with the server's defaults ends with its last occupant and leaves no trace: at alice's
// next login only the question for its features tells it is gone (a join would make it anew, hers).
TEST_F(RoomCatchUpHostsTest, ARoomThatEndedWithItsLastOccupantIsGoneAfterTheLogin) {
  ASSERT_TRUE(server_.Register("carol"));
  ScratchFolder aliceDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  auto alice = ChatUp("alice", aliceDir.path(), aliceSignIn);
  auto carol = StockPeer("carol");
  const std::string room = "passing@conference.localhost";
  size_t mark = alice->Mark();
  carol->Send("create " + room + " alice@localhost");
  ASSERT_TRUE(carol->WaitForLine("created " + room, 0)) << carol->Output();
  ASSERT_TRUE(alice->WaitForPrefix("msg.OnGroupEvent 0 ", mark)) << alice->Output();
  carol->Send("say " + room + " bis gleich");
  ASSERT_TRUE(ReceivedCount(aliceDir.path(), 1)) << alice->Output();
  ASSERT_EQ(0, alice->Quit()) << alice->Output();
  ASSERT_EQ(0, carol->Quit()) << carol->Output();

  alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  EXPECT_TRUE(alice->WaitForPrefix("msg.OnGroupEvent37 " + room + " ", 0)) << alice->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

// The texts of a room in the order the host lists them (the room's rows: their bodies start with "r-").
std::vector<std::string> RoomTextsShown(const std::string& dataDir) {
  std::vector<std::string> texts;
  for (const std::string& body : ShownOrder(dataDir)) {
    if (body.rfind("r-", 0) == 0) texts.push_back(body);
  }
  return texts;
}

using RoomCrashHostsTest = SignedInHostsFixture;

// A room of three: alice writes a burst while carol's host is killed in its middle. Restarted, carol's host catches
// up what it missed from the room's archive; every host lists the room in the archive's order (the order alice
// wrote), the caught-up texts of a second after the live ones stored before the crash.
TEST_F(RoomCrashHostsTest, AHostKilledInABurstListsTheRoomInTheArchivesOrderAsEveryHostDoes) {
  constexpr int kTexts = 60;
  ThreeHosts hosts;
  ASSERT_TRUE(SignInThree(hosts));
  auto& [aliceDir, bobDir, carolDir, aliceSignIn, bobSignIn, carolSignIn, alice, bob, carol] = hosts;
  const std::string room = CreateRoom(*alice, "alice", "bob@localhost carol@localhost");
  ASSERT_FALSE(room.empty()) << alice->Output();
  for (LiveHost* host : {bob.get(), carol.get()}) {
    ASSERT_TRUE(host->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + room, 0)) << host->Output();
  }
  // Both are in the room before the burst.
  size_t mark = bob->Mark();
  alice->Send("send " + room + " r-0");
  for (LiveHost* host : {bob.get(), carol.get()}) {
    ASSERT_TRUE(host->WaitForLine("host: received alice@localhost in " + room + " \"r-0\"" + kTeamNameField, 0)) << host->Output();
  }
  std::vector<std::string> written{"r-0"};
  for (int i = 1; i <= kTexts; ++i) written.push_back("r-" + std::to_string(i));
  for (size_t i = 1; i < written.size(); ++i) alice->Send("send " + room + " " + written[i]);
  ASSERT_TRUE(carol->WaitForLine("host: received alice@localhost in " + room + " \"r-10\"" + kTeamNameField, 0)) << carol->Output();
  carol->Kill();
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost in " + room + " \"" + written.back() + "\"" + kTeamNameField, mark,
                               seconds(60)))
      << bob->Output();
  const size_t beforeCrash = RoomTextsShown(carolDir.path()).size();

  carol = SignedIn("carol", carolDir.path(), carolSignIn);
  ASSERT_TRUE(carol->WaitForLine("host: await chat -> reached", 0, seconds(40))) << carol->Output();
  for (int i = 0; i < 300 && RoomTextsShown(carolDir.path()).size() < written.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (LiveHost* host : {alice.get(), bob.get(), carol.get()}) EXPECT_EQ(0, host->Quit()) << host->Output();
  EXPECT_EQ(RoomTextsShown(aliceDir.path()), written);
  EXPECT_EQ(RoomTextsShown(bobDir.path()), written);
  EXPECT_EQ(RoomTextsShown(carolDir.path()), written);
  std::printf("room burst of %d texts: %zu stored by the killed host before the crash, the rest caught up\n", kTexts,
              beforeCrash);
}

}  // namespace room_catch_up_test
}  // namespace xmpp_server_test
