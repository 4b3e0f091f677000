/*
 * Checks how the manager brings stored rooms in line with what the server says, through room
 * lists, paged room information, pushed events, joins and message results. Most of it turns on the
 * stored version: a change given as a range such as 7:8 is applied to a group at 7 and moves it to
 * 8, while a change from elsewhere leaves the member list alone. An event that does not fit then
 * asks for the whole room from version -1. Events also carry a stamp, by which a repeated delivery
 * is recognised. Room information and join answers, in contrast, are matched to a pending request
 * by id.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "muc_mgr_fixture.h"

namespace chat_transport_test {
namespace {

using ns_kelu_messager::CMUCMgr;

qvx_xmpp::RoomItemParam Item(const Hux::CStringW& jid, const Hux::CStringW& name, const Hux::CStringW& version) {
  qvx_xmpp::RoomItemParam item;
  item.roomJid = jid;
  item.name = name;
  item.version = version;
  return item;
}

// Each room stands for one case when a list arrives: kKept is stored and listed, kTalk is stored
// with a message but not listed, kQuiet is stored without one and not listed, and kNew is listed
// but not stored.
constexpr char16_t kKept[] = u"kept@conference.chat.test";
constexpr char16_t kTalk[] = u"talk@conference.chat.test";
constexpr char16_t kQuiet[] = u"quiet@conference.chat.test";
constexpr char16_t kNew[] = u"new@conference.chat.test";

class RoomListTest : public MucTest {
 protected:
  RoomListTest() {
    AddGroup(kKept, u"3");
    AddGroup(kTalk, u"3");
    AddGroup(kQuiet, u"3");
    AddMessage(kTalk, u"ann", u"hello", 1000);
  }
  // A next page marker on the first item is what makes a list partial. The entry without a room
  // address must be skipped and not stored as a group.
  std::vector<qvx_xmpp::RoomItemParam> List(bool partial) {
    std::vector<qvx_xmpp::RoomItemParam> rooms = {Item(kKept, u"Renamed", u"4"), Item(kNew, u"Fresh", u"1"),
                                                  Item(u"", u"no jid", u"1")};
    if (partial) rooms.front().nextPageMarker = u"p2";
    return rooms;
  }
};

TEST_F(RoomListTest, CompleteListAddsRenamesAndDeletesEveryGroupItLeavesOut) {
  mgr_.OnRoomList(u"v1", List(false));
  ASSERT_NE(Group(kNew), nullptr);
  EXPECT_EQ(U8(Group(kNew)->GetName()), "Fresh");
  EXPECT_EQ(U8(Group(kKept)->GetName()), "Renamed");
  // A complete list is taken at its word: even kTalk goes, although it has a message.
  EXPECT_EQ(Group(kTalk), nullptr);
  EXPECT_EQ(Group(kQuiet), nullptr);
  EXPECT_EQ(Group(u""), nullptr);
  // Only the new room is asked for, and from -1, although the list already gave its version as 1.
  // The kept room moved from 3 to 4 in the list and causes no request.
  auto infos = client_->CallsOf("RequestRoomInfo");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].args, (std::vector<std::string>{U8(kNew), "-1", "1"}));
  EXPECT_EQ(mgr_.PendingCount(), 1u);
}

TEST_F(RoomListTest, EveryStoredRoomIsEnteredAfterItsLastArchiveIdElseFromItsNewestMessageLessTheMargin) {
  // kTalk now has messages at 1000 and 4000 seconds, and the newer one counts: 4000000
  // milliseconds less the margin. kQuiet has both a message and an archive id, so both are passed
  // on.
  AddMessage(kTalk, u"bob", u"later", 4000);
  AddMessage(kQuiet, u"bob", u"much later", 9000);
  ASSERT_TRUE(store_.SaveRoomArchiveLastId(kQuiet, u"arch-7"));
  EXPECT_EQ(mgr_.EnterStoredRooms(), 3);
  // The map makes the check independent of the order of entering. A room entered twice would merge
  // into one entry, which is why the returned count is checked on its own.
  std::map<std::string, std::pair<std::string, std::string>> from;
  for (const auto& call : client_->CallsOf("EnterRoom")) from[call.args[0]] = {call.args[1], call.args[2]};
  // After the room's last stored archive id where one is known (the time stays the fallback); else the newest
  // stored message of the room, a margin before it; a room with none: all the room keeps.
  EXPECT_EQ(from, (std::map<std::string, std::pair<std::string, std::string>>{
                      {U8(kKept), {"0", ""}},
                      {U8(kQuiet), {std::to_string(9000 * 1000 - CMUCMgr::kRoomCatchUpMarginMs), "arch-7"}},
                      {U8(kTalk), {std::to_string(4000 * 1000 - CMUCMgr::kRoomCatchUpMarginMs), ""}}}));
}

TEST_F(RoomListTest, EmptyOrPartialListNeverDeletesAGroupWithHistory) {
  // Being left out of a partial list proves little, as the room may be on a later page, so a group
  // with messages is kept. kKept survives this round because it is listed; the empty list that
  // follows removes it, since it has no messages.
  mgr_.OnRoomList(u"v1", List(true));
  EXPECT_NE(Group(kTalk), nullptr);
  EXPECT_EQ(Group(kQuiet), nullptr);  // nothing to lose
  mgr_.OnRoomList(u"v2", {});
  EXPECT_NE(Group(kTalk), nullptr);
  EXPECT_EQ(Group(kKept), nullptr);
}

TEST_F(MucTest, RoomInfoPagesAreCollectedThenApplied) {
  AddGroup(kRoom, u"5", {u"old@chat.test"});
  ASSERT_TRUE(mgr_.RequestRoomInfo(kRoom, true));
  // Asking with true resets the stored version at once, before any answer, so the request goes out
  // with -1 instead of 5.
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "-1");
  EXPECT_FALSE(mgr_.RequestRoomInfo(kRoom, false));  // one request per room
  ASSERT_EQ(client_->CountOf("RequestRoomInfo"), 1);
  EXPECT_EQ(client_->CallsOf("RequestRoomInfo")[0].args[1], "-1");

  qvx_xmpp::RoomInfoParam page1 = Info(LastId("RequestRoomInfo"), kRoom, u"9");
  page1.room.name = u"Team";
  page1.room.nextPageMarker = u"p2";
  page1.members = {Member(u"a@chat.test"), Member(u"boss@chat.test", qvx_xmpp::RoomMemberParam::kRoleOwner)};
  // The marker p2 makes the manager ask for the next page by itself. LastId is therefore read
  // again below: the second page has to answer the second request, not the first.
  mgr_.OnRoomInfo(0, page1);
  ASSERT_EQ(client_->CountOf("RequestRoomInfo"), 2);
  EXPECT_EQ(client_->CallsOf("RequestRoomInfo")[1].args, (std::vector<std::string>{U8(kRoom), "", "p2"}));
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "-1");  // nothing applied before the last page

  qvx_xmpp::RoomInfoParam page2 = Info(LastId("RequestRoomInfo"), kRoom, u"");
  page2.members = {Member(u"c@chat.test")};
  mgr_.OnRoomInfo(0, page2);
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "9");
  EXPECT_EQ(U8(Group()->GetName()), "Team");
  EXPECT_EQ(U8(Group()->GetOwnerJid()), "boss@chat.test");
  EXPECT_EQ(Members(), (std::vector<std::string>{"a@chat.test", "boss@chat.test", "c@chat.test"}));
  EXPECT_EQ(Reports(), (std::vector<std::string>{"refresh " + U8(kRoom)}));
  EXPECT_EQ(mgr_.PendingCount(), 0u);
  // Members learned from room information are also added to the stored buddies.
  EXPECT_NE(store_.GetBuddy(u"c@chat.test", 0), nullptr);
}

TEST_F(MucTest, RoomInfoChangeAppliesOnlyFromTheStoredVersion) {
  AddGroup(kRoom, u"7", {u"a@chat.test", u"b@chat.test"});
  ASSERT_TRUE(mgr_.RequestRoomInfo(kRoom, false));
  qvx_xmpp::RoomInfoParam answer = Info(LastId("RequestRoomInfo"), kRoom, u"", u"7:8");
  // With a range the members are changes to the stored list, not a new list: c is added, a is
  // taken out by its removed mark, and b, which is not mentioned, stays.
  answer.members = {Member(u"c@chat.test"), Member(u"a@chat.test")};
  answer.members[1].removed = 1;
  mgr_.OnRoomInfo(0, answer);
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "8");
  EXPECT_EQ(Members(), (std::vector<std::string>{"b@chat.test", "c@chat.test"}));
  EXPECT_EQ(Reports(), (std::vector<std::string>{"refresh " + U8(kRoom)}));

  ASSERT_TRUE(mgr_.RequestRoomInfo(kRoom, false));
  answer = Info(LastId("RequestRoomInfo"), kRoom, u"", u"5:6");  // from a version we do not hold
  answer.members = {Member(u"d@chat.test")};
  // The group is at 8 and the range starts at 5, so d is not added, the version stays and the sink
  // hears nothing.
  mgr_.OnRoomInfo(0, answer);
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "8");
  EXPECT_EQ(Members().size(), 2u);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MucTest, AnswersWithoutAPendingRequestAreIgnored) {
  AddGroup(kRoom, u"7");
  mgr_.OnRoomInfo(0, Info(u"req-unknown", kRoom, u"99"));
  qvx_xmpp::RoomInfoParam change = Info(u"req-unknown", kRoom, u"99");
  change.room.name = u"Hijack";
  // The change handler needs a pending entry as well; without one, neither the version 99 nor the
  // new name reaches the group.
  mgr_.OnRoomChangeResult(change);
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "7");
  EXPECT_EQ(U8(Group()->GetName()), "Room");
  EXPECT_TRUE(Reports().empty());
}

// ---- room events ----

qvx_xmpp::RoomInfoParam Event(const Hux::CStringW& stamp, const Hux::CStringW& version,
                              std::vector<qvx_xmpp::RoomMemberParam> members, const Hux::CStringW& range = {}) {
  // The name is the one AddGroup stores, so an event built here carries no rename unless the test
  // sets another name.
  qvx_xmpp::RoomInfoParam e = Info(u"", kRoom, version, range);
  e.stamp = stamp;
  e.actorJid = u"boss@chat.test";
  e.room.name = u"Room";
  e.members = std::move(members);
  return e;
}

TEST_F(MucTest, MemberEventsApplyOnceAndDuplicateStampsAreIgnored) {
  AddGroup(kRoom, u"1", {u"a@chat.test"});
  auto added = Event(u"s1", u"", {Member(u"b@chat.test"), Member(u"c@chat.test")}, u"1:2");
  // Only b is marked as new. Both members enter the list, but the report names b alone.
  added.members[0].newMember = 1;
  mgr_.OnRoomEvent(2, added);
  // The second delivery must be stopped by its stamp. Were it handled again, its range 1:2 would
  // no longer fit the stored version 2 and the room would be requested, which the count of 0 at
  // the end rules out.
  mgr_.OnRoomEvent(2, added);
  EXPECT_EQ(Members(), (std::vector<std::string>{"a@chat.test", "b@chat.test", "c@chat.test"}));
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "2");

  auto removed = Event(u"s2", u"", {Member(u"c@chat.test")}, u"2:3");
  mgr_.OnRoomEvent(3, removed);
  mgr_.OnRoomEvent(3, removed);
  EXPECT_EQ(Members(), (std::vector<std::string>{"a@chat.test", "b@chat.test"}));

  // Made an admin directly in the store, so that the next event has to clear the admin set along
  // with the member list.
  Group()->AddAdmin(u"b@chat.test");
  auto left = Event(u"s3", u"", {Member(u"b@chat.test")}, u"3:4");
  // Event 3 is reported with the acting person as the cause, event 4 with the departing member in
  // both places.
  mgr_.OnRoomEvent(4, left);
  mgr_.OnRoomEvent(4, left);
  EXPECT_EQ(Members(), (std::vector<std::string>{"a@chat.test"}));
  EXPECT_TRUE(Group()->GetAdminSet().empty());
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "4");

  EXPECT_EQ(Reports(), (std::vector<std::string>{"members+ 0 " + U8(kRoom) + " [b@chat.test] not []",
                                                 "member 0 boss@chat.test " + U8(kRoom) + " c@chat.test",
                                                 "member 0 b@chat.test " + U8(kRoom) + " b@chat.test"}));
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), 0);
}

TEST_F(MucTest, MemberEventFromAnotherVersionAsksForTheWholeRoom) {
  AddGroup(kRoom, u"5", {u"a@chat.test"});
  // The group is at 5 and the event starts at 1, so b is not added on top of a list that may have
  // other gaps.
  mgr_.OnRoomEvent(2, Event(u"s1", u"", {Member(u"b@chat.test")}, u"1:2"));
  EXPECT_EQ(Members(), (std::vector<std::string>{"a@chat.test"}));
  ASSERT_EQ(client_->CountOf("RequestRoomInfo"), 1);
  EXPECT_EQ(client_->CallsOf("RequestRoomInfo")[0].args[1], "-1");  // reset
}

TEST_F(MucTest, HandledStampsAreBounded) {
  AddGroup(kRoom, u"-1");
  // The loop runs one past the limit, so the last stamp pushes out s0. The events name no members,
  // but each handled one still makes a report, and that is how the checks below tell a handled
  // stamp from an ignored one.
  for (size_t i = 0; i <= CMUCMgr::kMaxStamps; ++i)
    mgr_.OnRoomEvent(3, Event(Hux::CStringW(Hux::Utf8ToUtf16("s" + std::to_string(i))), u"1", {}));
  EXPECT_EQ(mgr_.StampCount(), CMUCMgr::kMaxStamps);
  // Empties the recorded reports, so that the next count covers a single event.
  Reports();
  mgr_.OnRoomEvent(3, Event(u"s0", u"1", {}));  // the oldest was forgotten
  EXPECT_EQ(Reports().size(), 1u);
  mgr_.OnRoomEvent(3, Event(u"s5", u"1", {}));  // a recent one was not
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MucTest, NewRoomRenameOptionsAdminsAndGoneEvents) {
  auto created =
      Event(u"", u"3", {Member(u"boss@chat.test", qvx_xmpp::RoomMemberParam::kRoleOwner), Member(u"a@chat.test")});
  created.room.options = 0x100000005;
  mgr_.OnRoomEvent(1, created);
  ASSERT_NE(Group(), nullptr);
  EXPECT_EQ(U8(Group()->GetOwnerJid()), "boss@chat.test");
  EXPECT_EQ(Group()->GetFlags64(), 0x100000005u);
  EXPECT_EQ(Members().size(), 2u);
  // Event 1 creates a room but does not update one: the version stays 3, not 9.
  mgr_.OnRoomEvent(1, Event(u"", u"9", {}));  // a stored room stays as it is
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "3");

  auto renamed = Event(u"", u"", {}, u"3:4");
  renamed.room.name = u"Renamed";
  mgr_.OnRoomEvent(6, renamed);
  EXPECT_EQ(U8(Group()->GetName()), "Renamed");
  auto options = Event(u"", u"", {}, u"4:5");
  options.room.options = 2;
  // This event still carries the name "Room" while the group is called "Renamed"; the options
  // handler leaves the name alone, as the single rename report shows.
  mgr_.OnRoomEvent(7, options);
  EXPECT_EQ(Group()->GetFlags64(), 2u);
  auto admins = Event(u"", u"", {Member(u"a@chat.test")}, u"5:6");
  // Admin events do have a rename step, so the name is set to the stored one to keep it from
  // changing.
  admins.room.name = u"Renamed";
  mgr_.OnRoomEvent(9, admins);
  EXPECT_EQ(Group()->GetAdminSet().count(u"a@chat.test"), 1u);
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "6");
  // The group is removed. The report ends in "Room", the name in the event, not the "Renamed" of
  // the stored group.
  mgr_.OnRoomEvent(5, Event(u"", u"", {}));
  EXPECT_EQ(Group(), nullptr);
  // An unknown event number is answered with 0 and makes no report.
  EXPECT_EQ(mgr_.OnRoomEvent(42, Event(u"", u"", {})), 0);

  const std::string room = U8(kRoom);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"refresh " + room, "created 0 boss@chat.test " + room + " flag=0 []",
                                                 "renamed 0 boss@chat.test " + room + " Renamed",
                                                 "options 0 " + room + " 2/0", "admins 0 " + room + " [a@chat.test]",
                                                 "cleared", "list", "gone " + room + " Room"}));
  // The admin event's version was taken before its rename step, which then asks for the room.
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), 1);
}

TEST_F(MucTest, MemberJidChangeIsTakenOnlyFromTheRoomService) {
  AddGroup(kRoom, u"1", {u"old@chat.test"});
  store_.AddBuddy(u"old@chat.test", u"old@mail.test", {}, {}, {}, 0, 0, {}, {});
  auto change = Event(u"", u"", {Member(u"old@chat.test")});
  change.members[0].email = u"old@mail.test";
  change.members[0].newJid = u"new@chat.test";
  // The actor decides here: the same change from an ordinary address leaves the member list as it
  // is and asks for nothing. Below it comes from conference.chat.test, the domain part of the
  // room's own address, and is applied; the room is then requested as well.
  change.actorJid = u"mallory@chat.test";
  mgr_.OnRoomEvent(8, change);
  EXPECT_EQ(Members(), (std::vector<std::string>{"old@chat.test"}));
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), 0);

  change.actorJid = u"conference.chat.test";
  mgr_.OnRoomEvent(8, change);
  EXPECT_EQ(Members(), (std::vector<std::string>{"new@chat.test"}));
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), 1);
}

TEST_F(MucTest, RoomRenameReportOnlyWhenSomethingChanged) {
  AddGroup(kRoom, u"1");
  // The four calls cover the cases in turn: the same name and an unknown room are silent, a new
  // name is stored and reported, and a failing code is reported with the name that was asked for
  // while the stored name stays "New".
  mgr_.OnRoomRenamed(0, kRoom, u"a@chat.test", u"Room", Hux::Time());
  mgr_.OnRoomRenamed(0, u"unknown@conference.chat.test", u"a@chat.test", u"X", Hux::Time());
  mgr_.OnRoomRenamed(0, kRoom, u"a@chat.test", u"New", Hux::Time());
  mgr_.OnRoomRenamed(7, kRoom, u"a@chat.test", u"Other", Hux::Time());
  EXPECT_EQ(U8(Group()->GetName()), "New");
  EXPECT_EQ(Reports(), (std::vector<std::string>{"renamed 0 a@chat.test " + U8(kRoom) + " New",
                                                 "renamed 7 a@chat.test " + U8(kRoom) + " Other"}));
}

TEST_F(MucTest, PublicRoomJoinAddsMeThenFetchesTheRoom) {
  // The room is not stored, so the join runs in two steps, each started by the answer to the one
  // before: adding the account as a member, then fetching the room. The join entry lasts until the
  // room information arrives, and the join is reported ahead of the refresh.
  ASSERT_TRUE(mgr_.CheckRoom(kRoom));
  ASSERT_EQ(mgr_.FindJoin(kRoom)->state, ns_kelu_messager::kJoinAdding);
  ASSERT_EQ(client_->CountOf("AddMembers"), 1);
  qvx_xmpp::RoomInfoParam added = Info(LastId("AddMembers"), kRoom, u"");
  mgr_.OnAddMembersResult(0, added);
  ASSERT_EQ(mgr_.FindJoin(kRoom)->state, ns_kelu_messager::kJoinFetching);
  qvx_xmpp::RoomInfoParam info = Info(LastId("RequestRoomInfo"), kRoom, u"4");
  info.members = {Member(u"me@chat.test")};
  mgr_.OnRoomInfo(0, info);
  EXPECT_EQ(mgr_.FindJoin(kRoom), nullptr);
  ASSERT_NE(Group(), nullptr);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"join " + U8(kRoom) + " 0", "refresh " + U8(kRoom)}));

  // A refused join is reported and may be checked again.
  const Hux::CStringW other = u"other@conference.chat.test";
  ASSERT_TRUE(mgr_.CheckRoom(other));
  mgr_.OnAddMembersResult(0, Info(LastId("AddMembers"), other, u""));
  // Being added does not complete the join, so nothing is reported until the room information is
  // answered, here with 3.
  EXPECT_TRUE(Reports().empty());
  mgr_.OnRoomInfo(3, Info(LastId("RequestRoomInfo"), other, u""));
  EXPECT_EQ(Reports(), (std::vector<std::string>{"join " + U8(other) + " 3"}));
  // The new check goes straight to fetching and does not start over with adding.
  EXPECT_TRUE(mgr_.CheckRoom(other));  // asks for the room again
  EXPECT_EQ(mgr_.FindJoin(other)->state, ns_kelu_messager::kJoinFetching);
}

TEST_F(MucTest, RoomMessageResultMarksTheMessage) {
  AddGroup(kRoom, u"1");
  AddMessage(kRoom, u"ann", u"hi", 1000);
  ns_kelu_messager::CKeluMessage* message = store_.FindSession(kRoom)->GetLastMessage();
  ASSERT_NE(message, nullptr);
  // Results find their message by this id. Code 0 and an id that matches no message both pass
  // without a report.
  message->SetMessageId(u"m1");
  mgr_.OnRoomMessageResult(kRoom, 0, u"m1");
  mgr_.OnRoomMessageResult(kRoom, 12, u"unknown");
  EXPECT_TRUE(Reports().empty());
  // Code 12 marks the message as sent by a non-member and has the room requested, as the stored
  // member list may be out of date. Code 18 further down marks a plain send failure.
  mgr_.OnRoomMessageResult(kRoom, 12, u"m1");
  EXPECT_EQ(message->GetMessageState(), ns_kelu_messager::kMessageStateNotMember);
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), 1);
  mgr_.OnRoomMessageResult(kRoom, 18, u"m1");
  EXPECT_EQ(message->GetMessageState(), ns_kelu_messager::kMessageStateSendFailed);
  EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(MucTest, OnlyTheRoomOwnerMayCarryHistoryAndOnlyItsMembersTexts) {
  AddGroup(kRoom, u"1", {u"a@chat.test"});
  EXPECT_TRUE(mgr_.MayCarryHistory(kRoom, u"owner@chat.test"));
  EXPECT_FALSE(mgr_.MayCarryHistory(kRoom, u"a@chat.test"));
  EXPECT_FALSE(mgr_.MayCarryHistory(u"none@conference.chat.test", u"owner@chat.test"));
  EXPECT_TRUE(mgr_.IsRoomMember(kRoom, u"a@chat.test"));
  // AddGroup names the owner apart from the member list, so this holds only because the owner
  // counts as a member too.
  EXPECT_TRUE(mgr_.IsRoomMember(kRoom, u"owner@chat.test"));
  EXPECT_FALSE(mgr_.IsRoomMember(kRoom, u"b@chat.test"));
  EXPECT_FALSE(mgr_.IsRoomMember(u"none@conference.chat.test", u"a@chat.test"));
  EXPECT_TRUE(mgr_.IsStoredRoom(kRoom));
  EXPECT_FALSE(mgr_.IsStoredRoom(u"none@conference.chat.test"));
}

// A plain TEST without the fixture: Init is not called, so the manager has no sink, session or
// store. Each call must notice that and return false, 0 or an empty time.
TEST(MucUnwired, EveryOperationDoesNothing) {
  CMUCMgr mgr;
  EXPECT_FALSE(mgr.RequestRoomInfo(kRoom, false));
  EXPECT_FALSE(mgr.CheckRoom(kRoom));
  EXPECT_FALSE(mgr.DeleteGroup(kRoom));
  EXPECT_EQ(mgr.OnRoomList(u"", {qvx_xmpp::RoomItemParam()}), 0);
  EXPECT_EQ(mgr.OnRoomEvent(1, qvx_xmpp::RoomInfoParam()), 0);
  EXPECT_EQ(mgr.GetRoomVersionFetchTime(), Hux::Time());
  mgr.FailPendingRequests();
}

}  // namespace
}  // namespace chat_transport_test
