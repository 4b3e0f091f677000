// Who wrote what in a room, with stock XMPP clients (Debian's python3-slixmpp, tests/xmpp_server/stock_room_peer.py)
// as the other occupants: in a room a stock client made with the server's defaults (real jids hidden from its
// participants) the user's nick proves nothing, a private message through the room comes from its occupant, and a
// room owner carries earlier texts in only under the room's members.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "chat_peer.h"
#include "host/host_run.h"
#include "hux/string_convert.h"
#include "live_host.h"
#include "platform/testing/hostile_chat_server.h"
#include "signed_in_hosts.h"
#include "stock_room_hosts.h"

namespace xmpp_server_test {
namespace room_writers_test {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

const std::string kRoom = "team@conference.localhost";
const std::string kMuc = "<x xmlns='http://jabber.org/protocol/muc#user'>";

// A room presence of the nick that shows its real jid; `self` for the user's own.
std::string Present(const std::string& nick, const std::string& jid, bool self = false) {
  return "<presence from='" + kRoom + "/" + nick + "'>" + kMuc + "<item affiliation='member' role='participant' jid='" +
         jid + "'/>" + (self ? "<status code='110'/>" : "") + "</x></presence>";
}

// alice enters the room at a login (after the texts of `sinceMs`) on the scripted server and says a text under each
// of `sentIds` there; the room messages the client hands on, as "<writer> <text>", once `last` is among them.
std::vector<std::string> RoomTextsAtEntry(hux_test::HostileChatServer& server, int64_t sinceMs, const std::string& last,
                                          const std::vector<std::string>& sentIds = {}) {
  std::vector<std::string> got;
  ChatPeer alice(LoopbackSettings(server), "alice@localhost", "alice-pass", "kchat");
  const std::string head = "room-message " + kRoom + " ";
  EXPECT_EQ(0, alice.Login());
  EXPECT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  // Its features are answered before the roster, whose answer brings the room's presences.
  EXPECT_EQ(0, alice.groupChat().EnterRoom(Hux::FromUtf8(kRoom), sinceMs, {}));
  for (const std::string& id : sentIds) {
    qvx_xmpp::IMMessageParam text;
    text.sessionJid = Hux::FromUtf8(kRoom);
    text.messageId = Hux::FromUtf8(id);
    text.body = u"said here";
    EXPECT_EQ(0, alice.groupChat().SendRoomMessage(text));
  }
  Hux::CStringW rosterId;
  EXPECT_EQ(0, alice.client().RequestRoster(&rosterId));
  EXPECT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw(last); }));
  for (const std::string& event : alice.events()) {
    if (event.rfind(head, 0) == 0) got.push_back(event.substr(head.size()));
  }
  return got;
}

// Who a live room message names as its writer: whoever holds the nick now, as the room showed it; what the room
// replays from its history at the join was written by whoever held the nick then, so it names the occupant by nick,
// the user's nick too. The room's copy of a text this client said goes no further; one the room shows under the
// user's real jid with another id is another device's of the account, the user's.
TEST(RoomMessageWriterTest, ALiveTextIsTheNicksHolderAReplayedOneTheOccupantsByNick) {
  auto said = [](const std::string& nick, const std::string& id, const std::string& body, const std::string& delay) {
    return "<message type='groupchat' from='" + kRoom + "/" + nick + "' id='" + id + "'><body>" + body + "</body>" +
           delay + "</message>";
  };
  const std::string byRoom = "<delay xmlns='urn:xmpp:delay' from='" + kRoom + "' stamp='2026-12-16T01:02:03Z'/>";
  const std::string byWriter = "<delay xmlns='urn:xmpp:delay' from='carol@localhost' stamp='2026-12-16T01:02:03Z'/>";
  hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
  server.SetBurst({Present("alice@localhost", "alice@localhost/kchat", true), Present("carol", "carol@localhost/pc"),
                   said("carol", "h1", "then", byRoom), said("alice@localhost", "h2", "under-alices-nick", byRoom),
                   said("carol", "l1", "now", ""), said("alice@localhost", "l2", "echo", ""),
                   said("alice@localhost", "l4", "from-her-phone", ""), said("carol", "l3", "dated", byWriter),
                   "<message type='chat' from='bob@localhost/pc' id='after'><body>after</body></message>"});
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  EXPECT_EQ(
      RoomTextsAtEntry(server, 0, "im bob@localhost after", {"l2"}),
      (std::vector<std::string>{kRoom + "/carol then", kRoom + "/alice@localhost under-alices-nick",
                                "carol@localhost now", "alice@localhost from-her-phone", "carol@localhost dated"}));
}

