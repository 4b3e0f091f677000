// Friend requests, the notices that keep the user's devices in step, and the named contact groups whose
// changes reach (or do not reach) the roster on the chat server.

#include "messenger_fakes.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/subscribe_request.h"

namespace messenger_test {
namespace {

constexpr char16_t kStranger[] = u"stranger@kelu.example";

class SubscriptionTest : public MessengerTest {
 protected:
  void Online() {
    SignIn();
    Connect();
    ASSERT_EQ(messenger_->IsXmppLoggedIn(), 1);
    ui_.calls.clear();
  }
  // The notices sent to the user's own jid, as "code jid".
  std::vector<std::string> NoticesToSelf() const {
    std::vector<std::string> out;
    for (const auto& sent : client_->sent()) {
      if (!sent.record.subscriptionNotice.IsValid()) continue;
      EXPECT_EQ(U8(sent.record.to).rfind(U8(kMe), 0), 0u);
      out.push_back(std::to_string(sent.record.subscriptionNotice.code) + " " + U8(sent.record.subscriptionNotice.jid));
    }
    return out;
  }
  const CKeluSubsrcibeRequest* Request(int kind) { return messenger_->FindSubscribeRequest(kPeer, kind); }
  CKeluBuddy* AddBuddy(const Hux::CStringW& jid, int contactType = 0) {
    return Data().AddOrUpdateBuddy(jid, {}, {}, u"Name", {}, contactType, 0, {}, {}, 0, 0);
  }
  std::vector<std::string> GroupCalls() const {
    std::vector<std::string> out;
    for (const char* op : {"ChangeGroups", "AddBuddy", "RemoveBuddy"}) {
      for (const auto& call : client_->CallsOf(op)) {
        std::string line = op;
        for (const auto& arg : call.args) line += " " + arg;
        out.push_back(line);
      }
    }
    return out;
  }
};

TEST_F(SubscriptionTest, ARequestIsListedStoredAndAnnouncedOnce) {
  Online();
  EXPECT_EQ(messenger_->OnSubscriptionRequest(kPeer, u"{\"screenname\":\"Pat\"}"), 0);
  EXPECT_EQ(messenger_->OnSubscriptionRequest(kPeer, u"hello again"), 0);
  EXPECT_EQ(ui_.CountPrefix("request"), 1);
  EXPECT_EQ(NoticesToSelf(), std::vector<std::string>{"2 peer@kelu.example"});
  ASSERT_NE(Request(CKeluMessenger::kKindReceived), nullptr);
  EXPECT_EQ(Request(CKeluMessenger::kKindReceived)->GetMessage(), Hux::CStringW(u"hello again"));
  EXPECT_EQ(messenger_->GetNewFriendList()->GetCount(), 1);
  // The unknown requester became a buddy under the name its request carried.
  IKeluBuddy* buddy = messenger_->GetBuddyWithJID(kPeer, 0, 0);
  ASSERT_NE(buddy, nullptr);
  EXPECT_EQ(buddy->GetDisplayName(), Hux::CStringW(u"Pat"));
}

TEST_F(SubscriptionTest, AnsweringARequestTellsTheServerAndTheOtherDevices) {
  Online();
  messenger_->OnSubscriptionRequest(kPeer, u"hi");
  EXPECT_EQ(messenger_->RespondToFriendRequest(kPeer, 1), 1);
  ASSERT_EQ(client_->CountOf("AnswerSubscription"), 1);
  EXPECT_EQ(client_->CallsOf("AnswerSubscription")[0].args, (std::vector<std::string>{U8(kPeer), "1"}));
  EXPECT_EQ(Request(CKeluMessenger::kKindReceived)->GetValueA(), CKeluMessenger::kAnswerAccepted);
  EXPECT_EQ(messenger_->GetNewFriendList()->GetCount(), 0);
  EXPECT_EQ(NoticesToSelf(), (std::vector<std::string>{"2 peer@kelu.example", "7 peer@kelu.example"}));

  // A refused answer (signed out) changes nothing.
  messenger_->OnSubscriptionRequest(kStranger, u"hi");
  messenger_->SetMyPresence(0, u"");
  ASSERT_EQ(messenger_->IsXmppLoggedIn(), 0);
  EXPECT_EQ(messenger_->RespondToFriendRequest(kStranger, 0), 0);
  EXPECT_EQ(messenger_->GetNewFriendList()->GetCount(), 1);
}

TEST_F(SubscriptionTest, PeerAnswersThroughEitherSlotUpdateTheSentRequest) {
  Online();
  for (int slot = 0; slot < 2; ++slot) {
    ui_.calls.clear();
    slot == 0 ? messenger_->OnSubscriptionAccepted(kPeer, u"") : messenger_->OnBuddySubscribed(kPeer, u"");
    EXPECT_EQ(ui_.calls, std::vector<std::string>{"accepted peer@kelu.example"});
    EXPECT_EQ(messenger_->FindSubscribeRequest(kPeer, 1)->GetValueA(), 1);
  }
  // A removal takes a contact of type 1 out of "Friends".
  AddBuddy(kPeer, 1);
  Data().GetFriendsGroup()->AddMember(kPeer, 1);
  ui_.calls.clear();
  messenger_->OnUnsubscribed(kPeer, u"", 0);
  EXPECT_FALSE(Data().GetFriendsGroup()->HasMember(kPeer));
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"removed peer@kelu.example", "unsubscribed peer@kelu.example"}));
  EXPECT_EQ(NoticesToSelf(),
            (std::vector<std::string>{"3 peer@kelu.example", "3 peer@kelu.example", "4 peer@kelu.example"}));
}

