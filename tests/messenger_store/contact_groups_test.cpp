#include <gtest/gtest.h>

#include <string>

#include "chat_transport/msg_event_listener.h"
#include "hux/number.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/subscribe_request.h"
#include "store_fakes.h"

namespace store_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kAnn[] = u"ann@chat.test";
constexpr char16_t kBob[] = u"bob@chat.test";

// Every membership event as "kind:jid:change".
class RecordingMessageEvents : public IMSGEventListener {
 public:
  int32_t OnContactGroupMembershipChanged(const Hux::CStringW& jid, int32_t v) override {
    return Add("contact", jid, v);
  }
  int32_t OnDirectoryMembershipChanged(const Hux::CStringW& jid, int32_t v) override { return Add("dir", jid, v); }
  int32_t OnSharedGroupChanged(const Hux::CStringW& jid, int32_t v) override { return Add("shared", jid, v); }
  int32_t OnMessageExchanged(const Hux::CStringW&, int32_t, int32_t) override { return 0; }
  int32_t OnContactInteraction(const Hux::CStringW&, int32_t) override { return 0; }
  std::vector<std::string> events;

 private:
  int32_t Add(const char* kind, const Hux::CStringW& jid, int32_t v) {
    events.push_back(std::string(kind) + ":" + Hux::Utf16ToUtf8(jid.view()) + ":" + std::to_string(v));
    return 1;
  }
};

// A store over a real database with buddies ann and bob.
class ContactGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }
  void Open() {
    store = std::make_unique<CKeluMessengerData>();
    store->InitWithAccount(kMe, &sink, {}, {}, &events, nullptr);
    ASSERT_NE(store->Database(), nullptr);
    for (const char16_t* jid : {kAnn, kBob}) store->AddOrUpdateBuddy(jid, jid, {}, {}, {}, 1, 0, {}, {}, 0, 0);
  }
  CKeluBuddy* Buddy(const char16_t* jid) { return static_cast<CKeluBuddy*>(store->GetBuddy(jid, 1)); }

  StoreEnv env;
  StoreSink sink;
  RecordingMessageEvents events;
  std::unique_ptr<CKeluMessengerData> store;
};

TEST_F(ContactGroupsTest, RequestsStayNewestFirstAndSurviveRestart) {
  auto* old = store->AddSubscribeRequest(0, kAnn, u"hi", Hux::Time::FromTimeT(1000), 0, 0);
  auto* sameSecond = store->AddSubscribeRequest(0, kBob, u"yo", Hux::Time::FromTimeT(2000), 0, 0);
  auto* newest = store->AddSubscribeRequest(1, u"cy@chat.test", u"", Hux::Time::FromTimeT(2000), 0, 0);
  ASSERT_NE(old->GetRowId(), -1);
  ASSERT_EQ(store->GetRequestCount(), 3);
  // Equal seconds keep their insertion order.
  EXPECT_EQ(store->GetRequestAt(0), sameSecond);
  EXPECT_EQ(store->GetRequestAt(1), newest);
  EXPECT_EQ(store->GetRequestAt(2), old);
  Hux::Time latest;
  EXPECT_EQ(store->GetLatestSubscriptionRequestTime(latest), 1);
  EXPECT_EQ(latest, Hux::Time::FromTimeT(2000));

  // A new message moves the old request to the front.
  EXPECT_EQ(store->UpdateSubscribeRequestFields(old, kAnn, u"again", Hux::Time::FromTimeT(3000), 0, 0), 1);
  EXPECT_EQ(store->GetRequestAt(0), old);
  EXPECT_EQ(store->MarkAllSubscribeRequestsHandled(), 1);
  EXPECT_EQ(store->DeleteSubscribeRequest(newest->GetRowId()), 1);
  EXPECT_EQ(newest->GetJid(), u"cy@chat.test");  // still alive for its holder

  store->Reset();
  Open();
  ASSERT_EQ(store->GetRequestCount(), 2);
  EXPECT_EQ(store->GetRequestAt(0)->GetMessage(), u"again");
  EXPECT_EQ(store->GetRequestAt(1)->GetJid(), kBob);
  EXPECT_EQ(store->GetRequestAt(1)->IsHandled(), 1);
}

TEST_F(ContactGroupsTest, RequestUpdatesAndDeletesThatChangeNothing) {
  auto* request = store->AddSubscribeRequest(0, kAnn, u"hi", Hux::Time::FromTimeT(1000), 0, 0);
  int writes = env.db->CallCount("UpdateSubscribeRequest");
  // Time and state alone never update.
  EXPECT_EQ(store->UpdateSubscribeRequestFields(request, kAnn, u"hi", Hux::Time::FromTimeT(5000), 0, 1), 1);
  EXPECT_EQ(request->GetTime(), Hux::Time::FromTimeT(1000));
  EXPECT_EQ(store->UpdateSubscribeRequestFields(request, kBob, u"new", Hux::Time(), 0, 0), 0);
  EXPECT_EQ(store->UpdateSubscribeRequestFields(nullptr, kAnn, u"new", Hux::Time(), 0, 0), 0);
  EXPECT_EQ(env.db->CallCount("UpdateSubscribeRequest"), writes);
  EXPECT_EQ(store->DeleteSubscribeRequest(-1), 0);
  EXPECT_EQ(env.db->CallCount("DeleteSubscribeRequest"), 0);
  EXPECT_EQ(store->GetRequestCount(), 1);
}

