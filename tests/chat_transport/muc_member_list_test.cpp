// A room's members are its member list: a whole list, as a standard server answers a room-information
// request, replaces the stored one, in memory and on disk.

#include <algorithm>

#include "kelu_data/messenger_db.h"
#include "muc_mgr_fixture.h"

namespace chat_transport_test {
namespace {

TEST_F(MucTest, AWholeMemberListReplacesTheStoredOne) {
  AddGroup(kRoom, u"-1", {u"me@chat.test", u"left@chat.test", u"stays@chat.test"});
  ASSERT_TRUE(mgr_.RequestRoomInfo(kRoom, false));
  // The real server's answer: version -1 (no versions kept) and every owner, admin and member.
  qvx_xmpp::RoomInfoParam answer = Info(LastId("RequestRoomInfo"), kRoom, u"-1");
  answer.members = {Member(u"me@chat.test", qvx_xmpp::RoomMemberParam::kRoleOwner), Member(u"stays@chat.test"),
                    Member(u"new@chat.test")};
  mgr_.OnRoomInfo(0, answer);
  std::vector<std::string> expected = {"me@chat.test", "new@chat.test", "stays@chat.test"};
  std::vector<std::string> members = Members();
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, expected);

  WideList rows;
  ASSERT_EQ(store_.Database()->LoadGroupMembers(kRoom, rows), 1);
  std::vector<std::string> stored;
  for (const auto& jid : rows) stored.push_back(U8(jid));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected);
}

TEST_F(MucTest, AnAnswerWithoutMembersKeepsTheStoredList) {
  // A member list the server would not give is answered without members.
  AddGroup(kRoom, u"-1", {u"me@chat.test", u"a@chat.test"});
  ASSERT_TRUE(mgr_.RequestRoomInfo(kRoom, false));
  mgr_.OnRoomInfo(0, Info(LastId("RequestRoomInfo"), kRoom, u"-1"));
  EXPECT_EQ(Members().size(), 2u);
}

}  // namespace
}  // namespace chat_transport_test
