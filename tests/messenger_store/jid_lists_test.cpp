/*
 * Tests the per-account data that CKeluMessengerData keeps over a fake database: two jid lists, a
 * flag and a refresh time for groups, and session writes. Opening an account again resets the
 * store while the database stays, so a value that is still there afterwards must have been written
 * and read back.
 */
#include <gtest/gtest.h>

#include "kelu_data/messenger_db.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/messenger_data.h"
#include "store_fakes.h"

namespace store_test {
namespace jid_lists_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kRoom[] = u"room@conference.chat.test";
using Ids = std::vector<Hux::CStringW>;

class JidListsTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(kMe); }
  void Open(const Hux::CStringW& jid) {
    store.Reset();
    store.InitWithAccount(jid, &sink, {}, {}, nullptr, nullptr);
    ASSERT_NE(store.Database(), nullptr);
  }
  // Members are destroyed in reverse order, so the store goes first, while the sink and the
  // environment still exist.
  StoreEnv env;
  StoreSink sink;
  CKeluMessengerData store;
};

TEST_F(JidListsTest, ListsLoadLazilyAndWriteEveryChange) {
  // Written straight to the database after the store was opened; the store sees it because the
  // list is read at the first question.
  env.db->SetJidListAMember(u"a@x", 1);
  EXPECT_EQ(store.IsInJidListA(u"a@x"), 1);
  EXPECT_EQ(store.SetJidListAMember(u"b@x", 1), 1);
  EXPECT_EQ(store.SetJidListAMember(u"b@x", 1), 1);
  int writes = env.db->CallCount("SetJidListAMember");
  // Removing an absent jid still asks the database.
  store.SetJidListAMember(u"zz@x", 0);
  EXPECT_EQ(env.db->CallCount("SetJidListAMember"), writes + 1);
  Ids out;
  EXPECT_EQ(store.GetJidListA(out), 1);
  EXPECT_EQ(out, (Ids{u"a@x", u"b@x"}));
  EXPECT_EQ(store.SetJidListBMember(u"c@x", 1), 1);
  EXPECT_EQ(store.IsInJidListA(u"c@x"), 0);
  EXPECT_EQ(store.ClearJidListA(), 1);
  EXPECT_EQ(store.IsInJidListA(u"a@x"), 0);
  // A second account on the same store sees none of the first account's lists.
  Open(u"second@chat.test");
  EXPECT_EQ(store.IsInJidListB(u"c@x"), 0);
  Open(kMe);
  EXPECT_EQ(store.IsInJidListB(u"c@x"), 1);
}

TEST_F(JidListsTest, FailedLoadAndNoDatabase) {
  // With the list unreadable, a change is refused as well as a read.
  env.db->Fail("LoadJidListA");
  Ids out;
  EXPECT_EQ(store.GetJidListA(out), 0);
  EXPECT_EQ(store.SetJidListAMember(u"a@x", 1), 0);
  // Never given an account, so it has no database: clearing reports 0 but still leaves an empty
  // list that can be read.
  CKeluMessengerData bare;
  EXPECT_EQ(bare.ClearJidListA(), 0);
  EXPECT_EQ(bare.GetJidListA(out), 1);  // cleared counts as loaded
  EXPECT_TRUE(out.empty());
}

TEST_F(JidListsTest, GroupFlagDefaultsToSetAndIsStored) {
  EXPECT_EQ(store.IsInGroupJidList(kRoom), 1);
  EXPECT_EQ(store.SetGroupJidListMember(kRoom, 0), 1);
  EXPECT_EQ(store.IsInGroupJidList(kRoom), 0);
  // An empty jid answers 0, not the default of 1.
  EXPECT_EQ(store.IsInGroupJidList(u""), 0);
  // Stored: another account does not see it, the same account reads it back.
  Open(u"other@chat.test");
  EXPECT_EQ(store.IsInGroupJidList(kRoom), 1);
  Open(kMe);
  EXPECT_EQ(store.IsInGroupJidList(kRoom), 0);
  EXPECT_EQ(store.SetGroupJidListMember(kRoom, 1), 1);
  EXPECT_EQ(store.IsInGroupJidList(kRoom), 1);
}

TEST_F(JidListsTest, GroupInfoGoesStaleAfter144Hours) {
  Hux::Time now = Hux::Time::Now();
  struct Case {
    int64_t ageMinutes;
    int stale;
  };
  // Age counts in whole hours and must exceed 144: 8699 minutes is still 144 hours, 8700 is 145
  // and stale. A refresh time in the future (-60) is not stale.
  for (const Case& c : {Case{144 * 60, 0}, Case{144 * 60 + 59, 0}, Case{145 * 60, 1}, Case{-60, 0}}) {
    EXPECT_EQ(store.SetGroupRefreshTime(kRoom, now - Hux::TimeDelta::FromMinutes(c.ageMinutes)), 1);
    EXPECT_EQ(store.IsGroupInfoStale(kRoom, now), c.stale) << c.ageMinutes;
  }
  // A group with no stored time is stale, whereas a null current time makes nothing stale.
  EXPECT_EQ(store.IsGroupInfoStale(u"never@conference.x", now), 1);
  EXPECT_EQ(store.IsGroupInfoStale(kRoom, Hux::Time()), 0);
  // Read from the database after a restart, and gone once cleared.
  store.SetGroupRefreshTime(kRoom, now - Hux::TimeDelta::FromHours(1));
  Open(kMe);
  EXPECT_EQ(store.IsGroupInfoStale(kRoom, now), 0);
  EXPECT_EQ(store.ClearGroupRefreshTime(kRoom), 1);
  EXPECT_EQ(store.IsGroupInfoStale(kRoom, now), 1);
}

TEST_F(JidListsTest, SessionWrites) {
  store.AddOrUpdateBuddy(u"peer@chat.test", u"peer@chat.test", {}, {}, {}, 0, 0, {}, {}, 0, 0);
  CKeluChatSession* session = store.GetOrCreateSession(u"peer@chat.test", nullptr);
  ASSERT_NE(session, nullptr);
  session->SetUnreadCount(4);
  // Saving the row with 1 also clears the unread count in the database, once.
  EXPECT_EQ(store.SaveSessionRow(session, 1), 1);
  EXPECT_EQ(env.db->CallCount("ClearSessionUnread"), 1);
  EXPECT_EQ(store.SaveSessionRow(nullptr, 1), 0);
  int32_t unread = 9;
  store.SaveSessionReadState(session, 0x10, 0x1, &unread);
  EXPECT_EQ(env.db->CallCount("SetSessionsReadUpTo"), 1);
  // Nothing here has hidden the session, so there is nothing to undo and the answer is 0.
  EXPECT_EQ(store.UnhideSession(u"peer@chat.test"), 0);
}

}  // namespace
}  // namespace jid_lists_test
}  // namespace store_test
