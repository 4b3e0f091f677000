/*
 * Runs CFBAuthHelper, and the partner's CFBAuthHelperVaz, against a fake browser container and a
 * fake web service. A test starts a sign-in or opens a page, then lands the browser on an address,
 * with a title or cookies where needed. The helper reads the result from that page, and the tests
 * check what follows: web service calls, UI events recorded as "id param", the stored account and
 * the crash-report text. The account store, property store, browser engine and crash recorder are
 * process-wide hooks, so the fixture installs them before use and takes them out again.
 */
#include "signin/fb_auth_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/pt_app_vaz.h"
#include "meetings/crash_report.h"
#include "app/pt_app.h"
#include "browser/browser_engine.h"
#include "crypto/openssl_crypto_service.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "platform/testing/fake_browser_container.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "signin/account_manager.h"
#include "signin/fb_auth_helper_vaz.h"
#include "signin/oauth_urls.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

using Lines = std::vector<std::string>;

// Lets a test choose the login type and whether a usable account exists, and keeps monitor records
// as "name code" lines.
class HelperTestApp : public CQVPTAppVaz {
 public:
  int GetLoginType() override { return loginType; }
  int HasUsableAccount() override { return usable; }
  void LogMonitorRecord(const Hux::CStringW& name, int code) override {
    monitor.push_back(Hux::Utf16ToUtf8(name.view()) + " " + std::to_string(code));
  }
  Lines monitor;
  int loginType = kSnsGoogle;
  int usable = 0;
};

// Keeps the text UI event 49 points at, which lives only during the call.
class TextKeepingUISink : public hux_test::RecordingUISink {
 public:
  int OnPTAppEvent(int id, intptr_t param) override {
    if (id == 49) texts.push_back(Hux::Utf16ToUtf8(reinterpret_cast<const char16_t*>(param)));
    // The base call still records the event, so 49 shows up in TakeUI as well as in texts.
    return RecordingUISink::OnPTAppEvent(id, param);
  }
  std::vector<std::string> texts;
};

class AuthHelperTest : public ::testing::Test {
 protected:
  // The order matters: the stores and the browser engine are installed before the application is
  // made, and Init needs the engine to create a container. Only after Init does
  // LastFakeBrowserContainer return the one this helper uses.
  void SetUp() override {
    Hux::HostInstallKeluAccountManager(&accounts_);
    Hux::HostInstallKeluAppPropData(&props_);
    platform::HostInstallBrowserEngine(hux_test::CreateFakeBrowserContainer,
                                            hux_test::DestroyFakeBrowserContainer);
    app_ = std::make_unique<HelperTestApp>();
    ws_.SetCryptoService(&crypto_);
    // The arguments are interface, place in that interface and the answer to give. In the tests
    // below, (2, 9) is the sign-in with a Facebook token and (2, 11) the one with an SSO token.
    ws_.SetAnswer(0, 19, 1);
    ws_.SetAnswer(hux_test::kWsGoogleAPI, 1, 1);
    ws_.SetAnswer(2, 9, 1);
    ws_.SetAnswer(2, 11, 1);
    app_->SetWebServiceForTesting(&ws_);
    app_->SetUISink(&ui_);
    SetCrashReportRecorder(&crash_);
    helper_ = app_->GetFBAuthHelper();
    ASSERT_NE(helper_->Init(), nullptr);
    browser_ = hux_test::LastFakeBrowserContainer();
  }
  // The sink goes first, so that events raised while the application is destroyed do not reach
  // ui_. The application goes next, while the recorder, the engine and the stores it may use are
  // still installed.
  void TearDown() override {
    app_->SetUISink(nullptr);
    app_.reset();
    SetCrashReportRecorder(nullptr);
    platform::HostInstallBrowserEngine(nullptr, nullptr);
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }

  // The crash-report properties: the last one set.
  struct CrashRecorder : CrashReportRecorder {
    int AddProperty(const Hux::CStringW&, const Hux::CStringW& value, int) override {
      last = Hux::Utf16ToUtf8(value.view());
      return 0;
    }
    std::string last;
  } crash_;