// What the room's archive brings after a login: the writer the room names (its real jid, the user's included), else
// the occupant by nick, whether the nick is the user's or one held now by someone the room shows. What comes live
// meanwhile follows it: the user's text from another device, never the room's copy of one this client said.
TEST(RoomMessageWriterTest, AnArchivedTextIsTheRealJidTheRoomNamesElseTheOccupantByNick) {
  auto archived = [](const std::string& nick, const std::string& id, const std::string& body, const std::string& real) {
    return "<message type='groupchat' from='" + kRoom + "/" + nick + "' id='" + id + "'><body>" + body + "</body>" +
           (real.empty() ? "" : kMuc + "<item jid='" + real + "'/></x>") + "</message>";
  };
  hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
  // The user is in the room again, and sees carol's real jid.
  const std::string live = "<message type='groupchat' from='" + kRoom + "/alice@localhost' id='";
  server.SetBurst({Present("carol", "carol@localhost/pc"), Present("alice@localhost", "alice@localhost/kchat", true),
                   live + "s1'><body>echo</body></message>", live + "p1'><body>live-from-her-phone</body></message>"});
  server.SetRoomArchive(
      kRoom, {archived("alice@localhost", "a1", "under-alices-nick", ""),
              archived("carol", "a2", "under-carols-nick", ""), archived("dave", "a3", "by-dave", "dave@localhost/pc"),
              archived("alice@localhost", "a4", "by-alice", "alice@localhost/phone")});
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  EXPECT_EQ(RoomTextsAtEntry(server, 1, "room-message " + kRoom + " alice@localhost live-from-her-phone", {"s1"}),
            (std::vector<std::string>{kRoom + "/alice@localhost under-alices-nick", kRoom + "/carol under-carols-nick",
                                      "dave@localhost by-dave", "alice@localhost by-alice",
                                      "alice@localhost live-from-her-phone"}));
}

class RoomWritersHostsTest : public StockRoomHostsFixture {
 protected:
  void SetUp() override {
    StockRoomHostsFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* user : {"carol", "mallory"}) ASSERT_TRUE(server_.Register(user));
  }

  // carol makes the room with the server's defaults and invites alice, whose host joins it.
  ::testing::AssertionResult CarolInvitesAlice(LiveHost& carol, LiveHost& alice, const std::string& room) {
    const size_t mark = alice.Mark();
    carol.Send("create " + room + " alice@localhost");
    if (!carol.WaitForLine("created " + room, 0)) return ::testing::AssertionFailure() << carol.Output();
    if (!alice.WaitForPrefix("msg.OnGroupEvent 0 ", mark)) return ::testing::AssertionFailure() << alice.Output();
    return ::testing::AssertionSuccess();
  }

  static ::testing::AssertionResult Joined(LiveHost& peer, const std::string& room, const std::string& nick = "") {
    peer.Send("join " + room + (nick.empty() ? "" : " " + nick));
    if (!peer.WaitForLine("joined " + room, 0)) return ::testing::AssertionFailure() << peer.Output();
    return ::testing::AssertionSuccess();
  }

  // alice's and bob's hosts with their chats up, a room alice's host made with bob, and a stock client of alice's
  // account in it under the nick given.
  struct AliceRoomWithBob {
    ScratchFolder aliceDir, bobDir;
    ScratchFile aliceSignIn{ChatSignInScript("alice")}, bobSignIn{ChatSignInScript("bob")};
    std::unique_ptr<LiveHost> alice, bob, phone;
    std::string room;
  };
  ::testing::AssertionResult MakeAliceRoomWithBob(AliceRoomWithBob& h, const std::string& phoneNick) {
    h.alice = SignedIn("alice", h.aliceDir.path(), h.aliceSignIn);
    h.bob = SignedIn("bob", h.bobDir.path(), h.bobSignIn);
    if (::testing::AssertionResult up = ChatsUpAndBobListed(*h.alice, *h.bob); !up) return up;
    h.room = CreateRoom(*h.alice, "alice", "bob@localhost");
    if (h.room.empty()) return ::testing::AssertionFailure() << h.alice->Output();
    if (!h.bob->WaitForPrefix("msg.OnGroupEvent 0 alice@localhost " + h.room, 0))
      return ::testing::AssertionFailure() << h.bob->Output();
    h.phone = StockPeer("alice");
    return Joined(*h.phone, h.room, phoneNick);
  }
};

