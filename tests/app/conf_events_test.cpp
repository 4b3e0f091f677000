/*
 * Checks what the application answers around meetings: the join display name, the login data of
 * the stored account, the request for pre-scheduled meetings, upgrade and post-meeting links, and
 * the secrets held for a sign-in that began with a meeting. The fixture installs in-memory stores,
 * builds the application on top of them and takes everything down in reverse. LinkApp records the
 * links it is asked to open, so a test can compare them as plain strings. The last test uses
 * ScopedHostDoubles in place of the fixture, because there the secrets can be sealed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pt_app.h"
#include "app/pt_app_vaz.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "meetings/conf_instance_mgr.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_host_doubles.h"
#include "signin/account_manager.h"

namespace conf_events_test {
namespace {

std::string U8(const Hux::CStringW& text) { return Hux::ToUtf8(text).c_str(); }

// The application with the web links it would open recorded.
class LinkApp : public CQVPTAppVaz {
 public:
  // Null when withDataHelper is off, which lets a test take away the source of the own chat item's
  // name.
  CQVPTDataHelper* GetPTDataHelper() override { return withDataHelper ? &helper : nullptr; }
  // Records kind, a space and the URL, so an empty URL leaves a trailing space, as in "1 ". The
  // answer is openAnswer, which shows whether a caller passes it on.
  int OpenURL(int kind, const Hux::CStringW& url) override {
    opened.push_back(std::to_string(kind) + " " + U8(url));
    return openAnswer;
  }
  void BuildProfileSettingURL(Hux::CStringW& inOut) override { inOut = u"https://w/profile/setting"; }
  void BuildBillingPlanURL(Hux::CStringW& inOut) override { inOut = u"https://w/billing/plan"; }

  CQVPTDataHelper helper;
  bool withDataHelper = true;
  int openAnswer = 0;
  std::vector<std::string> opened;
};

class ConfEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The stores go in before the application is built, so it finds them from its first read.
    Hux::HostInstallKeluAccountManager(&accounts);
    Hux::HostInstallKeluAppPropData(&props);
    app = std::make_unique<LinkApp>();
    app->ConfInstanceMgr().Init(app.get(), nullptr, nullptr);
    app->SetUISink(&ui);
  }
  void TearDown() override {
    // The application holds plain pointers to the sink and the stores, so the sink is detached and
    // the application destroyed before the stores are uninstalled.
    app->SetUISink(nullptr);
    app.reset();
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }

  // No first name is set, so a display-name case gets past the profile name unless it fills one in
  // itself.
  static UserAccountInfo Account(int32_t type, const char16_t* keyText) {
    UserAccountInfo a;
    a.loginType = type;
    a.keyText = keyText;
    a.userId = u"u-1";
    a.loginName = u"e@x";
    return a;
  }

  hux_test::MemoryAccountStore accounts;
  hux_test::MemoryAppPropData props;
  hux_test::RecordingUISink ui;
  hux_test::FakeWebService ws;
  // Declared after the doubles it points to, so it would be destroyed before them even without the
  // reset in TearDown.
  std::unique_ptr<LinkApp> app;
};

TEST_F(ConfEventsTest, JoinDisplayNameFallsBackInOrder) {
  struct Case {
    const char* name;
    UserAccountInfo account;
    bool stored;
    const char16_t* deviceName;
    const char16_t* ownName;
    const char* expected;
  };
  UserAccountInfo named = Account(kSnsEmail, u"key");
  named.firstName = u"Ann";
  // The key text is empty, so the expected name has to come from the Google part: "G3" at first,
  // then "g@x" once text3 is emptied.
  UserAccountInfo google = Account(kSnsGoogle, u"");
  google.google.text3 = u"G3";
  google.google.email = u"g@x";
  UserAccountInfo googleMail = google;
  googleMail.google.text3.Empty();
  const Case cases[] = {
      {"profile's short name", named, true, u"", u"Own", "Ann"},
      {"key text of an e-mail account", Account(kSnsEmail, u"key"), true, u"", u"Own", "key"},
      {"device screen name of type 97", Account(kSnsDeviceNamed, u"kt"), true, u"Room 5", u"Own", "Room 5"},
      {"type 97 without a screen name: its key text", Account(kSnsDeviceNamed, u"kt"), true, u"", u"Own", "kt"},
      {"Google part's third text", google, true, u"", u"Own", "G3"},
      {"Google part's e-mail", googleMail, true, u"", u"Own", "g@x"},
      {"no stored account: the own chat item", Account(kSnsEmail, u""), false, u"", u"Own", "Own"},
      {"nothing at all", Account(kSnsEmail, u""), false, u"", u"", ""},
  };
  for (const Case& c : cases) {
    accounts.RemoveAccount(c.account.loginType, c.account.LoginKey());
    if (c.stored) accounts.Put(c.account, true);
    // Set on every pass, to empty as well, or "Room 5" would still be there for the type 97 case
    // that expects "kt".
    app->AccountManager().SetDeviceScreenName(c.deviceName);
    app->helper.SetOwnDisplayName(c.ownName);
    // The old text shows that the call overwrites: in the last case, where no source has a name,
    // "stale" has to become empty.
    Hux::CStringW name = u"stale";
    app->GetJoinDisplayName(name);
    EXPECT_EQ(U8(name), c.expected) << c.name;
    Hux::CStringW viaSink;
    app->GetJoinDisplayNameSink(viaSink);
    EXPECT_EQ(U8(viaSink), c.expected) << c.name;
    accounts.RemoveAccount(c.account.loginType, c.account.LoginKey());
  }
  // The last case's account is removed, so the search for a name gets as far as the data helper
  // and has to cope with null.
  app->withDataHelper = false;
  Hux::CStringW name;
  app->GetJoinDisplayName(name);
  EXPECT_TRUE(name.IsEmpty());
}

TEST_F(ConfEventsTest, AccountLoginInfoOnlyFromAStoredAccount) {
  // Known values in all four out parameters show that an answer of 0 leaves every one of them as
  // it was.
  Hux::CStringW id = u"keep", key = u"keep", loginKey = u"keep";
  int type = -5;
  EXPECT_EQ(app->GetAccountLoginInfo(id, key, loginKey, type), 0);
  EXPECT_EQ(U8(id) + U8(key) + U8(loginKey) + std::to_string(type), "keepkeepkeep-5") << "nothing written";
  accounts.Put(Account(kSnsEmail, u"kt"), true);
  EXPECT_EQ(app->GetAccountLoginInfo(id, key, loginKey, type), 1);
  EXPECT_EQ(U8(id), "u-1");
  EXPECT_EQ(U8(key), "kt");
  EXPECT_EQ(U8(loginKey), "e@x");
  EXPECT_EQ(type, kSnsEmail);
}

TEST_F(ConfEventsTest, ProbeAndSystemTexts) {
  int type = 0;
  Hux::CStringW a = u"a", b = u"b", c = u"c";
  uint16_t port = 7;
  EXPECT_EQ(app->GetP2PTestInfo(type, a, b, c, port), 0) << "not tested, no mapping";
  // The type is written although the answer is 0, while the three texts and the port keep their
  // old values.
  EXPECT_EQ(type, 5);
  EXPECT_EQ(U8(a) + U8(b) + U8(c) + std::to_string(port), "abc7");

  Hux::CStringW info = u"pre:";
  EXPECT_EQ(app->GetSystemInfo(info), 1);
  EXPECT_EQ(U8(info).rfind("pre:", 0), 0u) << "appended to, never replaced";
  EXPECT_NE(U8(info).find(';'), std::string::npos);
}

TEST_F(ConfEventsTest, PreScheduledRequestNeedsServiceAccountAndNoUpgrade) {
  Hux::CStringW requestId;
  EXPECT_EQ(app->RequestPreScheduledConfs(requestId, 3), 0) << "no web service";
  app->AttachWebService(&ws);
  EXPECT_EQ(app->RequestPreScheduledConfs(requestId, 3), 0) << "no usable account";
  accounts.Put(Account(kSnsEmail, u"kt"), true);
  app->SetUpgradeRequiredFlag(1);
  EXPECT_EQ(app->RequestPreScheduledConfs(requestId, 3), 0) << "upgrade required";
  // None of the three refused requests got as far as the web service. Each one above lifts one
  // obstacle, so a refusal belongs to the condition named beside it.
  EXPECT_EQ(ws.CountCalls(3, 14), 0);
  app->SetUpgradeRequiredFlag(0);
  // The value 9 differs from a plain success of 1, so getting it back shows that the web service's
  // own answer is returned.
  ws.SetAnswer(3, 14, 9);
  EXPECT_EQ(app->RequestPreScheduledConfs(requestId, 3), 9);
  ASSERT_EQ(ws.CountCalls(3, 14), 1);
  EXPECT_EQ(ws.CallsTo(3, 14)[0].args.rfind("3, ", 0), 0u) << "the count goes first";
}

TEST_F(ConfEventsTest, UpgradePagesAndPostMeetingLink) {
  // The stock pages; the partner edition asks its own server instead.
  for (const char16_t* page : {u"profile", u"profile_setting", u"billing", u""}) app->CQVPTApp::OnUpgradeAccount(page);
  // "profile" opens kind 1 without a URL and "profile_setting" its own page; an empty page name
  // ends at the billing page, just as "billing" does.
  EXPECT_EQ(app->opened, (std::vector<std::string>{"1 ", "5 https://w/profile/setting", "5 https://w/billing/plan",
                                                   "5 https://w/billing/plan"}));
  app->opened.clear();
  // An empty link counts as handled: the answer is 1 and OpenURL is not called.
  EXPECT_EQ(app->OpenPostMeetingUrl(0, 0, u""), 1);
  EXPECT_TRUE(app->opened.empty());
  app->openAnswer = 7;
  EXPECT_EQ(app->OpenPostMeetingUrl(0, 0, u"https://w/survey"), 7);
  EXPECT_EQ(app->opened, (std::vector<std::string>{"5 https://w/survey"}));
}

TEST_F(ConfEventsTest, MeetingSecretsAreNotKeptWithoutASecretStore) {
  app->OnStartLoginWithMeeting(u"r", u"MID", u"pa55word", u"pk-1", u"x", 777);
  Hux::CStringW value = u"unread";
  // The value was "unread" before, so the empty text comes from the read: the password is dropped,
  // while the meeting id below is kept in clear.
  EXPECT_TRUE(props.ReadText(CQVPTApp::kLoginActionPassword, value, u"KeluChat", 0));
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_TRUE(props.ReadText(u"com.kelu.client.loginAction.meetID", value, u"KeluChat", 0));
  EXPECT_EQ(U8(value), "MID");
}

TEST(LoginActionSecretTest, MeetingSecretsWaitSealedForTheSignIn) {
  hux_test::ScopedHostDoubles host;
  auto app = std::make_unique<CQVPTAppVaz>();
  app->OnStartLoginWithMeeting(u"r", u"MID", u"pa55word", u"pk-123", u"x", 777);
  struct Case {
    const char16_t* key;
    const char* plain;
  };
  for (const Case& c :
       {Case{CQVPTApp::kLoginActionPassword, "pa55word"}, Case{CQVPTApp::kLoginActionPanelistKey, "pk-123"}}) {
    Hux::CStringW stored;
    ASSERT_TRUE(host.propData.ReadText(c.key, stored, u"KeluChat", 0));
    // The stored text must not contain the secret; OpenLoginActionSecret gets it back when given
    // the same key it was stored under.
    EXPECT_EQ(U8(stored).find(c.plain), std::string::npos) << c.plain;
    Hux::CStringW opened;
    EXPECT_EQ(CQVPTApp::OpenLoginActionSecret(c.key, stored, opened), 1);
    EXPECT_EQ(U8(opened), c.plain);
  }
  Hux::CStringW stored, opened;
  host.propData.ReadText(CQVPTApp::kLoginActionPassword, stored, u"KeluChat", 0);
  // A text sealed under the password's key does not open under the panelist key: the answer is 0
  // and the out text stays empty.
  EXPECT_EQ(CQVPTApp::OpenLoginActionSecret(CQVPTApp::kLoginActionPanelistKey, stored, opened), 0)
      << "bound to its own key";
  EXPECT_TRUE(opened.IsEmpty());
  // A text that was never sealed is handed back unchanged with answer 1, so a value stored in
  // clear can still be read.
  EXPECT_EQ(CQVPTApp::OpenLoginActionSecret(CQVPTApp::kLoginActionPassword, u"old-clear", opened), 1);
  EXPECT_EQ(U8(opened), "old-clear");
  app.reset();
}

}  // namespace
}  // namespace conf_events_test