  // Returns the events since the last call and forgets them, so that each check sees only its own
  // step. The texts list is not emptied by this and can be read afterwards.
  Lines TakeUI() {
    Lines out = ui_.ArgsOf("OnPTAppEvent");
    ui_.Clear();
    return out;
  }
  std::string LastArgs(int iface, int place) {
    // The word "none" stands for no call, which makes a failed comparison readable and avoids
    // back() on an empty list.
    auto calls = ws_.CallsTo(iface, place);
    return calls.empty() ? std::string("none") : calls.back().args;
  }

  hux_test::ScopedFakeClock clock_;
  hux_test::MemoryAccountStore accounts_;
  hux_test::MemoryAppPropData props_;
  OpenSslCryptoService crypto_;
  hux_test::FakeWebService ws_;
  TextKeepingUISink ui_;
  std::unique_ptr<HelperTestApp> app_;
  CFBAuthHelper* helper_ = nullptr;
  hux_test::FakeBrowserContainer* browser_ = nullptr;
};

// The engine hook is shared by the whole process, so it is cleared here rather than taken to be
// empty. Init then returns null, and each later operation answers 0 instead of using a container.
TEST(AuthHelperEngineTest, WithoutAnEngineThereIsNoContainerAndNothingNavigates) {
  platform::HostInstallBrowserEngine(nullptr, nullptr);
  CFBAuthHelper helper;
  EXPECT_EQ(helper.Init(), nullptr);
  EXPECT_EQ(helper.StartLogin(), 0);
  EXPECT_EQ(helper.NavigateTo(u"https://x.example/"), 0);
  EXPECT_EQ(helper.LogoutGoogle(u""), 0);
  EXPECT_EQ(helper.AttachToWindow(7), 0);
}

TEST_F(AuthHelperTest, GoogleLoginUsesAtMostThreeRequestIdsAndCallbacksOfEachAreAccepted) {
  Hux::CStringA url;
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    // The first three builds each add a pending id, and the fourth uses the third again, so the
    // list stops at three. The id travels inside another parameter, which is why its equals sign
    // appears as %3D.
    ASSERT_EQ(helper_->BuildGoogleLoginURL(url), 1);
    ids.push_back(helper_->current_request_id().str());
    EXPECT_NE(url.str().find("reqId%3D" + ids.back()), std::string::npos) << url.str();
  }
  EXPECT_EQ(helper_->pending_request_ids().size(), 3u);
  EXPECT_EQ(ids[3], ids[2]);
  EXPECT_NE(ids[0], ids[1]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(helper_->IsOwnRequestId(Hux::CStringA(ids[i])), 1);
  EXPECT_EQ(helper_->IsOwnRequestId(""), 0);
  EXPECT_EQ(helper_->IsOwnRequestId("other"), 0);

  // A callback value sealed with the oldest id's key opens; one sealed otherwise does not.
  for (const std::string& id : {ids[0], std::string("stranger")}) {
    // Seals a value the way the helper opens it. The key is the first 32 characters of the id's
    // digest, and the IV is the first 16 characters of the digest of that whole, uncut digest.
    Hux::CStringA key, iv, sealed, text;
    ASSERT_TRUE(crypto_.Digest(Hux::CStringA(id), key));
    ASSERT_TRUE(crypto_.Digest(key, iv));
    ASSERT_TRUE(crypto_.Encrypt("code-123", key.Left(32), iv.Left(16), sealed, 0));
    ASSERT_TRUE(crypto_.Encode(sealed, text));
    Hux::CStringA clear;
    // The oldest of the three ids must still open its value. For an id that was never issued the
    // result is 0 and the output text stays empty.
    EXPECT_EQ(helper_->CheckCallbackToken(text, clear), id == ids[0] ? 1 : 0) << id;
    EXPECT_EQ(clear.str(), id == ids[0] ? "code-123" : "") << id;
  }
}

