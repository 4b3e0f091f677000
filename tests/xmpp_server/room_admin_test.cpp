// Room administration on prosody's MUC through the XMPP client: alice makes bob an administrator, renames the
// room, changes its options, removes carol and deletes the room; bob and carol learn each step from the room,
// and alice's own steps reach her as answers only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chat_peer.h"
#include "chat_peer_fixture.h"
#include "hux/string_convert.h"
#include "local_chat_server.h"
#include "qvx_xmpp/strophe_answers.h"
#include "qvx_xmpp/xmpp_client.h"

namespace xmpp_server_test {
namespace {

using RoomAdminTest = ChatPeerFixture;

bool SawPrefix(const ChatPeer& peer, const std::string& prefix) {
  for (const auto& e : peer.events()) {
    if (e.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(RoomInfoAnswerTest, ReadsTheConferenceNameAndTheOptionWord) {
  auto answer = [](const std::string& inner) {
    return "<iq type='result' id='a'><query xmlns='http://jabber.org/protocol/disco#info'>" + inner + "</query></iq>";
  };
  auto desc = [](const std::string& text) {
    return "<x xmlns='jabber:x:data' type='result'><field var='FORM_TYPE'><value>"
           "http://jabber.org/protocol/muc#roominfo</value></field><field var='muc#roominfo_description'><value>" +
           text + "</value></field></x>";
  };
  struct Case {
    const char* what;
    std::string stanza;
    bool ok;
    std::string name;
    bool hasOptions;
    int64_t options;
  } cases[] = {
      {"name and options",
       answer("<identity category='conference' type='text' name='Team'/>" + desc("kelu-options:17")), true, "Team",
       true, 17},
      {"another identity's name", answer("<identity category='client' name='x'/>"), true, "", false, 0},
      {"a description of another kind", answer(desc("Our room")), true, "", false, 0},
      {"options that are no number", answer(desc("kelu-options:1x")), true, "", false, 0},
      {"options left empty", answer(desc("kelu-options:")), true, "", false, 0},
      {"no disco answer", "<iq type='result' id='a'/>", false, "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "left over";
    int64_t options = -5;
    bool hasOptions = true;
    EXPECT_EQ(c.ok, qvx_xmpp::ReadRoomInfoAnswer(c.stanza, &name, &options, &hasOptions));
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.hasOptions, hasOptions);
    if (c.hasOptions) {
      EXPECT_EQ(c.options, options);
    }
  }
}

TEST_F(RoomAdminTest, EveryStepOfTheOwnerReachesTheOtherMembers) {
  ASSERT_TRUE(server_.Register("carol"));
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  auto bob = LoggedIn("bob@localhost", "bob-pass");
  auto carol = LoggedIn("carol@localhost", "carol-pass");
  const std::vector<ChatPeer*> all = {alice.get(), bob.get(), carol.get()};
  const std::string room = "team@conference.localhost";
  const Hux::CStringW roomJid = Hux::FromUtf8(room);

  qvx_xmpp::RoomItemParam item;
  item.roomJid = roomJid;
  item.name = u"Team";
  Hux::CStringW id;
  ASSERT_EQ(0,
            alice->groupChat().CreateRoom(item, {RoomMember(u"bob@localhost"), RoomMember(u"carol@localhost")}, &id));
  // The invitees learn the room with its name.
  ASSERT_TRUE(PumpUntil(all, [&] {
    return SawPrefix(*bob, "room-event 1 \"Team\" ") && SawPrefix(*carol, "room-event 1 \"Team\" ");
  })) << testing::PrintToString(bob->events());

  // Bob becomes an administrator: carol sees it; alice has her answer and no event.
  ASSERT_EQ(0, alice->groupChat().AddAdmins(roomJid, {RoomMember(u"bob@localhost")}, &id));
  const std::string admins = Hux::ToUtf8String(id);
  ASSERT_TRUE(PumpUntil(all, [&] { return carol->Saw("room-event 9 \"Team\" bob@localhost"); }));
  ASSERT_TRUE(PumpUntil(all, [&] { return alice->Saw("room-changed " + admins + " 0 \"Team\""); }));
  EXPECT_TRUE(PumpUntil(all, [&] { return bob->Saw("room-event 9 \"Team\" bob@localhost"); }));

  // A rename through the configuration form: the others read the new name.
  ASSERT_EQ(0, alice->groupChat().RenameRoom(roomJid, u"Team B", &id));
  const std::string rename = Hux::ToUtf8String(id);
  ASSERT_TRUE(PumpUntil(all, [&] {
    return bob->Saw("room-renamed " + room + " \"Team B\"") && carol->Saw("room-renamed " + room + " \"Team B\"");
  }));
  ASSERT_TRUE(PumpUntil(all, [&] { return alice->Saw("room-changed " + rename + " 0 \"Team B\""); }));

  // Options (low and high halves) travel in the room description.
  ASSERT_EQ(0, alice->groupChat().SetRoomOptions(roomJid, 17, 2, &id));
  ASSERT_TRUE(PumpUntil(all, [&] { return bob->Saw("room-event 7 \"Team B\""); }));

  // Carol is removed: the room is gone for her, bob sees her leave the members; alice has her answer.
  ASSERT_EQ(0, alice->groupChat().RemoveMembers(roomJid, {RoomMember(u"carol@localhost")}, &id));
  const std::string removal = Hux::ToUtf8String(id);
  ASSERT_TRUE(PumpUntil(all, [&] {
    return carol->Saw("room-event 5 \"Team B\"") && bob->Saw("room-event 3 \"Team B\" carol@localhost");
  }));
  ASSERT_TRUE(PumpUntil(all, [&] { return alice->Saw("members-removed " + removal + " 0"); }));

  // The room is deleted: bob sees it gone, alice has her answer; a second deletion finds no room.
  ASSERT_EQ(0, alice->groupChat().DeleteRoom(roomJid, &id));
  const std::string deletion = Hux::ToUtf8String(id);
  ASSERT_TRUE(PumpUntil(
      all, [&] { return bob->Saw("room-event 5 \"Team B\"") && alice->Saw("room-deleted " + deletion + " 0"); }));
  for (const auto& e : alice->events()) EXPECT_EQ(std::string::npos, e.find("room-event")) << e;
  EXPECT_EQ(1, carol->CountOf("room-event 5 \"Team B\""));

  // What is not there to change is refused at once or answered as a failure.
  EXPECT_EQ(qvx_xmpp::kXmppBadInput, alice->groupChat().RenameRoom(roomJid, u"", &id));
  EXPECT_EQ(qvx_xmpp::kXmppBadInput, alice->groupChat().AddAdmins(roomJid, {RoomMember(u"alice@localhost")}, &id));
  ASSERT_EQ(0, bob->groupChat().RenameRoom(roomJid, u"Gone", &id));
  const std::string late = Hux::ToUtf8String(id);
  ASSERT_TRUE(PumpUntil(all, [&] {
    for (const auto& e : bob->events()) {
      if (e.rfind("room-changed " + late + " ", 0) == 0 && e != "room-changed " + late + " 0 \"Gone\"") return true;
    }
    return false;
  }));
}

TEST_F(RoomAdminTest, LeavingIsAnsweredByTheRoomsOwnGoodbye) {
  auto alice = LoggedIn("alice@localhost", "alice-pass");
  auto bob = LoggedIn("bob@localhost", "bob-pass");
  const std::vector<ChatPeer*> all = {alice.get(), bob.get()};
  const Hux::CStringW roomJid = u"leavers@conference.localhost";
  qvx_xmpp::RoomItemParam item;
  item.roomJid = roomJid;
  item.name = u"Leavers";
  Hux::CStringW id;
  ASSERT_EQ(0, alice->groupChat().CreateRoom(item, {RoomMember(u"bob@localhost")}, &id));
  ASSERT_TRUE(PumpUntil(all, [&] { return SawPrefix(*bob, "room-event 1 \"Leavers\" "); }));

  // Bob's leave is answered once the room has let him go; the room is then unknown to his client.
  ASSERT_EQ(0, bob->groupChat().LeaveRoom(roomJid, &id));
  const std::string leave = Hux::ToUtf8String(id);
  ASSERT_FALSE(leave.empty());
  ASSERT_TRUE(PumpUntil(all, [&] { return bob->Saw("room-changed " + leave + " 0 \"Leavers\""); }))
      << testing::PrintToString(bob->events());
  EXPECT_EQ(qvx_xmpp::kXmppBadInput, bob->groupChat().LeaveRoom(roomJid, &id));
  EXPECT_TRUE(id.IsEmpty());
  // Alice still owns the room and renames it; bob, gone, hears nothing of it.
  ASSERT_EQ(0, alice->groupChat().RenameRoom(roomJid, u"Stayers", &id));
  const std::string rename = Hux::ToUtf8String(id);
  ASSERT_TRUE(PumpUntil(all, [&] { return alice->Saw("room-changed " + rename + " 0 \"Stayers\""); }));
  EXPECT_FALSE(bob->Saw("room-renamed leavers@conference.localhost \"Stayers\""));
  EXPECT_EQ(1, bob->CountOf("room-changed " + leave + " 0 \"Leavers\""));
}

}  // namespace
}  // namespace xmpp_server_test
