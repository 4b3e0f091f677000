#include <gtest/gtest.h>

#include "kelu_data/messenger_db.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/roster_group_text.h"
#include "store_fakes.h"

namespace store_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kAnn[] = u"ann@chat.test";

TEST(RosterGroupText, ParsesKeyTypeAndName) {
  struct Case {
    const char16_t* text;
    int result;
    const char16_t* key;
    int type;
    const char16_t* name;
  };
  const Case cases[] = {
      {u"kl.7##60##Directory", 1, u"kl.7", 60, u"Directory"},
      {u"Friends", 1, u"Friends", 0, u""},
      {u"k##x5##n", 1, u"k", 0, u"n"},
      {u"k##5", 1, u"k", 5, u""},
      {u"k##5##", 1, u"k", 5, u""},
      {u"k##5##n##extra##more", 1, u"k", 5, u"n"},
      {u"####", 1, u"", 0, u""},
      {u"k##99999999999999999999##n", 1, u"k", 0, u"n"},
      {u"k##-3##n", 1, u"k", -3, u"n"},
      {u"k#5#n", 1, u"k#5#n", 0, u""},
      {u"", 0, u"", 0, u""},
  };
  for (const Case& c : cases) {
    RosterGroupEntry entry;
    EXPECT_EQ(ParseRosterGroupText(c.text, entry), c.result) << Hux::Utf16ToUtf8(std::u16string_view(c.text));
    EXPECT_EQ(entry.key, c.key);
    EXPECT_EQ(entry.type, c.type) << Hux::Utf16ToUtf8(std::u16string_view(c.text));
    EXPECT_EQ(entry.name, c.name);
  }
}

class RosterGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    ASSERT_NE(store.Database(), nullptr);
  }
  StoreEnv env;
  StoreSink sink;
  CKeluMessengerData store;
};

TEST_F(RosterGroupsTest, RosterItemGroups) {
  std::vector<Hux::CStringW> ids;
  store.ApplyRosterGroups(kAnn, {}, 0, ids);
  EXPECT_TRUE(store.GetFriendsGroup()->HasMember(kAnn));
  // Naming Favorites creates it; a later item without it takes the jid out again.
  store.ApplyRosterGroups(kAnn, {u"Favorites", u"missing##1##Gone"}, 1, ids);
  ASSERT_NE(store.GetFavoritesGroup(0), nullptr);
  EXPECT_TRUE(store.GetFavoritesGroup(0)->HasMember(kAnn));
  EXPECT_EQ(ids, (std::vector<Hux::CStringW>{store.GetFavoritesGroup(0)->GetIdText()}));
  ids.clear();
  store.ApplyRosterGroups(kAnn, {}, 1, ids);
  EXPECT_FALSE(store.GetFavoritesGroup(0)->HasMember(kAnn));
  EXPECT_TRUE(ids.empty());
}

TEST_F(RosterGroupsTest, RosterGroupsAreFoundByKeyOrNameAndTakeTheNewKey) {
  CMessengerBuddyGroup* work = store.GetOrCreateRosterGroup(u"w1##1##Work");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(store.GetOrCreateRosterGroup(u"w1##1##Work"), work);
  EXPECT_EQ(store.GetOrCreateRosterGroup(u"w2##2##Work"), work);
  EXPECT_EQ(work->GetGroupId(), u"w2");
  EXPECT_EQ(work->GetType(), 2);
  EXPECT_EQ(store.FindBuddyGroup(u"w1", {}), nullptr);
  EXPECT_EQ(store.GetOrCreateRosterGroup(u"##1##Keyless"), nullptr);
  EXPECT_EQ(store.GetOrCreateRosterGroup(u""), nullptr);
  EXPECT_EQ(store.GetBuddyGroupCount(), 1);
}

TEST_F(RosterGroupsTest, JournalFoldUpdatesStoredAndCachedMembers) {
  CMessengerBuddyGroup* group = store.CreateBuddyGroup(u"g", 1, u"G", {});
  group->AddMember(u"old@x", 1);
  store.SaveMembership(group, u"old@x");
  IMessengerDB* db = env.db.get();
  db->BeginGroupBuddySync();
  db->SaveBuddyGroupMember(group->GetRowId(), u"new@x", 0);
  db->SaveBuddyGroupMember(group->GetRowId(), u"old@x", 1);
  EXPECT_EQ(store.SaveSyncSessionId(u"v7"), 1);
  EXPECT_EQ(store.SyncGroupBuddies(1), 1);
  EXPECT_EQ(group->GetMembers(), (std::vector<Hux::CStringW>{u"new@x"}));
  WideList stored;
  db->LoadBuddyGroupMembersById(group->GetRowId(), stored);
  EXPECT_EQ(stored, (WideList{u"new@x"}));
  // The fold ends the sync: the version is gone and the journal is empty.
  Hux::CStringW version;
  EXPECT_EQ(store.GetSyncSessionId(version), 0);
  std::map<int32_t, std::vector<GroupBuddyChange>> journal;
  db->LoadGroupBuddyChanges(journal);
  EXPECT_TRUE(journal.empty());
}

TEST_F(RosterGroupsTest, FoldWithoutApplyLeavesCachedGroupsAlone) {
  CMessengerBuddyGroup* group = store.CreateBuddyGroup(u"g", 1, u"G", {});
  env.db->BeginGroupBuddySync();
  env.db->SaveBuddyGroupMember(group->GetRowId(), u"new@x", 0);
  EXPECT_EQ(store.SyncGroupBuddies(0), 1);
  EXPECT_TRUE(group->GetMembers().empty());
  CKeluMessengerData bare;
  EXPECT_EQ(bare.SyncGroupBuddies(1), 0);
}

}  // namespace
}  // namespace store_test