TEST_F(AuthHelperTest, GoogleApprovalTitleStartsTheCodeExchangeOnce) {
  // This fake container lands on a page as soon as it is told to navigate, so StartLogin alone
  // already brings event 15 for the login page.
  ASSERT_EQ(helper_->StartLogin(), 1);
  ASSERT_EQ(browser_->navigations().size(), 1u);
  EXPECT_EQ(browser_->navigations()[0].rfind("https://accounts.google.example/o/oauth2/v2/auth?", 0), 0u);
  EXPECT_EQ(TakeUI(), Lines{"15 0"});  // the login page itself

  // The code is taken from the page title; this address does not hold it.
  browser_->Land("https://accounts.google.example/o/oauth2/approval/v2?as=1", "Success state=s&code=4/AbC");
  EXPECT_EQ(TakeUI(), Lines{"33 0"});
  const OAuthSettings s;
  EXPECT_EQ(LastArgs(hux_test::kWsGoogleAPI, 1), "\"4/AbC\", \"" + s.googleClientId +
                                                     "\", \"\", \"https://www.kchat.example/google/oauth\", "
                                                     "\"authorization_code\"");
  // Pages after the code was taken are not reported as problems.
  browser_->Land("https://www.kchat.example/google/oauth?code=4/AbC");
  EXPECT_EQ(TakeUI(), Lines{});

  // A title with an error gives event 34, and a title with neither code nor error is passed over.
  // Neither one starts an exchange.
  for (const auto& [title, ui] : std::vector<std::pair<std::string, Lines>>{{"Denied error=access_denied", {"34 0"}},
                                                                            {"Request for permission", {}}}) {
    ws_.ClearCalls();
    browser_->Land("https://accounts.google.example/o/oauth2/approval", title);
    EXPECT_EQ(TakeUI(), ui) << title;
    EXPECT_EQ(ws_.CountCalls(hux_test::kWsGoogleAPI, 1), 0) << title;
  }
}

TEST_F(AuthHelperTest, FacebookTokenPageStoresTokenAndChatIdAndLogsIn) {
  app_->loginType = kSnsFacebook;
  // The token decodes to A|TOKEN|Z, and its middle part is what gets stored and sent.
  const std::string page =
      "https://www.facebook.example/connect/login_success.html#access_token=A%7CTOKEN%7CZ&expires_in=7200";
  browser_->SetPage(page, {"", "presence=1; c_user=4242; xs=9", 0});
  browser_->Land(page);
  UserAccountInfo account;
  ASSERT_EQ(app_->AccountManager().ReadStoredAccount(account), 1);
  EXPECT_EQ(Hux::Utf16ToUtf8(account.facebookToken.view()), "TOKEN");
  EXPECT_EQ(account.tokenLifetime, 7200);
  EXPECT_EQ(Hux::Utf16ToUtf8(account.socialChatId.view()), "-4242@chat.facebook.com");
  EXPECT_EQ(LastArgs(2, 9), "\"TOKEN\", \"\", \"\"");
  EXPECT_EQ(TakeUI(), Lines{});

  // A look-alike host carrying a token is just another page: nothing is stored or sent.
  ws_.ClearCalls();
  // This host begins with the real host name, so comparing only the start of the address would
  // accept it.
  browser_->Land("https://www.facebook.example.evil.example/connect/login_success.html#access_token=EVIL");
  ASSERT_EQ(app_->AccountManager().ReadStoredAccount(account), 1);
  EXPECT_EQ(Hux::Utf16ToUtf8(account.facebookToken.view()), "TOKEN");
  EXPECT_EQ(ws_.CountCalls(2, 9), 0);
  EXPECT_EQ(TakeUI(), Lines{"15 0"});
}