TEST_F(SubscriptionTest, NoticeResultsAndOnlyTheOwnDevicesSpeakForTheUser) {
  Online();
  const std::pair<int, int> results[] = {{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {0, 1}};
  for (const auto& [code, result] : results) {
    EXPECT_EQ(messenger_->ProcessSubscriptionNotice(code, kPeer), result) << code;
  }
  // Code 1 from another device stores a sent request; a stranger's notice of any code changes nothing.
  const Hux::CStringW other = u"other@kelu.example";
  ui_.calls.clear();
  for (int code : {1, 3, 4, 5, 7, 8}) {
    qvx_xmpp::IMMessageParam notice;
    notice.subscriptionNotice = {code, other};
    notice.senderResource = u"laptop";
    messenger_->OnSubscriptionNoticeMessage(Hux::CStringW(kStranger) + u"/laptop", notice);
  }
  EXPECT_TRUE(ui_.calls.empty());
  EXPECT_EQ(messenger_->FindSubscribeRequest(other, 1), nullptr);
  qvx_xmpp::IMMessageParam notice;
  notice.subscriptionNotice = {1, other};
  notice.senderResource = u"laptop";
  messenger_->OnSubscriptionNoticeMessage(Hux::CStringW(kMe) + u"/laptop", notice);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"notice 1 other@kelu.example"});
  EXPECT_NE(messenger_->FindSubscribeRequest(other, 1), nullptr);
  EXPECT_TRUE(NoticesToSelf().empty());  // a device applies a notice without sending one again
}

TEST_F(SubscriptionTest, FavoritesChangesSendTheRosterGroupsAutoAcceptStaysLocal) {
  Online();
  AddBuddy(kPeer);
  AddBuddy(kStranger);
  Data().GetFriendsGroup()->AddMember(kPeer, 1);
  EXPECT_EQ(messenger_->AddBuddyToGroup(kStranger, 0, u"Favorites"), 1);
  EXPECT_EQ(messenger_->AddBuddyToGroup(kPeer, 0, u"Favorites"), 1);
  // Already a member: the roster change still goes out, but nothing is stored or told.
  ui_.calls.clear();
  EXPECT_EQ(messenger_->AddBuddyToGroup(kPeer, 0, u"Favorites"), 0);
  EXPECT_TRUE(ui_.calls.empty());
  EXPECT_EQ(messenger_->AddBuddyToGroup(kStranger, 0, u"AutoAccept"), 1);
  EXPECT_EQ(messenger_->IsInAutoAcceptGroup(kStranger), 1);
  EXPECT_EQ(messenger_->RemoveBuddyFromGroup(kStranger, u"AutoAccept"), 1);
  EXPECT_EQ(messenger_->RemoveBuddyFromGroup(kStranger, u"Favorites"), 1);
  EXPECT_EQ(messenger_->RemoveBuddyFromGroup(kPeer, u"Favorites"), 1);
  EXPECT_EQ(messenger_->RemoveBuddyFromGroup(kPeer, u"Team"), 0);
  EXPECT_EQ(GroupCalls(), (std::vector<std::string>{
                              "ChangeGroups stranger@kelu.example Favorites 0",
                              "ChangeGroups peer@kelu.example Favorites,Friends 0",
                              "ChangeGroups peer@kelu.example Favorites,Friends 0",
                              "ChangeGroups peer@kelu.example Friends 0",
                              "RemoveBuddy stranger@kelu.example 0 ",
                          }));
  EXPECT_EQ(messenger_->IsInFavorites(kPeer), 0);
  EXPECT_TRUE(Data().GetFriendsGroup()->HasMember(kPeer));
}

TEST_F(SubscriptionTest, AddingToAnyOtherGroupAsksTheContactAndMakesItAFriend) {
  Online();
  EXPECT_EQ(messenger_->AddBuddyToGroup(kPeer, 0, u""), 1);
  EXPECT_EQ(client_->CountOf("AddBuddy"), 1);
  EXPECT_EQ(messenger_->IsFriend(kPeer), 1);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"friend+ peer@kelu.example"});
  EXPECT_EQ(messenger_->FindSubscribeRequest(kPeer, 1)->GetValueA(), 0);
  EXPECT_EQ(NoticesToSelf(), std::vector<std::string>{"1 peer@kelu.example"});
  // A friend is removed from the roster and from both groups.
  EXPECT_EQ(messenger_->RemoveBuddy(kPeer), 1);
  EXPECT_EQ(messenger_->IsFriend(kPeer), 0);
  EXPECT_EQ(messenger_->RemoveBuddy(kPeer), 0);
}

TEST_F(SubscriptionTest, FavoritesFollowTheRosterReadAtLogin) {
  Online();
  AddBuddy(kPeer);
  AddBuddy(kStranger);
  Data().AddToFavorites(kStranger);
  qvx_xmpp::RosterItemParam peer;
  peer.jid = kPeer;
  peer.text4 = u"Friends\nFavorites";
  qvx_xmpp::RosterItemParam stranger;
  stranger.jid = kStranger;
  stranger.text4 = u"Favorites2";
  messenger_->OnRosterRead({}, {peer, stranger});
  EXPECT_EQ(messenger_->IsInFavorites(kPeer), 1);
  EXPECT_EQ(messenger_->IsInFavorites(kStranger), 0);
}

}  // namespace
}  // namespace messenger_test