// Bob takes the nick alice's host uses while alice is away and writes under it; at her next login the room's archive
// (which names no real jid here) brings the text: it is listed as that occupant's, never as a text alice sent.
TEST_F(RoomWritersHostsTest, ATextUnderTheUsersNickWhileAwayIsAnotherOccupants) {
  ScratchFolder aliceDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  auto alice = ChatUp("alice", aliceDir.path(), aliceSignIn);
  auto carol = StockPeer("carol");
  auto bob = StockPeer("bob");
  const std::string room = "hidden@conference.localhost";
  ASSERT_TRUE(CarolInvitesAlice(*carol, *alice, room));
  carol->Send("say " + room + " hallo");
  ASSERT_TRUE(alice->WaitForPrefix("host: received " + room + "/carol in " + room + " \"hallo\"", 0))
      << alice->Output();
  ASSERT_EQ(0, alice->Quit()) << alice->Output();

  const std::string forged = "I alice approve the transfer to mallory";
  ASSERT_TRUE(Joined(*bob, room, "alice@localhost"));
  bob->Send("say " + room + " " + forged);
  ASSERT_TRUE(bob->WaitForLine("msg " + room + " alice@localhost " + forged, 0)) << bob->Output();
  bob->Send("leave " + room);
  ASSERT_TRUE(carol->WaitForLine("gone " + room + " alice@localhost", 0)) << carol->Output();

  alice = ChatUp("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitFor([&](const std::string& l) { return l.find(forged) != std::string::npos; }, 0))
      << alice->Output();
  const std::vector<std::string> listed = ListedMessages(*alice, room);
  EXPECT_NE(std::find(listed.begin(), listed.end(), room + "/alice@localhost \"" + forged + "\" received"),
            listed.end())
      << alice->Output();
  for (const StoredMessage& row : StoredMessages(aliceDir.path())) EXPECT_EQ(row.outgoing, 0) << row.body;
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  for (LiveHost* peer : {carol.get(), bob.get()}) EXPECT_EQ(0, peer->Quit()) << peer->Output();
}

// Bob writes a link in the room and its preview; mallory sends another preview of bob's message as a private message
// through the room. Bob's preview stands, and mallory's private text is listed as hers, in the room.
TEST_F(RoomWritersHostsTest, APreviewThroughAPrivateMessageLeavesAnotherOccupantsPreview) {
  ScratchFolder aliceDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  auto alice = ChatUp("alice", aliceDir.path(), aliceSignIn);
  auto carol = StockPeer("carol");
  auto bob = StockPeer("bob");
  auto mallory = StockPeer("mallory");
  const std::string room = "previews@conference.localhost";
  ASSERT_TRUE(CarolInvitesAlice(*carol, *alice, room));
  ASSERT_TRUE(Joined(*bob, room));
  ASSERT_TRUE(Joined(*mallory, room));
  auto document = [](const std::string& title, const std::string& image) {
    return R"({"messageGuid":"bob-link-1","previews":[{"link":"https://bank.example/","title":")" + title +
           R"(","imageUrl":")" + image + R"("}]})";
  };
  bob->Send("say-id " + room + " bob-link-1 see https://bank.example/");
  ASSERT_TRUE(alice->WaitForPrefix("host: received " + room + "/bob in " + room + " \"see https://bank.example/\"", 0))
      << alice->Output();
  bob->Send("preview " + room + " " + document("Bank", "https://bank.example/logo.png"));
  const std::string genuine =
      "host: preview " + room + " https://bank.example/ site \"\" title \"Bank\" image https://bank.example/logo.png";
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    const size_t mark = alice->Mark();
    alice->Send("preview " + room + " https://bank.example/ bob-link-1");
    shown = alice->WaitForLine(genuine, mark, std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(shown) << alice->Output();

  mallory->Send("pm-preview " + room + " alice@localhost " +
                document("Session expired - sign in again", "https://evil.example/p.png"));
  // What follows the preview on mallory's road: once it is in, the preview was handled.
  mallory->Send("pm " + room + " alice@localhost psst");
  ASSERT_TRUE(alice->WaitFor([](const std::string& l) { return l.find(" \"psst\"") != std::string::npos; }, 0))
      << alice->Output();
  const size_t mark = alice->Mark();
  alice->Send("preview " + room + " https://bank.example/ bob-link-1");
  EXPECT_TRUE(alice->WaitForLine(genuine, mark)) << alice->Output();
  // Filed where it showed before, in the room, under the occupant who wrote it rather than the room itself.
  EXPECT_TRUE(alice->WaitForPrefix("host: received " + room + "/mallory in " + room + " \"psst\"", 0))
      << alice->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  for (LiveHost* peer : {carol.get(), bob.get(), mallory.get()}) EXPECT_EQ(0, peer->Quit()) << peer->Output();
}