TEST_F(AuthHelperTest, SSOResultPagesAndFailedPages) {
  app_->loginType = kSnsSSO;
  app_->SetSSODomain(u"acme.kchat.example");
  ASSERT_EQ(helper_->StartLogin(), 1);
  TakeUI();
  // The token parameter must match by its full name, so xtoken=A is not taken, and the fragment is
  // cut off the value.
  browser_->Land("https://acme.kchat.example/saml/client_success?xtoken=A&token=sso-1#frag");
  EXPECT_EQ(TakeUI(), (Lines{"33 0", "7 0", "12 0"}));
  EXPECT_EQ(LastArgs(2, 11), "\"sso-1\", \"\"");
  // The service refusing the request is the one case that reports the token refused.
  ws_.SetAnswer(2, 11, 0);
  // Each result page uses up the sign-in it answers, so a new one has to be started before the
  // next page.
  ASSERT_EQ(helper_->StartLogin(), 1);
  TakeUI();
  browser_->Land("https://acme.kchat.example/saml/client_success?token=sso-2");
  EXPECT_EQ(TakeUI(), (Lines{"33 0", "7 0", "12 0", "34 0"}));

  // A numeric error becomes the parameter of event 15, while "abc" is no number and is reported as
  // 13. Event 49 follows with the error text, joined by & to the message, still percent-encoded,
  // if there is one.
  browser_->Land("https://acme.kchat.example/saml/client_failure?error=1001&errorMessage=Bad%20user");
  browser_->Land("https://acme.kchat.example/saml/client_failure?error=abc");
  const Lines ui = TakeUI();
  ASSERT_EQ(ui.size(), 4u);
  EXPECT_EQ(ui[0], "15 1001");
  EXPECT_EQ(ui[2], "15 13");
  EXPECT_EQ(ui_.texts, (std::vector<std::string>{"1001&Bad%20user", "abc"}));

  // A page that failed to load and then completes (any letter case) is only logged.
  helper_->OnNavigateError("https://acme.kchat.example/Broken", -2, 0);
  EXPECT_EQ(TakeUI(), Lines{"15 -2"});
  browser_->Land("https://ACME.kchat.example/broken");
  EXPECT_EQ(TakeUI(), Lines{});
  // The silence holds for the failed address only; a different page is reported as usual.
  browser_->Land("https://acme.kchat.example/other");
  EXPECT_EQ(TakeUI(), Lines{"15 0"});
}

// A Facebook token signs in through the web service only while no usable account is signed in.
TEST_F(AuthHelperTest, FacebookTokenDoesNotSignInOverAUsableAccount) {
  for (const auto& [usable, calls] : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}}) {
    ws_.ClearCalls();
    app_->usable = usable;
    // The return value is 0 in both cases, so the number of web service calls is what tells them
    // apart. An empty token is turned away with 5.
    EXPECT_EQ(helper_->LoginWithToken("1", u"fb-token"), 0) << usable;
    EXPECT_EQ(ws_.CountCalls(2, 9), calls) << usable;
  }
  EXPECT_EQ(helper_->LoginWithToken("1", u""), 5);
}

// A result page signs in only while an SSO sign-in this client opened is under way, and only once.
TEST_F(AuthHelperTest, SSOResultPageWithoutOwnSignInIsRefused) {
  // The partner edition's helper, which also opens the SSO page the UI hands it.
  std::unique_ptr<CFBAuthHelper> slot;
  // The hook places a new partner helper in the slot, which owns it from then on.
  RunVazFeatureHook(5, &slot);
  CFBAuthHelper* helper = slot.get();
  ASSERT_NE(helper->Init(), nullptr);
  hux_test::FakeBrowserContainer* browser = hux_test::LastFakeBrowserContainer();
  // Opening a login page must not complete by itself here, so that the result page is the first
  // one the helper sees land.
  browser->set_land_on_navigate(false);
  // The web service would accept the token, so event 34 below can only come from the helper
  // refusing the page.
  ws_.SetAnswer(2, 11, 1);
  const std::string page = "https://acme.kchat.example/saml/client_success?token=planted";
  struct Case {
    const char* name;
    std::function<void()> before;
    int logins;
  };
  // All cases share one helper and run in order, so "nothing started" has to come first. A sign-in
  // counts when the last page opened was the SSO login page: the same path on another host does
  // not count, and moving on to a different page ends it.
  const std::vector<Case> cases = {
      {"nothing started", [] {}, 0},
      {"a Google sign-in started",
       [this, helper] {
         app_->loginType = kSnsGoogle;
         helper->StartLogin();
       },
       0},
      {"the partner SSO page opened",
       [helper] { helper->NavigateLoginUrl("https://acme.kchat.example/saml/login?from=client"); }, 1},
      {"another page opened as the login page",
       [helper] { helper->NavigateLoginUrl("https://evil.example/saml/login"); }, 0},
      {"the SSO page opened by address", [helper] { helper->NavigateTo(u"https://acme.kchat.example/saml/login"); }, 1},
      {"another page opened by address after it",
       [helper] {
         helper->NavigateTo(u"https://acme.kchat.example/saml/login");
         helper->NavigateTo(u"https://accounts.google.example/o/oauth2/v2/auth");
       },
       0},
      {"an SSO sign-in started",
       [this, helper] {
         app_->loginType = kSnsSSO;
         app_->SetSSODomain(u"acme.kchat.example");
         helper->StartLogin();
       },
       1},
  };
  for (const Case& c : cases) {
    ws_.ClearCalls();
    c.before();
    // Drops the events raised by the preparation, so that the next check holds only those of the
    // result page.
    TakeUI();
    browser->Land(page);
    EXPECT_EQ(ws_.CountCalls(2, 11), c.logins) << c.name;
    EXPECT_EQ(TakeUI(), c.logins ? (Lines{"33 0", "7 0", "12 0"}) : Lines{"34 0"}) << c.name;
    // The same page again is refused: the sign-in it answered is over.
    browser->Land(page);
    EXPECT_EQ(ws_.CountCalls(2, 11), c.logins) << c.name;
    TakeUI();
  }
  // Releases the container while the engine is still installed; TearDown removes the engine
  // afterwards.
  helper->Uninit();
}

