/*
 * Checks the data store's look-ups over contact groups, chat groups and sessions with everything
 * held in memory. The fixture's two contact groups overlap in one buddy and include a jid without
 * a buddy, which shows what a limit counts and what a walk skips. Result containers are reused
 * between queries on purpose, since each query is expected to replace what they held.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "hux/number.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "store_fakes.h"

namespace store_test {
namespace queries_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";

// A store without database: buddies ann, bob, cy; ann in groups one and two, bob and cy in two.
class QueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char16_t* jid : {u"ann@x", u"bob@x", u"cy@x"})
      store.AddOrUpdateBuddy(jid, jid, {}, {}, {}, 0, 0, {}, {}, 0, 0);
    // Group one is created before group two, and the limit test depends on the walk visiting them
    // in that order.
    one = store.CreateBuddyGroup(u"one", 1, u"One", {});
    two = store.CreateBuddyGroup(u"two", 2, u"Two", {});
    one->AddMember(u"ann@x", 1);
    one->AddMember(kMe, 1);  // the user's own jid has no buddy
    for (const char16_t* jid : {u"ann@x", u"bob@x", u"cy@x"}) two->AddMember(jid, 1);
  }
  CKeluMessengerData store;
  CMessengerBuddyGroup* one = nullptr;
  CMessengerBuddyGroup* two = nullptr;
};

TEST_F(QueriesTest, MemberQueriesCountEveryMembershipAgainstTheLimit) {
  std::set<Hux::CStringW> jids;
  // An empty group id means all groups. The walk meets ann in one, then ann and bob in two, and
  // that makes three. The user's own jid uses up none of the limit, or bob would be missing, while
  // ann counts twice although the set holds her once.
  store.QueryGroupMemberJids({}, jids, {}, 3, 0);
  EXPECT_EQ(jids, (std::set<Hux::CStringW>{u"ann@x", u"bob@x"}));
  store.QueryGroupMemberJids({}, jids, two->GetIdText(), 10, 0);
  EXPECT_EQ(jids.size(), 3u);
  // An unknown group id gives an empty result; the set still held three jids, so it must have been
  // cleared.
  store.QueryGroupMemberJids({}, jids, u"12345", 10, 0);
  EXPECT_TRUE(jids.empty());
  store.QueryGroupMemberJids({}, jids, {}, 0, 0);
  EXPECT_TRUE(jids.empty());
  std::set<CKeluBuddy*> buddies;
  // Group one has two members, but only ann has a buddy to return.
  store.QueryGroupMemberBuddies({}, buddies, one->GetIdText(), 10, 0);
  EXPECT_EQ(buddies.size(), 1u);
  store.QueryAllDirectoryMemberJids(jids);
  EXPECT_EQ(jids.size(), 3u);
}

TEST_F(QueriesTest, KeywordMatchesBuddies) {
  std::set<Hux::CStringW> jids;
  // The keyword ignores case, so BOB finds bob@x.
  store.QueryGroupMemberJidsByKeyword(u"BOB", jids, {});
  EXPECT_EQ(jids, (std::set<Hux::CStringW>{u"bob@x"}));
  // An empty keyword matches every buddy, which leaves the group as the only filter.
  store.QueryGroupMemberJidsByKeyword({}, jids, one->GetIdText());
  EXPECT_EQ(jids, (std::set<Hux::CStringW>{u"ann@x"}));
  // The host's look-up searches every contact group.
  IKeluStoreLookups* lookups = &store;
  lookups->SearchContacts(u"ann", jids);
  EXPECT_EQ(jids, (std::set<Hux::CStringW>{u"ann@x"}));
  lookups->SearchContacts({}, jids);
  EXPECT_EQ(jids.size(), 3u);
  EXPECT_EQ(lookups->GetSubscribeRequestCount(), 0);
  // With no requests stored even index 0 is out of range and gives null.
  EXPECT_EQ(lookups->GetSubscribeRequest(0), nullptr);
}

// A group longer than the walk's look-ahead, with the user's own jid and a jid without buddy among the
// members: every buddy is visited once, in member order, and a limit stops the walk wherever it falls.
TEST(GroupWalkTest, LongGroupsAreWalkedInMemberOrder) {
  CKeluMessengerData store;
  store.Init(0, kMe, {}, nullptr, nullptr, nullptr);
  CMessengerBuddyGroup* group = store.CreateBuddyGroup(u"long", 1, u"Long", {});
  // Pads to two digits: 3 gives u03@x and 12 gives u12@x.
  auto jidOf = [](int i) { return Hux::CStringW(i < 10 ? u"u0" : u"u") + Hux::IntToStringW(i) + u"@x"; };
  for (int i = 0; i < 20; ++i) {
    store.AddOrUpdateBuddy(jidOf(i), jidOf(i), {}, {}, {}, 0, 0, {}, {}, 0, 0);
    // Both odd members go in before the buddy of that turn: the own jid sits between u08 and u09,
    // the unknown one between u14 and u15. The group thus has 22 members but 20 buddies.
    if (i == 9) group->AddMember(kMe, 1);
    if (i == 15) group->AddMember(u"gone@x", 1);
    group->AddMember(jidOf(i), 1);
  }
  auto range = [&](int from, int to) {
    std::set<Hux::CStringW> jids;
    for (int i = from; i < to; ++i) jids.insert(jidOf(i));
    return jids;
  };
  std::set<Hux::CStringW> jids;
  store.QueryGroupMemberJidsByKeyword({}, jids, {});
  EXPECT_EQ(jids, range(0, 20));
  store.QueryGroupMemberJidsByKeyword(u"9@", jids, {});
  EXPECT_EQ(jids, (std::set<Hux::CStringW>{u"u09@x", u"u19@x"}));
  // The own jid contains this text and is a member, but without a buddy it is no match.
  store.QueryGroupMemberJidsByKeyword(u"me@", jids, {});
  EXPECT_TRUE(jids.empty());
  // Limits fall before, between and after the two skipped members. Limit 12 must give u00 to u11:
  // had the own jid counted, u11 would be missing. Limit 25 exceeds the buddies and gives all 20.
  for (int limit : {1, 8, 9, 12, 20, 25}) {
    store.QueryGroupMemberJids({}, jids, {}, limit, 0);
    EXPECT_EQ(jids, range(0, std::min(limit, 20))) << limit;
  }
}

TEST_F(QueriesTest, GroupWithTheSameMembersInAnyOrder) {
  // Only a group whose creation state qualifies is compared.
  store.CreateGroup(u"plain@conference.x", kMe, u"P", 0, 0, u"v")->AddMember(u"ann@x");
  store.CreateGroup(u"g@conference.x", kMe, u"G", 16, 0, u"v");
  store.FindGroup(u"g@conference.x")->AddMember(u"ann@x");
  store.FindGroup(u"g@conference.x")->AddMember(u"bob@x");
  struct Case {
    std::vector<Hux::CStringW> given;
    int found;
  };
  // The same members in reverse order match. Ann alone fails twice over: she is only part of g,
  // and the group that holds just her does not qualify. A larger set and an empty one fail as
  // well.
  const Case cases[] = {{{u"bob@x", u"ann@x"}, 1}, {{u"ann@x"}, 0}, {{u"ann@x", u"bob@x", u"cy@x"}, 0}, {{}, 0}};
  for (const Case& c : cases) {
    Hux::CStringW jid;
    EXPECT_EQ(store.FindGroupWithSameMembers(c.given, jid), c.found) << c.given.size();
    if (c.found) {
      EXPECT_EQ(jid, u"g@conference.x");
    }
  }
}

TEST_F(QueriesTest, SessionSearchNeedsAText) {
  // The stale entry shows that a search refused for its empty text still clears the list.
  std::vector<Hux::CStringW> ids{u"stale"};
  EXPECT_EQ(store.SearchSessions({}, ids), 0);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(store.SearchGroupSessions({}, ids), 0);
  std::vector<Hux::CStringW> online{u"stale"};
  // Finding nobody online still counts as success.
  EXPECT_EQ(store.CollectOnlineBuddies(online), 1);
  EXPECT_TRUE(online.empty());
}

}  // namespace
}  // namespace queries_test
}  // namespace store_test