TEST_F(ContactGroupsTest, RefusedRequestWriteIsHandedOutButNotListed) {
  env.db->Fail("AddSubscribeRequest");
  auto* request = store->AddSubscribeRequest(0, kAnn, u"hi", Hux::Time::FromTimeT(1000), 0, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->GetRowId(), -1);
  EXPECT_EQ(store->GetRequestCount(), 0);
}

TEST_F(ContactGroupsTest, BuiltInGroupsAreMadeOnDemandAndFoundById) {
  EXPECT_EQ(store->GetFavoritesGroup(0), nullptr);
  EXPECT_EQ(store->GetAutoAcceptGroup(0), nullptr);
  CMessengerBuddyGroup* friends = store->GetFriendsGroup();
  ASSERT_NE(friends, nullptr);
  EXPECT_EQ(store->GetFriendsGroup(), friends);
  EXPECT_EQ(store->GetAddressBookGroup()->GetType(), kBuddyGroupAddressBook);
  EXPECT_EQ(store->GetBuddyGroupCount(), 2);
  EXPECT_EQ(store->GetBuddyGroupById(friends->GetIdText()), friends);
  for (const char16_t* text : {u"", u"x1", u"1x", u"99999999999"}) EXPECT_EQ(store->GetBuddyGroupById(text), nullptr);
  EXPECT_EQ(store->GetBuddyGroupAt(2), nullptr);
}

TEST_F(ContactGroupsTest, RefusedGroupRowGetsATemporaryId) {
  env.db->Fail("AddBuddyGroup");
  CMessengerBuddyGroup* group = store->CreateBuddyGroup(u"k", 1, u"Work", {});
  EXPECT_EQ(group->GetRowId(), kTemporaryRowIdStart + 1);
  EXPECT_EQ(store->FindBuddyGroup(u"k", {}), group);
  EXPECT_EQ(store->FindBuddyGroup(u"nokey", u"Work"), group);
}

TEST_F(ContactGroupsTest, MembershipWritesSendEventsByGroupType) {
  EXPECT_EQ(store->AddToFavorites(kAnn), 1);
  EXPECT_EQ(store->AddToFavorites(kAnn), 0);
  EXPECT_EQ(store->AddToFavorites(kMe), 0);
  EXPECT_EQ(store->AddToAutoAccept(kAnn), 1);
  CMessengerBuddyGroup* custom = store->CreateBuddyGroup(u"c", 2, u"Team", {});
  store->AddBuddyToGroupIfNew(custom, Buddy(kBob));
  EXPECT_EQ(store->RemoveFromFavorites(kAnn), 1);
  EXPECT_EQ(store->RemoveFromFavorites(kAnn), 0);
  EXPECT_EQ(store->RemoveFromAutoAccept(kAnn), 1);
  store->SaveChatGroupMember(u"g@conference.x", kBob);
  EXPECT_EQ(events.events, (std::vector<std::string>{"contact:ann@chat.test:1", "dir:bob@chat.test:1",
                                                     "contact:ann@chat.test:2", "shared:bob@chat.test:1"}));
  EXPECT_EQ(env.db->CallCount("AddBuddyToGroupRow"), 3);
  EXPECT_EQ(env.db->CallCount("RemoveBuddyFromGroupRow"), 2);

  // The memberships are stored: a restart loads them.
  store->Reset();
  Open();
  ASSERT_NE(store->FindBuddyGroup(u"c", {}), nullptr);
  EXPECT_TRUE(store->FindBuddyGroup(u"c", {})->HasMember(kBob));
  EXPECT_FALSE(store->GetFavoritesGroup(0)->HasMember(kAnn));
}

TEST_F(ContactGroupsTest, RemovingTheLastMembershipClearsTheContactType) {
  CMessengerBuddyGroup* friends = store->GetFriendsGroup();
  CMessengerBuddyGroup* other = store->CreateBuddyGroup(u"o", 2, u"Other", {});
  store->AddBuddyToGroupIfNew(friends, Buddy(kAnn));
  store->AddBuddyToGroupIfNew(other, Buddy(kAnn));
  store->AddBuddyToGroupIfNew(store->GetAddressBookGroup(), Buddy(kAnn));
  EXPECT_EQ(store->RemoveFromFriends(kAnn), 1);
  EXPECT_EQ(Buddy(kAnn)->GetContactType(), 1);
  // Only the address-book group is left, and it does not count.
  EXPECT_EQ(store->RemoveBuddyFromGroup(other, kAnn), 1);
  EXPECT_EQ(Buddy(kAnn)->GetContactType(), 0);
  EXPECT_EQ(store->IsInAnyBuddyGroup(kAnn, nullptr, 1, 1), 0);
  EXPECT_EQ(store->RemoveBuddyFromGroup(other, kAnn), 0);
  std::vector<BuddyRow> rows;
  ASSERT_TRUE(env.db->LoadBuddies(rows));
  for (const BuddyRow& row : rows) {
    if (row.jid == kAnn) {
      EXPECT_EQ(row.contact_type, 0);
    }
  }
}