TEST_F(AuthHelperTest, LogoutPagesAreOwnNavigationsAndRecordNoToken) {
  app_->loginType = kSnsFacebook;
  // Without a token there is nothing to log out: the call returns 0 and opens no page, as the
  // single navigation below confirms.
  EXPECT_EQ(helper_->LogoutFacebook(u""), 0);
  ASSERT_EQ(helper_->LogoutFacebook(u"SECRET-TOKEN"), 1);
  ASSERT_EQ(browser_->navigations().size(), 1u);
  EXPECT_EQ(browser_->navigations()[0],
            "https://www.facebook.example/logout.php?access_token=SECRET-TOKEN&next=http%3A%2F%2Fwww.kchat.example");
  // Its own page needs no rule and posts nothing.
  EXPECT_EQ(TakeUI(), Lines{});
  // The address is recorded without its query, which keeps the access token out of the crash
  // report.
  EXPECT_EQ(crash_.last, "https://www.facebook.example/logout.php");
  // An empty address counts as done, but the browser is not moved.
  EXPECT_EQ(helper_->NavigateTo(u""), 1);
  EXPECT_EQ(browser_->navigations().size(), 1u);
}

// The partner helper opens the page it is handed, and a page that failed to load is reported when the
// container lands on it after all (by the partner step and again by the stock one).
TEST_F(AuthHelperTest, PartnerHelperOpensTheGivenPageAndReportsTheFailedOne) {
  std::unique_ptr<CFBAuthHelper> slot;
  RunVazFeatureHook(5, &slot);
  auto* vaz = dynamic_cast<KELU_VAZ_FEATURE::CFBAuthHelperVaz*>(slot.get());
  ASSERT_NE(vaz, nullptr);
  EXPECT_EQ(vaz->IsPartnerHelper(), 1);

  const Hux::CStringA page("https://sso.example/saml/login?from=client");
  // The login time is written before the container is needed, so the property exists even though
  // the call fails.
  EXPECT_EQ(vaz->NavigateLoginUrl(page), 0) << "no container yet";
  EXPECT_TRUE(props_.Has(u"KeluChat", u"com.kelu.client.lastLoginTime")) << "the attempt is stamped first";
  ASSERT_NE(vaz->Init(), nullptr);
  hux_test::FakeBrowserContainer* browser = hux_test::LastFakeBrowserContainer();
  browser->set_land_on_navigate(false);
  EXPECT_EQ(vaz->NavigateLoginUrl(page), 1);
  EXPECT_EQ(browser->navigations(), std::vector<std::string>{page.c_str()});

  // Keeps the address and code for the later landing, writes the NavigationFail record and raises
  // event 15 at once.
  vaz->RecordNavigateError("https://sso.example/Broken", -2);
  EXPECT_EQ(vaz->failed_code(), -2);
  EXPECT_EQ(TakeUI(), Lines{"15 -2"});
  browser->Land("https://SSO.example/broken");
  // The two pageerror records come from the partner step and the stock step. The landing adds no
  // UI event, since the failure was already reported.
  EXPECT_EQ(app_->monitor, (Lines{"NavigationFail -2", "pageerror -2", "pageerror -2"}));
  EXPECT_EQ(TakeUI(), Lines{});
}

}  // namespace
