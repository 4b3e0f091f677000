// E-mail sign-in from the facade to the result on the main loop, as the module runs it: the web-service
// stand-in answers the request through the registered sink, later, on the loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_journal.h"
#include "app/pt_app.h"
#include "app/pt_app_login_codes.h"
#include "chat_transport/pt_data_helper.h"
#include "hux/command_line.h"
#include "hux/mb_message.h"
#include "hux/mb_messages.h"
#include "hux/mq_registry.h"
#include "hux/registry.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "module/module_client.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_login_profile.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/fake_web_service_module.h"
#include "platform/testing/fake_xmpp_client.h"
#include "platform/testing/manual_loop.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_host_doubles.h"
#include "signin/account_manager.h"
#include "tests/app/module_test_harness.h"

namespace signin_flow_test {
namespace {

using Lines = std::vector<std::string>;

constexpr char16_t kKeluChat[] = u"KeluChat";
constexpr char16_t kEmail[] = u"ann@example.com";

// Records each UI event with the login state the application is in when the event arrives.
class StateRecordingUISink : public hux_test::RecordingUISink {
 public:
  intptr_t OnUICall(const Hux::UICall& call) override {
    if (app && call.op == "OnPTAppEvent") statesAtEvents.push_back(app->GetLoginState());
    return RecordingUISink::OnUICall(call);
  }
  std::vector<std::string> Events() const { return ArgsOf("OnPTAppEvent"); }
  CQVPTApp* app = nullptr;
  std::vector<int> statesAtEvents;
};

class SignInFlowTest : public testing::Test, protected ModuleTestHarness {
 protected:
  void SetUp() override {
    SetAppJournal(&journal_);
    app_ = StartModule(ui_);
    ASSERT_NE(app_, nullptr);
    ASSERT_NE(ws_.sink(), nullptr);

    // The e-mail request is accepted; its result comes through the sink on the loop.
    ws_.SetAnswer(2, 7, 1);
    ws_.OnCall(2, 7, [this](const hux_test::WsCall&) {
      ws_.Sink([this](QV_webservice::IQVWebServiceSink* sink) { sink->OnLoginResult(&result_); });
    });
    profile_.Set(2, u"uid-1")
        .Set(3, kEmail)
        .Set(8, u"com.kelu.server.flag=on")
        .Set(17, kSnsEmail)
        .Set(30, u"ann@chat.example.com")
        .Set(31, u"xmpp-1")
        .Set(58, u"DE");
    ws_.SetAnswerText(2, 2, u"credential-1");

    ui_.Clear();
    ui_.app = app_;
    journal_.clear();
    ws_.ClearCalls();
  }

  void TearDown() override {
    ui_.app = nullptr;
    StopModule();
    SetAppJournal(nullptr);
  }

  // Signs in by e-mail and lets the loop deliver the result; the states before and right after the request.
  std::vector<int> SignIn(int code, bool withProfile) {
    result_.resultCode = code;
    result_.profile = withProfile ? &profile_ : nullptr;
    std::vector<int> states = {app_->GetLoginState()};
    EXPECT_EQ(app_->LoginWithEmail(kEmail, u"pw-1", 1), kLoginQueued);
    states.push_back(app_->GetLoginState());
    EXPECT_TRUE(ui_.Events().empty()) << "nothing is reported before the result arrives";
    loop_.RunUntilIdle();
    return states;
  }

  int Journaled(const std::string& step) const {
    return static_cast<int>(std::count(journal_.begin(), journal_.end(), step));
  }

