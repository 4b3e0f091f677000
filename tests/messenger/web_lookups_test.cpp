// Look-ups the messenger asks of the web service: a user's profile by JID, whose reply reaches the stored buddy
// and the user interface, and a contact by e-mail, whose answer sends the friend request.

#include "messenger/user_profile_request.h"
#include "messenger_fakes.h"
#include "messenger_store/kelu_buddy.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"

namespace messenger_test {
namespace {

class ProfileUI : public RecordingUI {
 public:
  void OnUserProfileFetched(const UserProfileUIRecord& record) override { profiles.push_back(record); }
  void OnBuddyStateFromApp(const Hux::CStringW& email, int32_t result) override {
    calls.push_back("resolved " + U8(email) + " " + std::to_string(result));
  }
  std::vector<UserProfileUIRecord> profiles;
};

class LookupHost : public MessengerHost {
 public:
  // Both getters read the same ws pointer, so setting it to null takes both services away at once.
  // The null check is needed here because Iface9() is called on the pointer.
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return ws ? ws->Iface9() : nullptr; }
  QV_webservice::IQVWebServiceAPI* GetWebServiceForMessenger() override { return ws; }
  hux_test::FakeWebService* ws = nullptr;
};

class WebLookupsTest : public MessengerTest {
 protected:
  // The messenger withdraws what it asked of the web service: it goes first.
  void TearDown() override { messenger_.reset(); }
  // Also called by hand after Make() in the profile test, so it must bring up a fresh messenger a
  // second time within one test.
  void SetUp() override {
    host_.ws = &ws_;
    messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&profileUi_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
  }
  // Null when the JID is unknown or the buddy is of another class; tests that read through it
  // assert non-null first.
  CKeluBuddy* Peer() { return dynamic_cast<CKeluBuddy*>(messenger_->GetBuddyWithJID(kPeer, 0, 1)); }

