/*
 * Follows group operations from the request to its answer: create, rename, options, admins,
 * members, leave and delete. A sent request leaves a pending entry under its id, and the answer
 * with that id decides what is written to the stored group and what the sink is told. Rename,
 * options, admin and leave answers share one entry point, so there the id alone tells which
 * operation is being completed. The later tests cover the ways a pending entry ends without an
 * answer: a reconnect, which fails it with code 10, and a change of account, which drops it
 * silently.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "muc_mgr_fixture.h"

namespace chat_transport_test {
namespace {

using ns_kelu_messager::GroupCreateRecord;

std::vector<qvx_xmpp::RoomMemberParam> Five() {
  return {Member(u"a@chat.test"), Member(u"b@chat.test"), Member(u"c@chat.test"), Member(u"d@chat.test"),
          Member(u"e@chat.test")};
}

// The change and delete handlers get their code from resultCode alone, while the member handlers
// also take it as a separate argument; tests of those pass the same code twice.
qvx_xmpp::RoomInfoParam Result(const Hux::CStringW& requestId, int32_t code, const Hux::CStringW& range = {}) {
  qvx_xmpp::RoomInfoParam r = Info(requestId, kRoom, u"", range);
  r.resultCode = code;
  return r;
}

TEST_F(MucTest, CreateRefusesATakenNameUnlessTheOptionsWaiveTheCheck) {
  store_.AddOrUpdateGroup(u"x@conference.chat.test", {}, u"Team", u"1", 0, 0);
  // "  TEAM " clashes with the stored "Team", so names are compared without outer blanks and
  // without regard to case. Option 16 waives the check, but 8 keeps it in force even beside 16: 24
  // is refused where 16 alone is sent. The two sent rows account for the two CreateRoom calls and
  // the two pending entries below.
  struct Case {
    const char16_t* name;
    uint64_t options;
    bool sent;
  } cases[] = {
      {u"  TEAM ", 0, false}, {u"team", 8, false}, {u"team", 24, false}, {u"team", 16, true}, {u"Other", 0, true},
  };
  for (const Case& c : cases) {
    GroupCreateRecord record;
    record.name = c.name;
    record.options = c.options;
    int32_t error = 0;
    Hux::CStringW id;
    EXPECT_EQ(mgr_.CreateGroup(&id, record, Five(), false, &error), c.sent) << c.options;
    EXPECT_EQ(error, c.sent ? 0 : ns_kelu_messager::kMucCodeFailed);
    EXPECT_EQ(id.IsEmpty(), !c.sent);
  }
  EXPECT_EQ(client_->CountOf("CreateRoom"), 2);
  EXPECT_EQ(mgr_.PendingCount(), 2u);
}

TEST_F(MucTest, CreateAnswerStoresTheTakenMembersAndReportsTheOthers) {
  GroupCreateRecord record;
  record.name = u"Team";
  record.options = 16;
  Hux::CStringW id;
  ASSERT_TRUE(mgr_.CreateGroup(&id, record, Five(), true, nullptr));
  qvx_xmpp::RoomInfoParam answer = Info(id, kRoom, u"");
  // The members in a create answer are the ones that were not taken: of a to e, b and d are named
  // here, so a, c and e are stored and b and d go into the report.
  answer.members = {Member(u"b@chat.test"), Member(u"d@chat.test")};
  mgr_.OnCreateResult(0, answer);
  ASSERT_NE(Group(), nullptr);
  EXPECT_EQ(Members(), (std::vector<std::string>{"a@chat.test", "c@chat.test", "e@chat.test"}));
  EXPECT_EQ(U8(Group()->GetOwnerJid()), U8(kMe));
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "0");
  // 17 is the requested option 16 plus 1; the group was created with true as fourth argument, and
  // the report shows flag=1.
  EXPECT_EQ(Group()->GetFlags64(), 17u);
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{"created 0 " + U8(kMe) + " " + U8(kRoom) + " flag=1 [b@chat.test,d@chat.test]"}));
  mgr_.OnCreateResult(0, answer);  // answered once only
  EXPECT_TRUE(Reports().empty());

  ASSERT_TRUE(mgr_.CreateGroup(&id, GroupCreateRecord{{}, u"Else", {}, 16}, Five(), false, nullptr));
  // A failing code stores no group, yet the sink still hears of it with the code and the room.
  mgr_.OnCreateResult(5, Info(id, u"r2@conference.chat.test", u""));
  EXPECT_EQ(Group(u"r2@conference.chat.test"), nullptr);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"created 5 " + U8(kMe) + " r2@conference.chat.test flag=0 []"}));
}

TEST_F(MucTest, HistoryCarryOverSplitsBetweenMessagesAndWritesASenderOnlyOnChange) {
  // Bodies with characters outside the basic plane: a cut inside one would leave half a pair.
  const Hux::CStringW body = Hux::CStringW(Hux::Utf8ToUtf16("\xF0\x9F\x98\x80 caf\xC3\xA9 ")) + Hux::CStringW(u'x', 20);
  store_.AddBuddy(u"peer@chat.test", u"peer@mail.test", {}, {}, {}, 0, 0, {}, {});
  // 520 messages are more than the 500 that are carried over, so the cap is tested too.
  for (int i = 0; i < 520; ++i) AddMessage(u"peer@chat.test", i % 3 ? u"ann" : u"bob", body, 1700000000 + i);
  GroupCreateRecord record{{}, u"Team", u"peer@chat.test", 16};
  Hux::CStringW id;
  ASSERT_TRUE(mgr_.CreateGroup(&id, record, Five(), false, nullptr));
  mgr_.OnCreateResult(0, Info(id, kRoom, u"1"));

  ASSERT_GT(sink_.sent.size(), 2u);
  size_t items = 0;
  std::u16string all;
  for (size_t i = 0; i < sink_.sent.size(); ++i) {
    const std::u16string& text = sink_.sent[i].text;
    // A text is closed only once it has reached 4096 units, and only behind a complete message, so
    // each one but the last is at least that long. A body here has 28 units: 2 for the emoji, 6
    // for the word with its blanks and 20 for the filler.
    if (i + 1 < sink_.sent.size()) {
      EXPECT_GE(text.size(), 4096u);
    }
    EXPECT_LT(text.size(), 4096u + 200u);  // never more than one message past the limit
    EXPECT_EQ(text.back(), u'\r');
    // A first unit between 0xDC00 and 0xDFFF is the second half of a surrogate pair, whose first
    // half would have stayed in the text before.
    EXPECT_FALSE(text.front() >= 0xDC00 && text.front() <= 0xDFFF);
    items += sink_.sent[i].items.size();
    all += text;
  }
  EXPECT_EQ(items, 500u);
  // A name counts as a sender line only if it fills the whole line: the unit before it must be a
  // line end or the start of the text. Joining the texts first does no harm, because each of them
  // ends with a line end. The expected count is 333.3, and the tolerance of 2 allows for where in
  // the cycle of three the carried messages begin.
  const std::u16string bobLine = u"bob\r";
  size_t senderLines = 0;
  for (size_t at = all.find(u"\r"); at != std::u16string::npos; at = all.find(u"\r", at + 1)) {
    if (at >= 3 && (all.compare(at - 3, 4, bobLine) == 0 || all.compare(at - 3, 4, u"ann\r") == 0) &&
        (at == 3 || all[at - 4] == u'\r'))
      ++senderLines;
  }
  // The sender alternates bob, ann, ann: two name lines per three messages.
  EXPECT_NEAR(static_cast<double>(senderLines), 500.0 * 2 / 3, 2.0);
  EXPECT_EQ(sink_.sent[0].items[0].text, body);
  EXPECT_EQ(Reports().back(), "carried " + U8(kRoom));
}

TEST_F(MucTest, RenameOptionsAdminsAndLeaveCompleteThroughTheChangeResult) {
  AddGroup(kRoom, u"3", {u"a@chat.test"});
  store_.AddOrUpdateGroup(u"x@conference.chat.test", {}, u"Taken", u"1", 0, 0);
  EXPECT_FALSE(mgr_.RenameGroup(kRoom, u" taken"));
  EXPECT_FALSE(mgr_.RenameGroup(u"", u"New"));
  ASSERT_TRUE(mgr_.RenameGroup(kRoom, u"New"));
  // The range 3:4 starts at the stored version 3, so the change follows on directly and the group
  // moves to 4. The next answer must then start at 4, and as the chain holds, no room information
  // is requested in this test.
  mgr_.OnRoomChangeResult(Result(LastId("RenameRoom"), 0, u"3:4"));
  EXPECT_EQ(U8(Group()->GetName()), "New");
  EXPECT_EQ(U8(Group()->GetRoomVersion()), "4");

  ASSERT_TRUE(mgr_.SetGroupOptions(kRoom, 6, 1));
  EXPECT_EQ(client_->CallsOf("SetRoomOptions")[0].args, (std::vector<std::string>{U8(kRoom), "6", "1"}));
  mgr_.OnRoomChangeResult(Result(LastId("SetRoomOptions"), 0, u"4:5"));
  // The second option value lands in the upper 32 bits: 1 shifted up by 32, plus 6, gives
  // 0x100000006.
  EXPECT_EQ(Group()->GetFlags64(), 0x100000006u);

  ASSERT_TRUE(mgr_.AddGroupAdmins(kRoom, {Member(u"a@chat.test")}));
  mgr_.OnRoomChangeResult(Result(LastId("AddAdmins"), 0));
  EXPECT_EQ(Group()->GetAdminSet().count(u"a@chat.test"), 1u);
  ASSERT_TRUE(mgr_.AddGroupAdmins(kRoom, {Member(u"b@chat.test")}));
  // A failed answer leaves the admin set alone and is reported with its code and an empty list.
  mgr_.OnRoomChangeResult(Result(LastId("AddAdmins"), 9));
  EXPECT_EQ(Group()->GetAdminSet().count(u"b@chat.test"), 0u);

  ASSERT_TRUE(mgr_.LeaveGroup(kRoom));
  mgr_.OnRoomChangeResult(Result(LastId("LeaveRoom"), 0));
  EXPECT_EQ(Group(), nullptr);

  const std::string room = U8(kRoom), me = U8(kMe);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"renamed 0 " + me + " " + room + " New", "options 0 " + room + " 6/1",
                                                 "admins 0 " + room + " [a@chat.test]", "admins 9 " + room + " []",
                                                 "cleared", "list", "left 0 " + room + " New"}));
  EXPECT_EQ(mgr_.PendingCount(), 0u);
  EXPECT_EQ(client_->CountOf("RequestRoomInfo"), 0);
}

TEST_F(MucTest, MemberChangesApplyTheAnswer) {
  AddGroup(kRoom, u"3", {u"a@chat.test"});
  ASSERT_TRUE(mgr_.AddGroupMembers(kRoom, {Member(u"b@chat.test"), Member(u"c@chat.test")}));
  qvx_xmpp::RoomInfoParam added = Result(LastId("AddMembers"), 0, u"3:4");
  // As with a create, the answer names the members that were refused, so of b and c only b is
  // added.
  added.members = {Member(u"c@chat.test")};
  mgr_.OnAddMembersResult(0, added);
  EXPECT_EQ(Members(), (std::vector<std::string>{"a@chat.test", "b@chat.test"}));

  ASSERT_TRUE(mgr_.RemoveGroupMembers(kRoom, {Member(u"a@chat.test")}));
  // Success is reported as 0, not as the 11 received, and a single removed member is reported
  // through "member", not "members".
  mgr_.OnRemoveMembersResult(11, Result(LastId("RemoveMembers"), 11, u"4:5"));  // 11 counts as success
  EXPECT_EQ(Members(), (std::vector<std::string>{"b@chat.test"}));

  ASSERT_TRUE(mgr_.RemoveGroupMembers(kRoom, {Member(u"b@chat.test"), Member(u"x@chat.test")}));
  // The range starts at 1, which is not the stored version, so b stays in the list and the whole
  // room is requested with -1. The sink is told of both requested removals all the same.
  mgr_.OnRemoveMembersResult(0, Result(LastId("RemoveMembers"), 0, u"1:2"));  // not our version
  EXPECT_EQ(Members(), (std::vector<std::string>{"b@chat.test"}));
  EXPECT_EQ(client_->CallsOf("RequestRoomInfo").at(0).args[1], "-1");

  const std::string room = U8(kRoom), me = U8(kMe);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"members+ 0 " + room + " [b@chat.test] not [c@chat.test]",
                                                 "member 0 " + me + " " + room + " a@chat.test",
                                                 "members 0 " + room + " [b@chat.test,x@chat.test]"}));
  EXPECT_FALSE(mgr_.AddGroupMembers(kRoom, {}));
}

TEST_F(MucTest, DeleteRemovesTheGroupWhateverTheCode) {
  AddGroup(kRoom, u"3");
  ASSERT_TRUE(mgr_.DeleteGroup(kRoom));
  // The 11 is turned into 0 in the report. A delete that fails on reconnect, in the next test,
  // keeps its 10.
  mgr_.OnDeleteResult(Result(LastId("DeleteRoom"), 11));
  EXPECT_EQ(Group(), nullptr);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"cleared", "list", "deleted 0 " + U8(kRoom)}));
}

TEST_F(MucTest, ReconnectFailsEveryPendingRequestWithTen) {
  AddGroup(kRoom, u"3", {u"a@chat.test"});
  AddGroup(u"gone@conference.chat.test", u"1");
  const Hux::CStringW gone = u"gone@conference.chat.test";
  Hux::CStringW id;
  ASSERT_TRUE(mgr_.CreateGroup(&id, GroupCreateRecord{{}, u"Fresh", {}, 16}, Five(), false, nullptr));
  ASSERT_TRUE(mgr_.RenameGroup(kRoom, u"New"));
  ASSERT_TRUE(mgr_.SetGroupOptions(kRoom, 2, 0));
  ASSERT_TRUE(mgr_.AddGroupMembers(kRoom, {Member(u"b@chat.test")}));
  ASSERT_TRUE(mgr_.RemoveGroupMembers(kRoom, {Member(u"a@chat.test")}));
  ASSERT_TRUE(mgr_.AddGroupAdmins(kRoom, {Member(u"a@chat.test")}));
  ASSERT_TRUE(mgr_.LeaveGroup(kRoom));
  ASSERT_TRUE(mgr_.DeleteGroup(gone));
  ASSERT_TRUE(mgr_.RequestRoomInfo(u"other@conference.chat.test", false));
  ASSERT_EQ(mgr_.PendingCount(), 9u);

  mgr_.FailPendingRequests();
  EXPECT_EQ(mgr_.PendingCount(), 0u);
  std::vector<std::string> reports = Reports();
  std::sort(reports.begin(), reports.end());
  const std::string room = U8(kRoom), me = U8(kMe);
  // Nine requests give ten reports: the room information request has none of its own, and the
  // delete adds "cleared" and "list" to its result. The create report has a gap where the room
  // would stand, since no answer ever named one. Reports are sorted first, so the order in which
  // requests fail is not tested.
  std::vector<std::string> expected = {"admins 10 " + room + " []",
                                       "cleared",
                                       "created 10 " + me + "  flag=0 []",
                                       "deleted 10 " + U8(gone),
                                       "left 10 " + room + " Room",
                                       "list",
                                       "member 10 " + me + " " + room + " a@chat.test",
                                       "members+ 10 " + room + " [] not []",
                                       "options 10 " + room + " 2/0",
                                       "renamed 10 " + me + " " + room + " New"};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(Group(gone), nullptr);  // a pending delete still removes the group here
  EXPECT_NE(Group(), nullptr);      // a failed leave does not
  EXPECT_EQ(U8(Group()->GetName()), "Room");
}

TEST_F(MucTest, RequestsNeedALoggedInSessionAndKeepNothingWhenRefused) {
  client_->SetResult("RenameRoom", 3);
  EXPECT_FALSE(mgr_.RenameGroup(kRoom, u"New"));
  EXPECT_EQ(mgr_.PendingCount(), 0u);
  client_->SetLoggedIn(false);
  // The session learns of the lost connection when the client processes its queue, so the state is
  // asserted before the refusals are tried.
  client_->QueueDisconnect(1, 0);
  client_->Process();
  ASSERT_FALSE(session_->IsLoggedIn());
  EXPECT_FALSE(mgr_.LeaveGroup(kRoom));
  EXPECT_FALSE(mgr_.RequestRoomInfo(kRoom, false));
  EXPECT_TRUE(mgr_.DeleteGroup(kRoom));  // sent whatever the session state
}

TEST_F(MucTest, AccountChangeForgetsPendingRequests) {
  ASSERT_TRUE(mgr_.DeleteGroup(kRoom));
  // Setting the same account again must not lose the request; only a different account clears it.
  mgr_.SetAccount(kMe);
  EXPECT_EQ(mgr_.PendingCount(), 1u);
  mgr_.SetAccount(u"other@chat.test");
  EXPECT_EQ(mgr_.PendingCount(), 0u);
}

}  // namespace
}  // namespace chat_transport_test