TEST_F(ContactGroupsTest, DirectoryMembershipByGroupOrSharedProfileItem) {
  TenStringRecord mine;
  mine.texts[kProfileText9] = u"red; blue";
  store->ApplyMyProfile(mine);
  struct Case {
    const char16_t* theirs;
    int expected;
  };
  for (const Case& c : {Case{u"green;blue", 1}, Case{u"green;;", 0}, Case{u"", 0}, Case{u" red ", 1}}) {
    TenStringRecord profile = Buddy(kAnn)->GetProfile();
    profile.texts[kProfileText9] = c.theirs;
    int changed = 0;
    Buddy(kAnn)->ApplyVCard(profile, &changed);
    EXPECT_EQ(store->IsInDirectoryGroup(kAnn), c.expected) << Hux::Utf16ToUtf8(Hux::CStringW(c.theirs).view());
  }
  EXPECT_EQ(store->IsInCustomGroup(kBob), 0);
  store->CreateBuddyGroup(u"d", 1, u"Dept", {})->AddMember(kBob, 1);
  EXPECT_EQ(store->IsInDirectoryGroup(kBob), 1);
  EXPECT_EQ(store->IsInCustomGroup(kBob), 1);
  Hux::CStringW key;
  EXPECT_EQ(store->IsInAnyBuddyGroup(kBob, &key, 0, 1), 1);
  EXPECT_EQ(key, u"d");
}

// Members stored before sign-in are read when first used; a change made before that use meets them as it
// would have met members read at sign-in: an added member joins them, a fold without apply leaves them as
// stored, and a deleted group still announces each of them. A directory group's are read at sign-in.
TEST_F(ContactGroupsTest, StoredMembersReadWhenFirstUsedMeetEarlierChanges) {
  for (const char16_t* key : {u"a", u"b", u"c"})
    store->AddBuddyToGroupIfNew(store->CreateBuddyGroup(key, 0, key, {}), Buddy(kAnn));
  auto signInAgain = [this](const char16_t* key) {
    store->Reset();
    Open();
    events.events.clear();
    return store->FindBuddyGroup(key, {});
  };
  const int readsBefore = env.db->CallCount("ForEachBuddyGroupMember");

  CMessengerBuddyGroup* a = signInAgain(u"a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(env.db->CallCount("ForEachBuddyGroupMember"), readsBefore);
  store->AddBuddyToGroupIfNew(a, Buddy(kBob));
  EXPECT_EQ(a->GetMembers(), (std::vector<Hux::CStringW>{kAnn, kBob}));

  CMessengerBuddyGroup* b = signInAgain(u"b");
  ASSERT_NE(b, nullptr);
  env.db->BeginGroupBuddySync();
  env.db->SaveBuddyGroupMember(b->GetRowId(), u"new@chat.test", 0);
  EXPECT_EQ(store->SyncGroupBuddies(0), 1);
  EXPECT_EQ(b->GetMembers(), (std::vector<Hux::CStringW>{kAnn}));

  CMessengerBuddyGroup* c = signInAgain(u"c");
  ASSERT_NE(c, nullptr);
  store->DeleteBuddyGroups({c->GetRowId()});
  EXPECT_EQ(events.events, (std::vector<std::string>{"contact:ann@chat.test:" + std::to_string(kMemberRemoved)}));

  // A directory group's members are marked listed at sign-in, as they load.
  store->AddBuddyToGroupIfNew(store->CreateBuddyGroup(u"kl.7", kBuddyGroupDirectory, u"kl.7", {}), Buddy(kBob));
  signInAgain(u"kl.7");
  EXPECT_TRUE(Buddy(kBob)->IsListed());
}

TEST_F(ContactGroupsTest, DeletingGroupsDropsEveryReference) {
  CMessengerBuddyGroup* dir = store->CreateBuddyGroup(u"kl.7", kBuddyGroupDirectory, u"kl.7", {});
  dir->AddMember(kAnn, 1);
  EXPECT_EQ(store->GetBuddyGroupOfType(kBuddyGroupDirectory, {}), dir);
  std::vector<CMessengerBuddyGroup*> found;
  EXPECT_EQ(store->CollectDirectoryGroups(found), 1);
  EXPECT_EQ(found.size(), 1u);
  store->DeleteBuddyGroups({dir->GetRowId()});
  EXPECT_EQ(store->GetBuddyGroupOfType(kBuddyGroupDirectory, {}), nullptr);
  EXPECT_EQ(store->FindBuddyGroup(u"kl.7", {}), nullptr);
  EXPECT_EQ(store->GetBuddyGroupCount(), 0);
  EXPECT_EQ(env.db->CallCount("DeleteBuddyGroup"), 1);
}

}  // namespace
}  // namespace store_test
