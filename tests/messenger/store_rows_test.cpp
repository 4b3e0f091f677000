// Messenger operations answered from the data store: id sets and session marks with their sync step,
// the five-value setting, contact-group tests and subscription requests.

#include "messenger_fakes.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/subscribe_request.h"

namespace messenger_test {
namespace {

constexpr char16_t kAnn[] = u"ann@kelu.example";

class StoreRowsTest : public MessengerTest {
 protected:
  std::vector<std::string> Args(const std::string& op) {
    auto calls = client_->CallsOf(op);
    return calls.empty() ? std::vector<std::string>{} : calls.back().args;
  }
};

TEST_F(StoreRowsTest, IdSetChangesAreFetchedFirstThenPushedWhole) {
  SignIn();
  Connect();
  ASSERT_EQ(messenger_->SetIdSetBMember(u"s1", 1), 1);
  EXPECT_EQ(messenger_->IsInIdSetB(u"s1"), 1);
  // Never fetched: the change asks the server's copy first.
  EXPECT_EQ(client_->CountOf("FetchStoredList1"), 1);
  EXPECT_EQ(client_->CountOf("UpdateStoredList1"), 0);
  Data().OnIdSetBFetched(0, {u"srv"});

  env_.clock.Advance(Hux::TimeDelta::FromSeconds(11));
  ASSERT_EQ(messenger_->SetIdSetBMember(u"s2", 1), 1);
  EXPECT_EQ(Args("UpdateStoredList1"), std::vector<std::string>{"s1,srv,s2"});
  env_.clock.Advance(Hux::TimeDelta::FromSeconds(11));
  ASSERT_EQ(messenger_->SetIdSetBMember(u"s1", 0), 1);
  EXPECT_EQ(Args("UpdateStoredList1"), std::vector<std::string>{"srv,s2"});
  TextList b;
  messenger_->GetIdSetB(&b);
  EXPECT_EQ(b, (TextList{u"srv", u"s2"}));
  EXPECT_EQ(messenger_->SetIdSetBMember(u"", 1), 0);

  // Set C works the same through its own list; set A is never sent.
  ASSERT_EQ(messenger_->SetIdSetCMember(u"g1", 1), 1);
  // Fetched at the first tick after the login and, 22 s later, again for the change.
  EXPECT_EQ(client_->CountOf("FetchStoredList2"), 2);
  ASSERT_EQ(messenger_->SetIdSetAMember(u"a1", 1), 1);
  EXPECT_EQ(messenger_->IsInIdSetA(u"a1"), 1);
  EXPECT_EQ(client_->CountOf("FetchStoredList0") + client_->CountOf("UpdateStoredList0"), 0);
}

TEST_F(StoreRowsTest, SessionMarksNeedTheSessionAndReplaceSendsOnlyTheDifference) {
  SignIn();
  EXPECT_EQ(messenger_->AddSessionMarks({u"x"}), 0);
  EXPECT_EQ(messenger_->RemoveSessionMarks({u"x"}), 0);
  Connect();
  Data().OnSessionMarksFetched(0, {u"x", u"y"});
  EXPECT_EQ(messenger_->IsSessionMarked(u"x"), 1);

  EXPECT_EQ(messenger_->ReplaceSessionMarks({u"y", u"z"}), 1);
  EXPECT_EQ(Data().AddedSessionMarks(), (std::vector<Hux::CStringW>{u"z"}));
  EXPECT_EQ(Data().RemovedSessionMarks(), (std::vector<Hux::CStringW>{u"x"}));
  EXPECT_EQ(Args("AddToStoredList3"), std::vector<std::string>{"z"});
  EXPECT_EQ(Args("RemoveFromStoredList3"), std::vector<std::string>{"x"});
}

TEST_F(StoreRowsTest, FiveValueSettingKeepsKnownKindsAndAnswersByRule) {
  SignIn();
  const int32_t values[4] = {1, 1, 7, 9};
  EXPECT_EQ(messenger_->SetFiveValueSetting(3, values), 0);
  struct Case {
    int kind;
    int32_t a;
    int32_t b;
    int answer;
  } cases[] = {{4, 0, 0, 4}, {5, 1, 1, 5}, {1, 1, 1, 2}, {2, 1, 0, 1}, {1, 0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const int32_t set[4] = {c.a, c.b, 7, 9};
    ASSERT_EQ(messenger_->SetFiveValueSetting(c.kind, set), 1);
    int32_t got[4] = {};
    EXPECT_EQ(messenger_->GetFiveValueSetting(got), c.answer);
    EXPECT_EQ(got[0], c.a);
    EXPECT_EQ(got[3], 9);
  }
}

TEST_F(StoreRowsTest, ContactGroupTestsAndSubscriptionRequests) {
  SignIn();
  Data().AddOrUpdateBuddy(kAnn, {}, {}, {}, {}, 0, 0, {}, {}, 0, 1);
  EXPECT_EQ(messenger_->IsInFavorites(kAnn), 0);
  EXPECT_EQ(messenger_->IsInAutoAcceptGroup(kAnn), 0);
  EXPECT_TRUE(messenger_->GetGroupIdOfBuddy(kAnn).IsEmpty());
  // The address-book group never counts as the buddy's group.
  IKeluBuddyGroup* book = messenger_->GetAddressBookGroup();
  ASSERT_NE(book, nullptr);
  Data().AddBuddyToGroupIfNew(Data().GetAddressBookGroup(), Data().GetBuddy(kAnn, 1));
  EXPECT_TRUE(messenger_->GetGroupIdOfBuddy(kAnn).IsEmpty());
  ASSERT_EQ(Data().AddToFavorites(kAnn), 1);
  Data().AddToAutoAccept(kAnn);
  EXPECT_EQ(messenger_->IsInFavorites(kAnn), 1);
  EXPECT_EQ(messenger_->IsInAutoAcceptGroup(kAnn), 1);
  EXPECT_EQ(messenger_->GetGroupIdOfBuddy(kAnn), messenger_->GetFavoritesGroup()->GetIdText());
  EXPECT_EQ(messenger_->GetFavoritesGroup()->GetType(), 4);
  EXPECT_EQ(messenger_->GetFriendsGroup()->GetGroupId(), Hux::CStringW(u"Friends"));

  // The group jid list takes stored groups only.
  EXPECT_EQ(messenger_->SetGroupJidListMember(kRoom, 1), 0);
  Data().AddOrUpdateGroup(kRoom, kMe, u"Team", u"1", 0, 0);
  EXPECT_EQ(messenger_->SetGroupJidListMember(kRoom, 1), 1);
  EXPECT_EQ(messenger_->IsInGroupJidList(kRoom), 1);

  const Hux::Time at = Hux::Time::FromTimeT(1700000000);
  CKeluSubsrcibeRequest* request = Data().AddSubscribeRequest(1, kAnn, u"hi", at, 0, 0);
  ASSERT_NE(request, nullptr);
  ASSERT_NE(Data().AddSubscribeRequest(1, u"bob@kelu.example", u"", at - Hux::TimeDelta::FromHours(1), 0, 1), nullptr);
  // Counted by kind, whatever the state, and only while unanswered (value A 0).
  ASSERT_NE(Data().AddSubscribeRequest(0, u"cy@kelu.example", u"", at - Hux::TimeDelta::FromHours(2), 2, 0), nullptr);
  ASSERT_NE(Data().AddSubscribeRequest(0, u"di@kelu.example", u"", at - Hux::TimeDelta::FromHours(3), 0, 0), nullptr);
  EXPECT_EQ(messenger_->GetSubscriptionRequestCount(), 4);
  EXPECT_EQ(messenger_->CountSubscriptionRequestsOfKind(1), 2);
  EXPECT_EQ(messenger_->CountSubscriptionRequestsOfKind(0), 1);
  EXPECT_EQ(messenger_->CountSubscriptionRequestsOfKind(5), 0);
  EXPECT_EQ(messenger_->GetLatestSubscriptionRequestTime(), 1700000000);
  EXPECT_EQ(messenger_->GetSubscriptionRequestAt(0)->GetJid(), Hux::CStringW(kAnn));
  EXPECT_EQ(messenger_->DeleteSubscriptionRequest(u"not a number"), 0);
  EXPECT_EQ(messenger_->GetSubscriptionRequestCount(), 4);
  const std::string rowId = std::to_string(request->GetRowId());
  EXPECT_EQ(messenger_->DeleteSubscriptionRequest(Hux::FromUtf8(rowId.c_str())), 1);
  EXPECT_EQ(messenger_->GetSubscriptionRequestCount(), 3);
  EXPECT_EQ(messenger_->GetSubscriptionRequestAt(0)->GetJid(), Hux::CStringW(u"bob@kelu.example"));
}

}  // namespace
}  // namespace messenger_test