  // These members are destroyed before the base fixture's messenger_. Without the reset in
  // TearDown() the messenger would outlive the host, service and interface it was given.
  LookupHost host_;
  hux_test::FakeWebService ws_;
  ProfileUI profileUi_;
  hux_test::ManualLoop loop_{&env_.clock};
};

TEST_F(WebLookupsTest, ProfileFetchNeedsAJidAndAWebServiceThatTakesTheRequest) {
  // Preset so that a refused fetch that still wrote an id would show.
  Hux::CStringW id = u"unchanged";
  EXPECT_EQ(messenger_->FetchUserProfile(Hux::CStringW(), &id), 0);
  // With this answer the fetch returns 0 although JID and service are both there, so the refusal
  // comes from the service's side.
  ws_.SetAnswer(9, 0, 0);
  EXPECT_EQ(messenger_->FetchUserProfile(kPeer, &id), 0);
  EXPECT_EQ(U8(id), "unchanged");
  host_.ws = nullptr;
  EXPECT_EQ(messenger_->FetchUserProfile(kPeer, &id), 0);
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
}

TEST_F(WebLookupsTest, ProfileReplyChangesOnlyWhatItCarriesAndTellsTheInterface) {
  // The buddy is stored before the fetch, so the reply has old values to overwrite or to leave
  // alone.
  CKeluBuddy* peer = Data().AddOrUpdateBuddy(kPeer, u"old@mail.example", {}, u"Pia", u"Old", 0, 0, {}, {}, 0, 1);
  ASSERT_NE(peer, nullptr);
  peer->SetPhoneNumber(u"+100");
  Hux::CStringW id;
  ASSERT_EQ(messenger_->FetchUserProfile(kPeer, &id), 1);
  // The id handed out is the key under which the service holds the request; Complete() below
  // depends on it.
  ASSERT_EQ(ws_.PendingRequestIds(), std::vector<std::string>{U8(id)});
  auto* request = static_cast<QV_webservice::FetchUserProfileRequest*>(ws_.PendingRequest(U8(id)));
  EXPECT_EQ(request->typeCode, QV_webservice::kRequestFetchUserProfile);
  EXPECT_EQ(U8(request->jid), U8(kPeer));
  // The answer is written into the pending request itself. Only fields given a value with Set()
  // count as carried: the first name is left out and must stay "Pia".
  ASSERT_TRUE(ws_.Complete(U8(id), [](QV_webservice::BaseRequest* r) {
    auto* fetch = static_cast<QV_webservice::FetchUserProfileRequest*>(r);
    fetch->resultCode = 0;
    fetch->profile.lastName.Set(u"New");
    fetch->profile.displayName.Set(u"Pia New");
    // Becomes the buddy's screen name in the store, yet stays out of the record shown to the
    // interface.
    fetch->profile.text6.Set(u"pia@names.example");
    fetch->profile.value13.Set(42);
  }));
  // The answer's remaining work runs on the loop, so the recorded profiles are read only after it
  // is idle.
  loop_.RunUntilIdle();
  ASSERT_EQ(profileUi_.profiles.size(), 1u);
  const UserProfileUIRecord& shown = profileUi_.profiles[0];
  EXPECT_EQ(shown.result, 0);
  EXPECT_EQ(U8(shown.requestId), U8(id));
  EXPECT_EQ(U8(shown.jid), U8(kPeer));
  EXPECT_EQ(U8(shown.texts[kUserProfileLastName]), "New");
  EXPECT_EQ(U8(shown.texts[kUserProfileDisplayName]), "Pia New");
  EXPECT_TRUE(shown.texts[kUserProfileFirstName].IsEmpty());
  EXPECT_TRUE(shown.texts[kUserProfileScreenName].IsEmpty());  // the screen name is the store's only
  EXPECT_EQ(shown.value, 42);
  // Absent fields keep what the buddy had; the change is saved.
  ASSERT_NE(Peer(), nullptr);
  EXPECT_EQ(U8(Peer()->GetFirstName()), "Pia");
  EXPECT_EQ(U8(Peer()->GetLastName()), "New");
  EXPECT_EQ(U8(Peer()->GetEmail()), "old@mail.example");
  EXPECT_EQ(U8(Peer()->GetScreenName()), "pia@names.example");
  EXPECT_EQ(U8(Peer()->GetPhoneNumber()), "+100");
  // After the restart the buddy is looked up again instead of through the old peer pointer.
  Make();
  SetUp();
  ASSERT_NE(Peer(), nullptr);
  EXPECT_EQ(U8(Peer()->GetLastName()), "New");
}

TEST_F(WebLookupsTest, DroppedProfileAnswerReachesNobody) {
  Hux::CStringW id;
  ASSERT_EQ(messenger_->FetchUserProfile(kPeer, &id), 1);
  // The request completes normally; the flag alone keeps the record from the interface.
  ASSERT_TRUE(
      ws_.Complete(U8(id), [](QV_webservice::BaseRequest* r) { r->SetFlag(QV_webservice::kRequestFlagDropAnswer); }));
  loop_.RunUntilIdle();
  EXPECT_TRUE(profileUi_.profiles.empty());
}

TEST_F(WebLookupsTest, EmailAnswerIsTakenOnceAndOnlyAFoundContactIsAsked) {
  Connect();
  EXPECT_EQ(messenger_->ResolveBuddyEmailViaHost(u"pia@mail.example"), 1);
  ASSERT_EQ(ws_.CountCalls(hux_test::kWsMain, 67), 1);
  // Read right after each call, because the next request replaces the last id.
  const std::string missing = ws_.last_request_id();
  EXPECT_EQ(messenger_->ResolveBuddyEmailViaHost(u"kai@mail.example"), 1);
  const std::string found = ws_.last_request_id();
  // Baseline for the counts below: only calls caused by the replies may add to it.
  const int adds = client_->CountOf("AddBuddy");
  profileUi_.calls.clear();
  // A stranger's id, then the not-found answer: the interface hears it, nobody is added.
  messenger_->OnResolveBuddyReply(u"req-unknown", 0, kPeer);
  // The reply carries no e-mail, so the address in the recorded line has to come from what was
  // kept under the request id. The JID passed along is ignored when the result is not 0.
  messenger_->OnResolveBuddyReply(Hux::FromUtf8(missing.c_str()), 1, kPeer);
  EXPECT_EQ(profileUi_.calls, std::vector<std::string>{"resolved pia@mail.example 1"});
  EXPECT_EQ(client_->CountOf("AddBuddy"), adds);
  // The first answer uses up the id, so the repeat counts as unknown: one "resolved" line and one
  // AddBuddy, not two.
  messenger_->OnResolveBuddyReply(Hux::FromUtf8(found.c_str()), 0, kPeer);
  messenger_->OnResolveBuddyReply(Hux::FromUtf8(found.c_str()), 0, kPeer);
  EXPECT_EQ(profileUi_.CountPrefix("resolved kai@mail.example 0"), 1);
  ASSERT_EQ(client_->CountOf("AddBuddy"), adds + 1);
  EXPECT_EQ(client_->CallsOf("AddBuddy").back().args[0], U8(kPeer));
  // Without a web service nothing is asked.
  host_.ws = nullptr;
  EXPECT_EQ(messenger_->ResolveBuddyEmailViaHost(u"lee@mail.example"), 0);
}

}  // namespace
}  // namespace messenger_test
