/*
 * Drives the application's Google and Facebook sign-in, token refresh, retries, logout and data
 * helper replacement against fakes, with no network and no real waiting. Each fixture test calls
 * the application directly or lands a page in the fake browser, then checks the recorded
 * web-service calls, the UI events and the stored account. Time comes from a fake clock, and timed
 * work is run by an explicit idle pass. The last test checks the mail address match on an
 * application built without the fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_journal.h"
#include "app/pt_app.h"
#include "app/pt_app_vaz.h"
#include "browser/browser_engine.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_data_helper.h"
#include "crypto/openssl_crypto_service.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/p2p_helper.h"
#include "platform/testing/fake_browser_container.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "signin/account_manager.h"
#include "signin/fb_auth_helper.h"

namespace {

using Lines = std::vector<std::string>;
using hux_test::kWsGoogleAPI;

std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

class BrowserSignInTest : public ::testing::Test {
 protected:
  // The account store, property store and browser engine are installed before the application is
  // created, so it finds the doubles from its constructor on. The browser container is fetched
  // last because it is expected to exist only once the helper's Init has run.
  void SetUp() override {
    Hux::HostInstallKeluAccountManager(&accounts_);
    Hux::HostInstallKeluAppPropData(&props_);
    platform::HostInstallBrowserEngine(hux_test::CreateFakeBrowserContainer, hux_test::DestroyFakeBrowserContainer);
    app_ = std::make_unique<CQVPTAppVaz>();
    ws_.SetCryptoService(&crypto_);
    // Each call scripts the answer for one service and method pair, and the tests count calls by
    // the same pairs. With kWsGoogleAPI, method 0 refreshes a token and 1 exchanges a code; with
    // service 2, method 9 signs in with Facebook, 10 with Google, and 14 is called at logout.
    ws_.SetAnswer(0, 19, 1);
    ws_.SetAnswer(kWsGoogleAPI, 0, 1);
    ws_.SetAnswer(kWsGoogleAPI, 1, 1);
    ws_.SetAnswer(2, 9, 1);
    ws_.SetAnswer(2, 10, 1);
    ws_.SetAnswer(2, 14, 1);
    app_->SetWebServiceForTesting(&ws_);
    app_->SetUISink(&ui_);
    ASSERT_NE(app_->GetFBAuthHelper()->Init(), nullptr);
    browser_ = hux_test::LastFakeBrowserContainer();
  }
  // Takes things down in reverse: the application goes first, while the stores and browser engine
  // it was built on are still installed. The journal is detached before that, because a test may
  // have pointed it at a local vector.
  void TearDown() override {
    SetAppJournal(nullptr);
    app_->SetUISink(nullptr);
    app_.reset();
    platform::HostInstallBrowserEngine(nullptr, nullptr);
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }

  // Stamps the account with the current fake time and a 3600 s lifetime, so storing again also
  // restarts the token's age.
  void StoreGoogleAccount(const char16_t* accessToken, const char16_t* refreshToken) {
    UserAccountInfo a;
    a.loginType = kSnsGoogle;
    a.google.email = u"ann@gmail.example";
    a.googleToken = accessToken;
    a.googleRefreshToken = refreshToken;
    a.tokenIssueTime = Hux::Time::Now();
    a.tokenLifetime = 3600;
    ASSERT_EQ(app_->AccountManager().WriteStoredAccount(a, 1), 1);
  }
  UserAccountInfo Stored() {
    UserAccountInfo a;
    app_->AccountManager().ReadStoredAccount(a);
    return a;
  }
  // Returns the events since the last take and empties the sink, so each check sees only what its
  // own step caused.
  Lines TakeUI() {
    Lines out = ui_.ArgsOf("OnPTAppEvent");
    ui_.Clear();
    return out;
  }
  // Advances the clock and then runs one idle pass. Moving clock_ alone ages tokens but gives
  // pending retries no chance to run.
  void Tick(int seconds) {
    clock_.Advance(Hux::TimeDelta::FromSeconds(seconds));
    app_->OnIdle();
  }

  hux_test::ScopedFakeClock clock_;
  hux_test::MemoryAccountStore accounts_;
  hux_test::MemoryAppPropData props_;
  OpenSslCryptoService crypto_;
  hux_test::FakeWebService ws_;
  hux_test::RecordingUISink ui_;
  std::unique_ptr<CQVPTApp> app_;
  hux_test::FakeBrowserContainer* browser_ = nullptr;
};

// Follows one account from the browser page to a signed-in state, then probes both sides of the
// refresh margin. The account starts with an address but no tokens, so the access token seen later
// can only come from the exchange.
TEST_F(BrowserSignInTest, GoogleSignInEndToEndThenStoredTokenUntilItsMargin) {
  StoreGoogleAccount(u"", u"");
  ASSERT_EQ(app_->GetFBAuthHelper()->StartLogin(), 1);
  // The code is taken from the page title: the text after "code=" must arrive as the first
  // argument of the exchange.
  browser_->Land("https://accounts.google.example/o/oauth2/approval?as=x", "Success code=4/CODE");
  ASSERT_EQ(ws_.CountCalls(kWsGoogleAPI, 1), 1);
  // A result of 0 from rfind with position 0 means "starts with", so the arguments after the code
  // are left unchecked.
  EXPECT_EQ(ws_.CallsTo(kWsGoogleAPI, 1)[0].args.rfind("\"4/CODE\"", 0), 0u);

  // The web service's answer to the exchange: the access token signs the user in.
  app_->HandleGoogleAccessToken(0, u"at-1");
  EXPECT_EQ(U8(Stored().googleToken), "at-1");
  EXPECT_EQ(Stored().tokenLifetime, 3600);
  ASSERT_EQ(ws_.CountCalls(2, 10), 1);
  EXPECT_EQ(ws_.CallsTo(2, 10)[0].args.rfind("\"at-1\", \"ann@gmail.example\"", 0), 0u);
  EXPECT_EQ(app_->GetLoginState(), 4);
  EXPECT_EQ(TakeUI(), (Lines{"15 0", "33 0"}));

  // 30 s before the hour the stored token is still used; from then on it is refreshed.
  ws_.ClearCalls();
  // The token is now 3569 s old with 31 s left, which is still enough to sign in with it directly.
  clock_.Advance(Hux::TimeDelta::FromSeconds(3569));
  EXPECT_EQ(app_->LoginGoogle(1), 0);
  EXPECT_EQ(ws_.CountCalls(2, 10), 1);
  EXPECT_EQ(ws_.CountCalls(kWsGoogleAPI, 0), 0);
  // At 3570 s exactly 30 s remain, and that already counts as too old.
  clock_.Advance(Hux::TimeDelta::FromSeconds(1));
  EXPECT_EQ(app_->LoginGoogle(1), 4);
  EXPECT_EQ(ws_.CountCalls(kWsGoogleAPI, 0), 0);  // no refresh token after a code exchange without one
  // Storing restarts the age, so the next 3570 s reach the same margin again. This time a refresh
  // token exists, and a refresh request leaves instead of the login answering 4.
  StoreGoogleAccount(u"at-1", u"rt-1");
  clock_.Advance(Hux::TimeDelta::FromSeconds(3570));
  EXPECT_EQ(app_->LoginGoogle(1), 0);
  ASSERT_EQ(ws_.CountCalls(kWsGoogleAPI, 0), 1);
  EXPECT_EQ(ws_.CallsTo(kWsGoogleAPI, 0)[0].args.rfind("\"rt-1\"", 0), 0u);
  EXPECT_EQ(app_->GetLoginState(), 2);
}

TEST_F(BrowserSignInTest, RefreshAnswerLifetimeIsCappedAtAnHour) {
  app_->AccountManager().SetGoogleOAuthNewFlag();
  // The pairs are the lifetime the server gave and the one stored: 1800 passes through, while 3601
  // is cut to 3600. The largest unsigned value guards the order of steps, since converting it to a
  // signed number before the cap would give -1.
  for (const auto& [given, stored] : std::vector<std::pair<uint32_t, int32_t>>{
           {7200, 3600}, {1800, 1800}, {3600, 3600}, {3601, 3600}, {0xFFFFFFFFu, 3600}}) {
    StoreGoogleAccount(u"old", u"rt-old");
    app_->HandleGoogleTokenRefreshed(0, u"at-new", u"rt-new", given);
    EXPECT_EQ(Stored().tokenLifetime, stored) << given;
    EXPECT_EQ(U8(Stored().googleRefreshToken), "rt-new");
  }
  // A failed refresh: login state 0 and the Google login reset.
  app_->SetLoginState(2);
  ui_.Clear();
  // A refresh was under way in state 2, so its failure drops the state to 0. The profile failure
  // further down starts from state 5 and leaves it alone.
  app_->HandleGoogleTokenRefreshed(401, u"", u"", 0);
  EXPECT_EQ(app_->GetLoginState(), 0);
  EXPECT_EQ(TakeUI(), Lines{"8 3"});
  // A profile answer without an e-mail counts as failed, also while a session is up it keeps the state.
  app_->SetLoginState(5);
  GoogleAccountInfo profile;
  app_->HandleGoogleUserProfile(0, &profile);
  EXPECT_EQ(app_->GetLoginState(), 5);
  EXPECT_EQ(TakeUI(), Lines{"8 3"});
}

// Google's "account gone" answer removes the stored Google accounts; any other failure keeps them.
TEST_F(BrowserSignInTest, AccountGoneCodeRemovesTheStoredGoogleAccount) {
  app_->AccountManager().SetGoogleOAuthNewFlag();
  const std::vector<std::pair<const char*, std::function<void(int)>>> answers = {
      {"token refresh", [this](int code) { app_->HandleGoogleTokenRefreshed(code, u"", u"", 0); }},
      {"user profile",
       [this](int code) {
         GoogleAccountInfo profile;
         // The address is filled in so that the error code alone makes this answer a failure, not
         // a missing e-mail.
         profile.email = u"ann@gmail.example";
         app_->HandleGoogleUserProfile(code, &profile);
       }},
  };
  for (const auto& [name, answer] : answers) {
    // The account is stored afresh for each code, so a removal by 112 cannot affect the next case.
    // Its neighbour 113 shows that only the exact code removes the account.
    for (const auto& [code, kept] : std::vector<std::pair<int, bool>>{{112, false}, {401, true}, {113, true}}) {
      StoreGoogleAccount(u"at", u"rt");
      app_->SetLoginType(kSnsGoogle);
      answer(code);
      UserAccountInfo a;
      // Kept means that a stored account can be read and is still a Google one; a leftover of
      // another login type would count as removed.
      EXPECT_EQ(app_->AccountManager().ReadStoredAccount(a) == 1 && a.loginType == kSnsGoogle, kept)
          << name << " " << code;
    }
  }
}

// A browser callback code the helper cannot open with one of its request ids is refused, and nothing is
// exchanged.
TEST_F(BrowserSignInTest, UnverifiableGoogleCallbackIsRefusedWith6000) {
  EXPECT_EQ(app_->LoginGoogleWithAuthCode(u"forged-code", 1), 6000);
  EXPECT_EQ(ws_.CountCalls(kWsGoogleAPI, 1), 0);
  // Without the check (flag 0) the code is exchanged as it is.
  EXPECT_EQ(app_->LoginGoogleWithAuthCode(u"plain-code", 0), 0);
  // The count covers both attempts, so 1 also confirms that the refused code was never exchanged.
  ASSERT_EQ(ws_.CountCalls(kWsGoogleAPI, 1), 1);
  EXPECT_EQ(ws_.CallsTo(kWsGoogleAPI, 1)[0].args.rfind("\"plain-code\"", 0), 0u);
}

// Answer 5003 means busy here. The first two in a row each schedule a refresh, and the third gives
// up with event 35.
TEST_F(BrowserSignInTest, BusyAnswersRetryTwiceThenGiveUp) {
  app_->AccountManager().SetGoogleOAuthNewFlag();
  // The retry goes out as a token refresh, so the account needs a refresh token even though its
  // access token is empty.
  StoreGoogleAccount(u"", u"rt-1");
  auto retries = [&] { return ws_.CountCalls(kWsGoogleAPI, 0); };
  for (int round = 0; round < 2; ++round) {
    app_->HandleGoogleAccessToken(5003, u"");
    // After 2 s nothing may have been sent; the third second triggers the retry. Round 0 therefore
    // sees 0 and then 1 call, round 1 sees 1 and then 2.
    Tick(2);
    EXPECT_EQ(retries(), round) << "more than 2 whole seconds are needed";
    Tick(1);
    EXPECT_EQ(retries(), round + 1);
  }
  EXPECT_EQ(TakeUI(), Lines{});
  app_->HandleGoogleAccessToken(5003, u"");
  EXPECT_EQ(TakeUI(), Lines{"35 0"});
  // Ten seconds are well past the retry wait, so an unchanged count of 2 shows that giving up left
  // nothing scheduled.
  Tick(10);
  EXPECT_EQ(retries(), 2);
  EXPECT_EQ(app_->GetGoogleErrorCount(), 0);

  // A token in between starts the count again.
  app_->HandleGoogleAccessToken(5003, u"");
  app_->HandleGoogleAccessToken(0, u"at-2");
  // Without the restart this would be the second busy answer and the next one the third, which
  // would post event 35.
  app_->HandleGoogleAccessToken(5003, u"");
  app_->HandleGoogleAccessToken(5003, u"");
  EXPECT_EQ(TakeUI(), Lines{});
}

TEST_F(BrowserSignInTest, ReloginWaitsFiveSecondsAndEveryFourthSixty) {
  // Eight entries cover two full cycles, which shows that the long wait comes back at the eighth
  // retry and is not a single step up.
  const int waits[] = {5, 5, 5, 60, 5, 5, 5, 60};
  for (int i = 0; i < 8; ++i) {
    app_->ScheduleTokenRefresh(0);
    // The wait has to be exceeded, not just reached: retry 4 has not run at 60 s and has run at 61
    // s.
    Tick(waits[i]);
    EXPECT_EQ(app_->GetTokenRefreshRetryCount(), i) << "retry " << i + 1 << " waits more than " << waits[i];
    Tick(1);
    EXPECT_EQ(app_->GetTokenRefreshRetryCount(), i + 1) << "retry " << i + 1;
  }
}

// Checks the journal order of a full logout, its effect on the stored account, and then the milder
// mode 1. The token refresh scheduled before the logout is there to prove that it gets cancelled.
TEST_F(BrowserSignInTest, LogoutRunsEveryStepInOrder) {
  std::vector<std::string> journal;
  UserAccountInfo a;
  a.loginType = kSnsEmail;
  a.loginName = u"ann@corp.example";
  a.emailToken = u"tok";
  a.webTokenA = u"web";
  app_->AccountManager().WriteStoredAccount(a, 1);
  app_->ScheduleTokenRefresh(0);
  SetAppJournal(&journal);
  EXPECT_EQ(app_->Logout(0, 0), 1);
  // The journal is a local vector, so it is detached as soon as the recorded call returns.
  SetAppJournal(nullptr);
  // The whole list is compared, so a missing, extra or moved step fails. The 1 after "recreate
  // data helper" is the mode, the one that also forgets the stored login.
  const std::vector<std::string> expected = {
      "logout: forget phone registration",
      "logout: sign out notification channels",
      "logout: clear pre-scheduled pool",
      "logout: cancel link requests",
      "logout: messenger sign-out",
      "logout: login state 9",
      "logout: web logout",
      "logout: tell meeting processes",
      "logout: forget stored login",
      "logout: recreate data helper 1",
      "logout: reset meeting manager",
      "logout: UI event 1 (0)",
  };
  std::vector<std::string> logout;
  for (const std::string& line : journal) {
    // Other parts of the application may write to the same journal; only lines with the logout
    // prefix take part in the comparison.
    if (line.rfind("logout: ", 0) == 0) logout.push_back(line);
  }
  EXPECT_EQ(logout, expected);
  EXPECT_EQ(app_->GetLoginState(), 9);
  EXPECT_EQ(app_->AccountManager().ReadStoredAccount(a), 0);
  EXPECT_EQ(ws_.CountCalls(2, 14), 1);
  // This edition resets its login helper and posts event 37 before the stock steps.
  EXPECT_EQ(TakeUI(), (Lines{"37 100", "1 0"}));
  // No re-login retry fires after the logout.
  Tick(61);
  // The 61 s just waited exceed even the long 60 s retry delay, so a count of 0 means the pending
  // refresh was dropped.
  EXPECT_EQ(app_->GetTokenRefreshRetryCount(), 0);

  // Mode 1 keeps the account without its credentials; reason 99 tells the user the session ended.
  app_->AccountManager().WriteStoredAccount(a, 1);
  EXPECT_EQ(app_->Logout(1, 99), 1);
  ASSERT_EQ(app_->AccountManager().ReadStoredAccount(a), 1);
  EXPECT_EQ(U8(a.loginName), "ann@corp.example");
  EXPECT_TRUE(a.webTokenA.IsEmpty());
  EXPECT_EQ(TakeUI(), (Lines{"37 100", "1 1"}));
}

// A fresh data helper keeps the login policy; mode 1 forgets the stored login, mode 0 asks for network tests,
// mode 2 does neither.
TEST_F(BrowserSignInTest, RecreatedDataHelperKeepsThePolicyAndEachModeDoesItsOwnStep) {
  app_->GetDataHelper()->GetLoginPolicy()->SetDomains(u"corp.example");
  UserAccountInfo a;
  a.loginType = kSnsEmail;
  a.loginName = u"ann@corp.example";
  a.userId = u"uid-1";
  app_->AccountManager().WriteStoredAccount(a, 1);
  // Discards any test request left from start-up, so the later takes report only what
  // RecreateDataHelper asked for.
  app_->P2PHelper().TakeNatTestRequest();

  // Kept only to compare addresses; it is not used to reach the old helper after the replacement.
  const CQVPTDataHelper* before = app_->GetDataHelper();
  app_->RecreateDataHelper(2);
  EXPECT_NE(app_->GetDataHelper(), before);
  EXPECT_EQ(app_->LoginGoogle(1), 6001) << "the policy came along";
  EXPECT_EQ(app_->AccountManager().ReadStoredAccount(a), 1);
  EXPECT_EQ(app_->P2PHelper().TakeNatTestRequest(), 0);

  app_->RecreateDataHelper(0);
  EXPECT_EQ(app_->AccountManager().ReadStoredAccount(a), 1);
  // Taking the request also clears it, which the expected 0 after mode 1 depends on.
  EXPECT_EQ(app_->P2PHelper().TakeNatTestRequest(), 1);

  // Mode 1 runs last because it removes the account that the checks for modes 2 and 0 still need.
  app_->RecreateDataHelper(1);
  EXPECT_EQ(app_->AccountManager().ReadStoredAccount(a), 0);
  EXPECT_EQ(app_->P2PHelper().TakeNatTestRequest(), 0);
}

// With a domain list set, every social entry point must stop before it contacts the web service or
// writes an account.
TEST_F(BrowserSignInTest, AllowedDomainListRefusesSocialSignInBeforeAnythingIsStored) {
  app_->GetDataHelper()->GetLoginPolicy()->SetDomains(u"corp.example");
  EXPECT_EQ(app_->LoginFacebookWithSavedToken(0), 6001);
  EXPECT_EQ(app_->LoginFacebookWithToken("1", u"tok"), 6001);
  // This entry reports the refusal as 0 instead of 6001, so the empty call list below is what
  // shows that nothing was sent.
  EXPECT_EQ(app_->LoginFacebookViaWebService(u"tok", 0, 1), 0);
  EXPECT_EQ(app_->LoginGoogle(1), 6001);
  EXPECT_EQ(app_->LoginGoogleWithAuthCode(u"code", 0), 6001);
  EXPECT_EQ(ws_.calls().size(), 0u);
  UserAccountInfo a;
  EXPECT_EQ(app_->AccountManager().ReadStoredAccount(a), 0);
}

TEST_F(BrowserSignInTest, FacebookSavedAndNewTokens) {
  app_->LoginFacebookWithNewToken(u"fb-1", 0);
  EXPECT_EQ(Stored().tokenLifetime, 3600);
  // Adds a web token to the stored account, so the checks below can tell whether the expired login
  // cleared it.
  UserAccountInfo withWebToken = Stored();
  withWebToken.webTokenA = u"web";
  app_->AccountManager().WriteStoredAccount(withWebToken, 1);
  EXPECT_EQ(ws_.CountCalls(2, 9), 1);
  // Expired: flag 1 keeps the token, flag 0 clears it and resets the state.
  clock_.Advance(Hux::TimeDelta::FromSeconds(3600));
  app_->SetLoginState(4);
  // At an age of exactly 3600 s the token counts as expired. Both flags answer 5, so the flag's
  // effect shows only in the stored account and the login state.
  EXPECT_EQ(app_->LoginFacebookWithSavedToken(1), 5);
  EXPECT_EQ(U8(Stored().facebookToken), "fb-1");
  EXPECT_EQ(app_->GetLoginState(), 4);
  EXPECT_EQ(U8(Stored().webTokenA), "web");
  EXPECT_EQ(app_->LoginFacebookWithSavedToken(0), 5);
  EXPECT_TRUE(Stored().webTokenA.IsEmpty());
  EXPECT_EQ(app_->GetLoginState(), 0);
  // An empty id stores an empty chat id rather than a bare dash and domain.
  app_->SetFacebookChatId(u"");
  EXPECT_TRUE(Stored().socialChatId.IsEmpty());
  // The chat id's domain is the one social chat domain setting every reader shares.
  props_.WriteText(u"com.kelu.sns.chat.domain", u"chat.social.example", u"KeluChat", 0);
  app_->SetFacebookChatId(u"77");
  EXPECT_EQ(U8(Stored().socialChatId), "-77@chat.social.example");
  EXPECT_EQ(U8(Stored().socialChatId), U8(MakeSocialChatJid(u"77")));
}

// The at sign belongs to the match and the rest is a plain substring test: a longer ending such as
// .org still matches, while the bare domain does not.
TEST(GmailAddressTest, MatchesTheMailDomainInAnyCaseAnywhere) {
  CQVPTAppVaz app;
  EXPECT_EQ(app.IsGmailAddress(u""), 0);
  EXPECT_EQ(app.IsGmailAddress(u"ann@GMail.Example"), 1);
  EXPECT_EQ(app.IsGmailAddress(u"x ann@gmail.example.org"), 1);
  EXPECT_EQ(app.IsGmailAddress(u"ann@other.example"), 0);
  EXPECT_EQ(app.IsGmailAddress(u"gmail.example"), 0);
}

}  // namespace
