// A live chat message is timed by the server's clock as the client reads it, in milliseconds; one the account's archive
// names is timed as that archive's results are: its whole second, counted up in the archive's order. So every copy
// of it (live, offline, archived) gets one time whatever millisecond it arrived in.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "chat_peer.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/hostile_chat_server.h"
#include "qvx_xmpp/archive_order.h"

namespace xmpp_server_test {
namespace live_message_time_test {

TEST(LiveMessageTimeTest, ALiveChatMessageIsCountedUpFromItsWholeSecond) {
  hux_test::ScopedFakeClock clock;
  clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(437));
  const int64_t second = clock.Now().ToTimeT() * 1000;
  hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
  server.SetBurst(
      {"<message type='chat' from='bob@localhost/pc' id='m1'><body>timed</body>"
       "<stanza-id xmlns='urn:xmpp:sid:0' by='alice@localhost' id='A1'/></message>"});
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  ChatPeer alice(LoopbackSettings(server), "alice@localhost", "alice-pass", "kchat");
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  Hux::CStringW rosterId;
  ASSERT_EQ(0, alice.client().RequestRoster(&rosterId));
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("im bob@localhost timed"); }));
  int64_t ms = 0;
  ASSERT_TRUE(Hux::StringToInt64(alice.lastMessage().serverTimeValue, &ms));
  EXPECT_EQ(ms, second + qvx_xmpp::ArchiveOrder::kStepMs);
}

// The room's copy of a text the user said here places it among the room's texts: the room's texts of the same second
// that came before it stay below the time the text is listed at, those after it (another device's of the user's
// too) come after that time, although they are counted up from their whole second. The time the text is listed at is
// when it went out, or when the server took it where that was before the room's copy came.
TEST(LiveMessageTimeTest, RoomTextsAfterTheUsersOwnInItsSecondComeAfterIt) {
  struct Case {
    const char* road;
    bool copyFirst;   // the room's copy comes before the server's answer that it took the text
    bool ids;         // the room names its texts by ids of its own (it keeps an archive)
    int64_t takenMs;  // the text's time in its second, as the server's answer reports it
  } cases[] = {{"the server took it before the room's copy came", false, true, 500},
               {"the room's copy came first", true, true, 437},
               {"a room without ids of its own", false, false, 500}};
  const std::string room = "team@conference.localhost";
  auto present = [&](const std::string& nick, const std::string& jid, const char* self) {
    return "<presence from='" + room + "/" + nick + "'><x xmlns='http://jabber.org/protocol/muc#user'>" +
           "<item affiliation='member' role='participant' jid='" + jid + "'/>" + self + "</x></presence>";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    auto inRoom = [&](const std::string& nick, const std::string& id, const std::string& body) {
      return "<message type='groupchat' from='" + room + "/" + nick + "' id='" + id + "'><body>" + body + "</body>" +
             (c.ids ? "<stanza-id xmlns='urn:xmpp:sid:0' by='" + room + "' id='r-" + id + "'/>" : "") + "</message>";
    };
    hux_test::ScopedFakeClock clock;
    clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(437));
    hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
    server.SetBurst({present("alice@localhost", "alice@localhost/kchat", "<status code='110'/>"),
                     present("carol", "carol@localhost/pc", ""), inRoom("carol", "c1", "before"),
                     inRoom("alice@localhost", "s1", "said here"), inRoom("carol", "c2", "after"),
                     inRoom("alice@localhost", "p1", "from her phone")});
    if (c.copyFirst) server.SetSlowPings(300);
    std::string why;
    if (!server.Start(&why)) GTEST_SKIP() << why;
    ChatPeer alice(LoopbackSettings(server), "alice@localhost", "alice-pass", "kchat");
    ASSERT_EQ(0, alice.Login());
    ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
    ASSERT_EQ(0, alice.groupChat().EnterRoom(Hux::FromUtf8(room), 0, {}));
    qvx_xmpp::IMMessageParam text;
    text.sessionJid = Hux::FromUtf8(room);
    text.messageId = u"s1";
    text.body = u"said here";
    ASSERT_EQ(0, alice.groupChat().SendRoomMessage(text));
    // The server's answer that it took the text is read a little after the text went out.
    clock.AdvanceWall(Hux::TimeDelta::FromMilliseconds(63));
    if (!c.copyFirst) {
      ASSERT_TRUE(PumpUntil({&alice}, [&] { return !alice.TakenAt("s1").empty(); }));
    }
    std::map<std::string, int64_t> times;
    for (const char* body : {"carol@localhost before", "carol@localhost after", "alice@localhost from her phone"}) {
      alice.WhenNoted("room-message " + room + " " + body, [&alice, &times, body] {
        EXPECT_TRUE(Hux::StringToInt64(alice.lastMessage().serverTimeValue, &times[body])) << body;
      });
    }
    Hux::CStringW rosterId;
    ASSERT_EQ(0, alice.client().RequestRoster(&rosterId));
    ASSERT_TRUE(PumpUntil({&alice}, [&] { return times.size() == 3 && !alice.TakenAt("s1").empty(); }));
    auto at = [&](const std::string& event) {
      return std::find(alice.events().begin(), alice.events().end(), event) - alice.events().begin();
    };
    EXPECT_EQ(c.copyFirst, at("updated s1 s1") > at("room-message " + room + " carol@localhost after"));
    int64_t said = 0;
    ASSERT_TRUE(Hux::StringToInt64(alice.TakenAt("s1"), &said));
    // A time the room's texts counted up from the second's start do not reach.
    EXPECT_EQ(said, clock.Now().ToTimeT() * 1000 + c.takenMs);
    EXPECT_LT(times["carol@localhost before"], said);
    EXPECT_GT(times["carol@localhost after"], said);
    // Without ids, texts of one time are listed in the order they came.
    EXPECT_GE(times["alice@localhost from her phone"], times["carol@localhost after"] + (c.ids ? 1 : 0));
    EXPECT_FALSE(alice.Saw("room-message " + room + " alice@localhost said here"));
  }
}

}  // namespace live_message_time_test
}  // namespace xmpp_server_test