  std::vector<std::string> journal_;
  StateRecordingUISink ui_;
  CQVPTApp* app_ = nullptr;
  hux_test::FakeLoginProfile profile_;
  LoginResult result_;
};

TEST_F(SignInFlowTest, SuccessfulEmailSignIn) {
  EXPECT_EQ(SignIn(0, true), (std::vector<int>{0, 4}));
  EXPECT_EQ(app_->GetLoginState(), 5);
  EXPECT_EQ(app_->GetLoggingInFlag(), 0);

  // The request carried the address and password once; the account is stored with the user's identity.
  ASSERT_EQ(ws_.CountCalls(2, 7), 1);
  UserAccountInfo stored;
  ASSERT_TRUE(accounts_.ReadCurrentAccount(stored));
  EXPECT_EQ(stored.loginType, kSnsEmail);
  EXPECT_EQ(stored.loginName, Hux::CStringW(kEmail));
  EXPECT_EQ(stored.userId, Hux::CStringW(u"uid-1"));
  EXPECT_EQ(app_->AccountManager().GetMessengerJid(), Hux::CStringW(u"ann@chat.example.com"));
  EXPECT_EQ(app_->GetLoginType(), kSnsEmail);
  EXPECT_EQ(app_->HasUsableAccount(), 1);
  // Server-sent settings and the call-in area are kept.
  EXPECT_EQ(doubles_.propData.Get(kKeluChat, u"com.kelu.server.flag"), Hux::CStringW(u"on"));
  EXPECT_EQ(doubles_.propData.Get(kKeluChat, u"com.conf.selectedcallin.areacode"), Hux::CStringW(u"DE"));

  // Per-user managers renewed before the state moves; the messenger learns the user, then connects.
  const Lines steps = {"login: account filled and stored", "login: per-user managers renewed",
                       "login: state on success",          "login: messenger ApplyUserInfo",
                       "login: meeting processes told",    "login: messenger connect"};
  Lines seen;
  for (const std::string& s : journal_)
    if (std::find(steps.begin(), steps.end(), s) != steps.end()) seen.push_back(s);
  EXPECT_EQ(seen, steps);
  EXPECT_NE(app_->GetStickerMgr(), nullptr);
  EXPECT_NE(app_->GetCallHistoryMgr(), nullptr);
  EXPECT_NE(app_->GetNotificationSettingMgr(), nullptr);
  EXPECT_NE(app_->GetLinkCrawler(), nullptr);
  // The meeting processes are told with the web service's credential text.
  EXPECT_EQ(ws_.CountCalls(2, 2), 1);

  // UI: signed in (7), own profile (12), then the result code (0), all in state 5.
  EXPECT_EQ(ui_.Events(), (Lines{"7 0", "12 0", "0 0"}));
  EXPECT_EQ(ui_.statesAtEvents, (std::vector<int>{5, 5, 5}));
}

// The chat session logs in as the account the sign-in named: its jid is the user, its chat credential the
// password; other account texts are not sent.
TEST_F(SignInFlowTest, SignInLogsTheChatSessionInAsTheNamedAccount) {
  SignIn(0, true);
  // The legacy chat manager has a client of its own; only the messenger's logs in.
  std::vector<hux_test::FakeXmppClient*> loggingIn;
  for (hux_test::FakeXmppClient* c : chat_.live())
    if (c->CountOf("Login") > 0) loggingIn.push_back(c);
  ASSERT_EQ(loggingIn.size(), 1u);
  ASSERT_EQ(loggingIn[0]->CountOf("Login"), 1);
  const qvx_xmpp::LoginParam& login = loggingIn[0]->lastLogin();
  EXPECT_EQ(login.user, Hux::CStringW(u"ann@chat.example.com"));
  EXPECT_EQ(login.password, Hux::CStringW(u"xmpp-1"));
  EXPECT_EQ(login.clientCode, 7415);
  EXPECT_FALSE(login.host.IsEmpty());
}

TEST_F(SignInFlowTest, FailedEmailSignInsCleanUpAsTheirCodeSays) {
  struct Case {
    int code;
    bool profile;
    int state;         // after the result
    bool accountKept;  // the record the request saved
    Lines ui;
  };
  const std::vector<Case> cases = {
      {0, false, 9, true, {"35 0", "0 0"}},        // success without a profile is a refusal
      {5000, false, 9, true, {"35 0", "0 5000"}},  // refused
      {-2, false, 9, true, {"35 0", "0 -2"}},
      {-1, false, 9, false, {"8 2", "0 -1"}},  // network errors sign the account type out
      {4999, false, 9, false, {"8 2", "0 4999"}},
      {100068000, false, 9, false, {"8 2", "0 100068000"}},
      {2025, false, 9, false, {"0 2025"}},  // the account is gone
      {2026, true, 9, false, {"0 2026"}},
      {2006, false, 4, true, {"0 2006"}},  // the user is asked; the attempt stays open
      {2012, false, 4, true, {"0 2012"}},
      {2011, false, 4, true, {"0 2011"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    app_->SetLoginState(0);
    ui_.Clear();
    ui_.statesAtEvents.clear();
    journal_.clear();
    ws_.ClearCalls();

    EXPECT_EQ(SignIn(c.code, c.profile), (std::vector<int>{0, 4}));
    EXPECT_EQ(app_->GetLoginState(), c.state);
    EXPECT_EQ(ui_.Events(), c.ui);
    // The profile is never taken in: no identity, no messenger, no new per-user managers.
    EXPECT_EQ(Journaled("login: account filled and stored"), 0);
    EXPECT_EQ(Journaled("login: per-user managers renewed"), 0);
    EXPECT_EQ(Journaled("login: messenger connect"), 0);
    EXPECT_TRUE(app_->AccountManager().GetMessengerJid().IsEmpty());
    EXPECT_FALSE(doubles_.propData.Has(kKeluChat, u"com.kelu.server.flag"));
    UserAccountInfo stored;
    const bool found = accounts_.ReadCurrentAccount(stored) != 0;
    EXPECT_EQ(found, c.accountKept);
    if (found) {
      EXPECT_TRUE(stored.userId.IsEmpty());
    }
    EXPECT_EQ(app_->IsLoggingIn(), 0);
    EXPECT_EQ(app_->HasUsableAccount(), 0);
  }
}

TEST_F(SignInFlowTest, AFailedAttemptDoesNotStandInTheWayOfTheNext) {
  SignIn(5000, false);
  ASSERT_EQ(app_->GetLoginState(), 9);
  ui_.Clear();
  ui_.statesAtEvents.clear();
  EXPECT_EQ(SignIn(0, true), (std::vector<int>{9, 4}));
  EXPECT_EQ(app_->GetLoginState(), 5);
  EXPECT_EQ(ui_.Events(), (Lines{"7 0", "12 0", "0 0"}));
  // One e-mail account, the signed-in one.
  std::vector<UserAccountInfo> listed;
  accounts_.ListAccounts(kSnsEmail, listed);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].userId, Hux::CStringW(u"uid-1"));
}

TEST_F(SignInFlowTest, SSODomainOfCode2011IsKeptForTheNextAttempt) {
  result_.ssoDomain = u" Login.Corp.COM ";
  SignIn(2011, false);
  EXPECT_EQ(doubles_.propData.Get(kKeluChat, u"com.kelu.us.client.sso.domain"),
            Hux::CStringW(u"https://login.corp.com"));
  EXPECT_EQ(app_->GetSSOLoginURL(), Hux::CStringW(u"https://login.corp.com"));
}

// The download-done chain: the plug-in updater's own download ends at it, any other reaches the UI.
TEST_F(SignInFlowTest, PluginUpdaterDownloadStopsAtTheUpdater) {
  doubles_.registry.WriteString(platform::RegistryRoot::kClassesRoot,
                                u"CLSID\\{6C1F2E4A-3B7D-4E59-9A0C-8D2B5F7E1A34}\\InprocServer32", u"Version", u"4.0.9");
  clock_.Advance(Hux::TimeDelta::FromHours(13));
  ws_.ClearCalls();
  app_->OnIdle();
  ASSERT_EQ(ws_.CountCalls(hux_test::kWsMaintenance, 5), 1) << "the updater asked for the plug-in's version";
  const Hux::CStringW own = Hux::FromUtf8(ws_.last_request_id());
  ASSERT_FALSE(own.IsEmpty());
  ui_.Clear();
  ws_.Sink([&own](QV_webservice::IQVWebServiceSink* sink) {
    sink->OnDownloadResult(u"other-download", u"/tmp/x", 0);
    sink->OnDownloadResult(own, u"", 1);
  });
  loop_.RunUntilIdle();
  EXPECT_EQ(ui_.ArgsOf("OnDownloadDone").size(), 1u) << "only the other download reaches the UI";
}

}  // namespace
}  // namespace signin_flow_test