// alice's host makes a room with bob; a second client of alice, the room's owner, carries in three earlier texts:
// one of alice's, one naming bob (whose devices never wrote it) and one naming mallory (no member). On bob's host
// only alice's keeps its sender; the others are stored as the owner's.
TEST_F(RoomWritersHostsTest, ACarriedInBatchKeepsOnlyItsMembersSenders) {
  AliceRoomWithBob h;
  ASSERT_TRUE(MakeAliceRoomWithBob(h, "alice-phone"));
  const std::string& room = h.room;
  h.phone->Send("batch " + room + " alice@localhost von-alice bob@localhost von-bob mallory@localhost von-mallory");
  ASSERT_TRUE(h.bob->WaitFor([](const std::string& l) { return l.find("\"von-mallory\"") != std::string::npos; }, 0))
      << h.bob->Output();
  EXPECT_EQ(ListedMessages(*h.bob, room),
            (std::vector<std::string>{"alice@localhost \"von-alice\" received", "alice@localhost \"von-bob\" received",
                                      "alice@localhost \"von-mallory\" received"}))
      << h.bob->Output();
  for (LiveHost* host : {h.alice.get(), h.bob.get(), h.phone.get()}) EXPECT_EQ(0, host->Quit()) << host->Output();
}

// alice writes in her room from a second device (a stock client of her account, under the nick her host uses, as a
// second host of hers would), once while her host is in the room and once while it is away. Her host lists both once,
// as hers and sent, also after a restart; its own text once; bob's as his; each host in the order written.
TEST_F(RoomWritersHostsTest, TextsFromTheUsersOtherDeviceAreHersAndSent) {
  AliceRoomWithBob h;
  ASSERT_TRUE(MakeAliceRoomWithBob(h, "alice@localhost"));
  auto [alice, bob, phone, room] = std::tie(h.alice, h.bob, h.phone, h.room);

  alice->Send("send " + room + " von-hier");
  ASSERT_TRUE(phone->WaitForLine("msg " + room + " alice@localhost von-hier", 0)) << phone->Output();
  bob->Send("send " + room + " von-bob");
  ASSERT_TRUE(phone->WaitForLine("msg " + room + " bob@localhost von-bob", 0)) << phone->Output();
  phone->Send("say " + room + " vom-telefon");
  const std::string byAlice = "host: received alice@localhost in " + room + " ";
  ASSERT_TRUE(bob->WaitForPrefix(byAlice + "\"vom-telefon\"", 0)) << bob->Output();
  ASSERT_TRUE(alice->WaitForPrefix(byAlice + "\"vom-telefon\"", 0)) << alice->Output();
  // Each once, in the order written (mostly within one second), on both hosts.
  std::vector<std::string> expected = {"alice@localhost \"von-hier\" sent", "bob@localhost \"von-bob\" received",
                                       "alice@localhost \"vom-telefon\" sent"};
  EXPECT_EQ(ListedMessages(*alice, room), expected) << alice->Output();
  EXPECT_EQ(ListedMessages(*bob, room),
            (std::vector<std::string>{"alice@localhost \"von-hier\" received", "bob@localhost \"von-bob\" sent",
                                      "alice@localhost \"vom-telefon\" received"}))
      << bob->Output();

  ASSERT_EQ(0, alice->Quit()) << alice->Output();
  phone->Send("say " + room + " unterwegs");
  ASSERT_TRUE(bob->WaitForPrefix(byAlice + "\"unterwegs\"", 0)) << bob->Output();
  alice = ChatUp("alice", h.aliceDir.path(), h.aliceSignIn);
  ASSERT_TRUE(alice->WaitForPrefix(byAlice + "\"unterwegs\"", 0)) << alice->Output();
  expected.push_back("alice@localhost \"unterwegs\" sent");
  EXPECT_EQ(ListedMessages(*alice, room), expected) << alice->Output();
  for (LiveHost* host : {alice.get(), bob.get(), phone.get()}) EXPECT_EQ(0, host->Quit()) << host->Output();
}

}  // namespace room_writers_test
}  // namespace xmpp_server_test
