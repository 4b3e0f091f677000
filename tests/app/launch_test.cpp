/*
 * Drives the application object through the ways a meeting or sign-in can be launched: launch
 * URLs, command-line switches with a configuration file, IPC commands and stored client actions.
 * The fixture connects the app to in-memory stores, a fake clock, a scripted web service and a
 * recording user interface; tests then read back what was stored, logged or observed. A start
 * requested without an account becomes a stored property, which a later call after sign-in
 * consumes. The stores are installed globally, so they go in before the app is built and come out
 * after it is destroyed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_ipc_window.h"
#include "app/client_action_helper.h"
#include "app/pt_app_vaz.h"
#include "meetings/conf_launch_options.h"
#include "app/meeting_start_options.h"
#include "meetings/meeting_start_request.h"
#include "app/pt_app.h"
#include "signin/service_addresses.h"
#include "hux/app_context.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "kelu_data/app_prop_data.h"
#include "meetings/conf_instance_mgr.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/launch_parsing_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_app_context.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/memory_client_action_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/recording_url_opener.h"
#include "platform/testing/scoped_data_dir.h"
#include "qv_webservice/launch_text.h"
#include "signin/fb_auth_helper.h"
#include "tests/app/conf_request_double.h"

namespace launch_test {
namespace {

using Lines = std::vector<std::string>;

// Expectations are compared as UTF-8 std::string, which gtest prints readably when a check fails.
std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }
Hux::CStringW W(const std::string& text) { return Hux::FromUtf8(text); }

// Replaces the real token check: the value is handed back unchanged and tokenOk is the verdict. At
// the default 0, a callback code that came without a request id is refused.
class TestAuth : public CFBAuthHelper {
 public:
  int CheckCallbackToken(const Hux::CStringA& value, Hux::CStringA& out) override {
    out = value;
    return tokenOk;
  }
  int tokenOk = 0;
};

// The application with its account answers taken from fields and its outward actions turned into
// log lines, so a test can compare a whole sequence at once. The using declarations open inherited
// members to the tests.
class TestApp : public CQVPTAppVaz {
 public:
  using CQVPTAppVaz::BuildBillingPlanURL;
  using CQVPTAppVaz::OpenURL;
  using CQVPTAppVaz::StartOrDeferInstantMeeting;
  int GetLoginType() override { return loginType; }
  Hux::CStringW GetSSOLoginURL() override { return ssoURL; }
  int HasUsableAccount() override { return usable; }
  CFBAuthHelper* GetFBAuthHelper() override { return &auth; }
  int StartMeetingWithContacts(const StringList& jids, const StringList&, const Hux::CStringW& topic, int64_t number,
                               int kind) override {
    // The line holds contact count, topic, meeting number and kind, so a start without contacts or
    // number reads "start 0 fake message template 0 3".
    log.push_back("start " + std::to_string(jids.size()) + " " + U8(topic) + " " + std::to_string(number) + " " +
                  std::to_string(kind));
    return 0;
  }
  void OnIPCCommand(int kind, const Hux::CStringW& text) override {
    // Recording replaces the handling, so a test that needs the effects of a command must leave
    // recordIPC off.
    if (recordIPC) {
      log.push_back("ipc " + std::to_string(kind) + " " + U8(text));
      return;
    }
    CQVPTAppVaz::OnIPCCommand(kind, text);
  }
  void ReplayCommandLine(const Hux::CStringW& text) override { log.push_back("cmdline " + U8(text)); }
  void ReplayJoinMeeting(int64_t number, const Hux::CStringW& password) override {
    log.push_back("join " + std::to_string(number) + " " + U8(password));
  }
  void ReplayStartMeetingWithContacts(const std::vector<Hux::CStringW>& contacts, const Hux::CStringW& first,
                                      const Hux::CStringW& message, int64_t number) override {
    std::string line = "contacts";
    // Brackets keep empty contacts visible, as in "[a] [] [b]".
    for (const auto& c : contacts) line += " [" + U8(c) + "]";
    log.push_back(line + " " + U8(first) + " " + U8(message) + " " + std::to_string(number));
  }
  void OpenForceUpdatePage() override { log.push_back("update page"); }

  int loginType = 102;
  Hux::CStringW ssoURL;
  // The answer to HasUsableAccount: with 0 a start request is remembered for later, with 1 it can
  // run.
  int usable = 0;
  bool recordIPC = false;
  TestAuth auth;
  Lines log;
};

// What reaches the meeting-process manager: "start <kind>" or "launch <action kind>".
class Observer : public IConfRequestObserver {
 public:
  // Both hooks give the same answers whatever the request holds, so the observer shows only how
  // many requests arrived, in which order and of which kind.
  int OnStartConf(const MeetingStartRequest&, int64_t, int64_t, int callKind, int& outCode) override {
    seen.push_back("start " + std::to_string(callKind));
    outCode = 0;
    return 1;
  }
  int OnLaunchConf(const MeetingItem&, const ConfLaunchOptions& options, int& outCode) override {
    seen.push_back("launch " + std::to_string(options.actionKind));
    outCode = 0;
    return 1;
  }
  Lines seen;
};

// gtest builds a new fixture for each test, so stored properties carry over between the steps and
// loop passes of one test but not from one test to the next.
class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    // The global stores go in before the app is built, so they are already there for anything its
    // constructor looks up.
    Hux::HostInstallKeluAccountManager(&accounts);
    Hux::HostInstallKeluAppPropData(&props);
    Hux::HostInstallAppContext(&context);
    app = std::make_unique<TestApp>();
    // Done before Init below, so the manager that gets initialised is the one that reports to
    // observer.
    ASSERT_NE(RequestObservingConfMgr::InstallOn(*app, &observer), nullptr);
    app->ConfInstanceMgr().Init(app.get(), nullptr, nullptr);
    app->AttachWebService(&ws);
    app->SetUISink(&ui);
    // Makes s1 a known request id: callback URLs with state=s1 match it, while another state gives
    // error 6000.
    app->auth.AddRequestId("s1");
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the sink is detached and the app destroyed while the global stores
    // still exist, in case its destruction reaches them.
    app->SetUISink(nullptr);
    app.reset();
    Hux::HostInstallAppContext(nullptr);
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }
  // The result starts empty, so a key without a value compares equal to an empty text.
  Hux::CStringW Prop(const char16_t* key) {
    Hux::CStringW v;
    props.ReadText(key, v, u"KeluChat", 0);
    return v;
  }

  // Time comes from this clock, so the ages of stored actions are exact and do not depend on how
  // long a test runs.
  hux_test::ScopedFakeClock clock;
  hux_test::MemoryAccountStore accounts;
  hux_test::MemoryAppPropData props;
  hux_test::MemoryAppContext context;
  hux_test::LaunchParsingWebService ws;
  hux_test::RecordingUISink ui;
  Observer observer;
  // Declared last, so that it would be destroyed before the service, sink and stores above even
  // without TearDown; it is given plain pointers to them.
  std::unique_ptr<TestApp> app;
};

// ---- Addresses ----

TEST_F(LaunchTest, AddressPrecedence) {
  // The columns from domain on are expected results. Each config pair fills one entry of
  // TenStringRecord: 0 and 4 are the two XMPP hosts, 1 is the gateway and 2 the notification host.
  struct Case {
    const char* name;
    int loginType;
    const char16_t* sso;
    const char16_t* serviceDomain;  // web-service operation 14
    const char16_t* configured;     // "conf.webserver"
    std::vector<std::pair<int, const char16_t*>> config;
    const char* domain;
    const char* gateway;
    const char* xmpp0;
    const char* xmpp1;
    const char* notification;
  };
  // The SSO address counts for login type 101 and not for 100, and it changes the web domain
  // alone. A configured conf.webserver changes the other hosts as well, by putting gw., xmpp. or
  // notify. before dev.kchat.example. Server configuration then replaces hosts one at a time,
  // except that entry 1 without entry 2 leaves the notification host as it was.
  const Case cases[] = {
      {"built-in", 100, u"", u"", nullptr, {}, "https://www.kchat.example", "gw.kchat.example", "xmpp.kchat.example",
       "xmpp.kchat.example", "notify.kchat.example"},
      {"SSO url wins", 101, u"https://sso.corp.example", u"https://svc.example", nullptr, {}, "https://sso.corp.example",
       "gw.kchat.example", "xmpp.kchat.example", "xmpp.kchat.example", "notify.kchat.example"},
      {"SSO url only for SSO", 100, u"https://sso.corp.example", u"https://svc.example", nullptr, {},
       "https://svc.example", "gw.kchat.example", "xmpp.kchat.example", "xmpp.kchat.example", "notify.kchat.example"},
      {"development installation", 100, u"", u"", u"https://dev.kchat.example", {}, "https://dev.kchat.example",
       "gw.dev.kchat.example", "xmpp.dev.kchat.example", "xmpp.dev.kchat.example", "notify.dev.kchat.example"},
      {"server configuration names them", 100, u"", u"", u"https://dev.kchat.example",
       {{0, u"x0"}, {1, u"g1"}, {2, u"n2"}, {4, u"x4"}}, "https://dev.kchat.example", "g1", "x0", "x4", "n2"},
      {"notification needs both entries", 100, u"", u"", nullptr, {{1, u"g1"}}, "https://www.kchat.example", "g1",
       "xmpp.kchat.example", "xmpp.kchat.example", "notify.kchat.example"},
      {"second xmpp host falls back", 100, u"", u"", nullptr, {{0, u"x0"}}, "https://www.kchat.example",
       "gw.kchat.example", "x0", "xmpp.kchat.example", "notify.kchat.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->loginType = c.loginType;
    app->ssoURL = c.sso;
    ws.SetAnswerText(0, 14, c.serviceDomain);
    // Assigning a new value keeps the address of the installed object, so the app goes on using it
    // while the conf.webserver of the previous row is gone.
    context = hux_test::MemoryAppContext();
    if (c.configured) context.WriteString(u"conf.webserver", c.configured, u"CorvelChat");
    // Entries not named by the row stay empty in a fresh record, so applying it also clears what
    // the previous row had set.
    TenStringRecord config;
    for (const auto& [i, t] : c.config) config.texts[i] = t;
    app->ApplyServerConfig(config);
    Hux::CStringW domain, xmpp0, xmpp1, notification;
    int port = 0;
    EXPECT_EQ(U8(app->GetWebDomain(domain, 0)), c.domain);
    EXPECT_EQ(U8(app->GetGatewayHost()), c.gateway);
    EXPECT_EQ(U8(app->GetXmppDomain(xmpp0, 0)), c.xmpp0);
    EXPECT_EQ(U8(app->GetXmppDomain(xmpp1, 1)), c.xmpp1);
    EXPECT_EQ(U8(app->GetNotificationServer(notification, port)), c.notification);
    EXPECT_EQ(port, 443);
  }
}

// Nothing clears the property between rows, so the unset row has to come first. Letter case and a
// trailing space matter, and an empty value leaves the check on.
TEST_F(LaunchTest, VerifyPeerStaysOnUnlessExactlyNo) {
  for (const auto& [setting, verify] : std::vector<std::pair<const char16_t*, int>>{
           {nullptr, 1}, {u"yes", 1}, {u"No", 1}, {u"no ", 1}, {u"", 1}, {u"no", 0}}) {
    if (setting) props.WriteText(u"KLSettingsWSVerifyPeer", setting, u"KeluChat", 0);
    QV_webservice::VerifyPeerRecord record;
    // -1 is neither of the expected values, so a call that did not write the field would be
    // noticed.
    record.verify = -1;
    app->GetVerifyPeerSetting(record);
    EXPECT_EQ(record.verify, verify) << (setting ? U8(setting) : "unset");
    // A certificate path is expected exactly when verification is on.
    EXPECT_EQ(record.certificatePath.IsEmpty(), verify == 0);
  }
}

TEST_F(LaunchTest, ServiceModuleAddresses) {
  TenStringRecord config;
  config.texts[3] = u"web3";
  config.texts[7] = u"dom7";
  app->ApplyServerConfig(config);
  Hux::CStringW out;
  app->GetWebServerURL(out, 1);
  EXPECT_EQ(U8(out), "https://web3/");  // entry 8 empty: entry 3 even with the flag
  app->GetWebDomainURL(out);
  EXPECT_EQ(U8(out), "https://dom7");
  // No gateway is configured here, and this getter then overwrites out with empty text, whereas
  // GetGatewayHost falls back to a built-in host.
  app->GetGatewayURL(out);
  EXPECT_EQ(U8(out), "");
  config.texts[8] = u"alt8";
  app->ApplyServerConfig(config);
  // With entry 8 filled the flag decides: 1 takes it, 0 stays with entry 3.
  app->GetWebServerURL(out, 1);
  EXPECT_EQ(U8(out), "https://alt8/");
  app->GetWebServerURL(out, 0);
  EXPECT_EQ(U8(out), "https://web3/");
}

// ---- Web links ----

TEST_F(LaunchTest, WebURLKinds) {
  // The space and the ampersand in the key show the escaping. It must appear in links as K%201%26,
  // since a bare ampersand would start a new query parameter.
  ws.SetAnswerText(0, 32, u"K 1&");
  context.WriteString(u"conf.webserver", u"https://w.example", u"CorvelChat");
  // Indexed by link kind, for login type 0. Empty text means that the kind has no link for this
  // login type; kinds 8 and 11 gain one at type 100 below. Kind 0 keeps the built-in site although
  // conf.webserver names another.
  const char* const facebook[] = {
      "https://www.kchat.example",
      "https://w.example/profile?kpk=K%201%26&from=client",
      "https://social.example/kchat",
      "https://w.example/support/down4j",
      "https://w.example/recommend?t=fb",
      "",
      "https://w.example/signup",
      "https://w.example/forgot_password",
      "",
      "",
      "https://w.example/terms/",
      "",
      "https://w.example/teleconference",
      "",
      "mailto:?subject=&body=",
      "",
      "https://support.kchat.example/articles/client",
  };
  app->loginType = 0;
  for (int kind = 0; kind <= 16; ++kind) EXPECT_EQ(U8(app->GetWebURL(kind)), facebook[kind]) << kind;
  // 0 to 16 is the whole range; a kind on either side of it gives an empty link.
  EXPECT_EQ(U8(app->GetWebURL(17)), "");
  EXPECT_EQ(U8(app->GetWebURL(-1)), "");

  // Kind 4 follows the login type: t=fb for 0, t=google for 2, no parameter for 99 and a mail link
  // for 100.
  app->loginType = 2;
  EXPECT_EQ(U8(app->GetWebURL(4)), "https://w.example/recommend?t=google");
  app->loginType = 99;
  EXPECT_EQ(U8(app->GetWebURL(4)), "https://w.example/recommend");
  app->loginType = 100;
  EXPECT_EQ(U8(app->GetWebURL(8)), "https://w.example/account/user?kpk=K%201%26&from=client");
  EXPECT_EQ(U8(app->GetWebURL(11)), "https://w.example/account?kpk=K%201%26");
  EXPECT_EQ(U8(app->GetWebURL(4)), "mailto:?subject=&body=");  // no stored account: empty texts

  Hux::CStringW join;
  // The number is above 4294967295, so it would be cut if a step on the way held it in 32 bits.
  // Zero names no meeting and gives empty text.
  EXPECT_EQ(U8(app->BuildDefaultJoinURL(join, 9876543210)), "https://kchat.example/j/9876543210");
  EXPECT_EQ(U8(app->BuildDefaultJoinURL(join, 0)), "");
}

TEST_F(LaunchTest, AccountLinksNeedTheAccessKey) {
  app->loginType = 100;
  // Operation 32 supplies the access key, and here it answers 0 without a text. GetWebURL then
  // returns an empty link, but BuildBillingPlanURL leaves its output untouched, so a caller has to
  // pass in an empty string to be able to tell.
  ws.SetAnswer(0, 32, 0);
  EXPECT_EQ(U8(app->GetWebURL(1)), "");
  EXPECT_EQ(U8(app->GetWebURL(8)), "");
  Hux::CStringW page = u"unchanged";
  app->BuildBillingPlanURL(page);
  EXPECT_EQ(U8(page), "unchanged");
}

// The customised edition's raising points stay quiet in this edition: the billing page keeps its link and a
// stored "join" login action is no pending start.
TEST_F(LaunchTest, CustomizedEditionPointsLeaveTheStockAnswers) {
  ws.SetAnswerText(0, 32, u"K 1&");
  context.WriteString(u"conf.webserver", u"https://w.example", u"CorvelChat");
  Hux::CStringW page;
  app->BuildBillingPlanURL(page);
  // rfind with position 0 matches only at the start, which makes this a prefix check; whatever
  // follows mid= is left open.
  EXPECT_EQ(U8(page).rfind("https://w.example/billing/plan?kpk=K%201%26&mid=", 0), 0u) << U8(page);

  // With a usable account a stored start would count as pending, so the 0 below is due to the
  // action being join.
  app->usable = 1;
  props.WriteText(u"com.kelu.client.loginAction", u"join", u"KeluChat", 0);
  EXPECT_EQ(app->HasPendingStartAction(), 0);
}

TEST_F(LaunchTest, OpenURLOpensOnlyWebAndMailLinks) {
  hux_test::RecordingURLOpener opener;
  Hux::SetLogCapture(true);
  // Drops what was logged earlier, so the checks below see only the lines of this test.
  Hux::TakeCapturedLog();
  struct Case {
    const char* url;
    int answer;
  };
  // Answer 0 means opened, 6 that there is no link at all and 7 that it was refused. The scheme is
  // compared without letter case. A web link without a host is refused, and so is one with a space
  // or line break inside.
  const Case cases[] = {
      {"https://example.org/a?b=c", 0},
      {"HTTP://example.org", 0},
      {"mailto:someone@example.org?subject=hi", 0},
      {"", 6},
      {"file:///etc/passwd", 7},
      {"javascript:alert(1)", 7},
      {"smb://server/share", 7},
      {"https://example.org/\nsecond?secret=1", 7},
      {"https://example.org/ x", 7},
      {"-https://example.org", 7},
      {"https:///nohost", 7},
  };
  // Kind 5 has no link of its own, so the address passed in is the one that is judged.
  for (const Case& c : cases) EXPECT_EQ(app->OpenURL(5, W(c.url)), c.answer) << c.url;
  EXPECT_EQ(opener.opened,
            (Lines{"https://example.org/a?b=c", "HTTP://example.org", "mailto:someone@example.org?subject=hi"}));
  // Has to be taken before capture ends. A refused link appears in the log, but not its query,
  // which can hold private values.
  const std::string logged = Hux::TakeCapturedLog();
  Hux::SetLogCapture(false);
  EXPECT_NE(logged.find("file:///etc/passwd"), std::string::npos);
  EXPECT_EQ(logged.find("secret=1"), std::string::npos) << "no query in the log";

  // A kind whose link is empty falls back to the caller's link; one with a link ignores it.
  EXPECT_EQ(app->OpenURL(8, Hux::CStringW()), 6);
  EXPECT_EQ(app->OpenURL(3, u"https://ignored.example"), 0);
  EXPECT_EQ(opener.opened.back(), "https://www.kchat.example/support/down4j");
  // A well-formed link also gives 7 when the opener itself reports failure.
  opener.answer = 0;
  EXPECT_EQ(app->OpenURL(5, u"https://example.org"), 7);
}

// ---- Launch URLs ----

TEST_F(LaunchTest, SignInCallbackTakenOnlyFromTheRealAddress) {
  struct Case {
    const char* url;
    const char* ui;  // the callback the user interface hears, "" for none
  };
  // The expected text is code, error number and error message. The address has to match in its
  // parsed parts: https, this host in any letter case, no user part or port, and the exact path
  // including its letter case. The same address inside the query of another site does not count.
  // An error callback needs no state and passes its own number on, while a code without a known
  // state becomes 6000. In the first row %23 decodes to #, which is dropped from the code.
  const Case cases[] = {
      {"https://signin.kchat.example/client/callback?code=abc%23&state=s1", "\"abc\" 0 \"\""},
      {"https://SIGNIN.kchat.example/client/callback?code=abc&state=s1", "\"abc\" 0 \"\""},
      {"https://signin.kchat.example/client/callback?code=abc&state=other", "\"\" 6000 \"\""},
      {"https://signin.kchat.example/client/callback?error_code=4&error=bad%20thing", "\"\" 4 \"bad thing\""},
      {"https://signin.kchat.example/client/callback?code=v", "\"\" 6000 \"\""},
      {"https://evil.example/?sso.callback&code=abc&state=s1", ""},
      {"https://evil.example/client/callback?code=abc&state=s1", ""},
      {"https://signin.kchat.example@evil.example/client/callback?code=abc&state=s1", ""},
      {"https://user@signin.kchat.example/client/callback?code=abc&state=s1", ""},
      {"https://signin.kchat.example.evil.example/client/callback?code=abc&state=s1", ""},
      {"https://signin-kchat.example/client/callback?code=abc&state=s1", ""},
      {"https://signin.kchat.example:8443/client/callback?code=abc&state=s1", ""},
      {"https://signin.kchat.example/client/callback/x?code=abc&state=s1", ""},
      {"https://signin.kchat.example/Client/Callback?code=abc&state=s1", ""},
      {"http://signin.kchat.example/client/callback?code=abc&state=s1", ""},
      {"https://evil.example/?next=https://signin.kchat.example/client/callback&code=abc&state=s1", ""},
  };
  for (const Case& c : cases) {
    ui.Clear();
    int start = 9, login = 9, schedule = 0;
    // The return value is 0 for accepted and ignored URLs alike, so only the recorded callback
    // tells them apart.
    EXPECT_EQ(app->HandleLaunchURL(W(c.url), start, login, schedule, 0), 0) << c.url;
    EXPECT_EQ(ui.ArgsOf("OnBrowserSignInCallback"), c.ui[0] ? Lines{c.ui} : Lines{}) << c.url;
  }
  // A value that came without a request id passes when the sign-in helper recovers it.
  app->auth.tokenOk = 1;
  // The same URL gave 6000 in the table; now CheckCallbackToken answers 1 and hands back v, which
  // is reported as the code.
  ui.Clear();
  int s = 0, l = 0, sc = 0;
  app->HandleLaunchURL(u"https://signin.kchat.example/client/callback?code=v", s, l, sc, 0);
  EXPECT_EQ(ui.ArgsOf("OnBrowserSignInCallback"), Lines{"\"v\" 0 \"\""});
  // Without a user interface the callback is dropped.
  app->SetUISink(nullptr);
  // The sink belongs to the fixture, so it can still be inspected after the app has let go of it.
  ui.Clear();
  app->HandleLaunchURL(u"https://signin.kchat.example/client/callback?code=abc&state=s1", s, l, sc, 0);
  EXPECT_TRUE(ui.Lines().empty());
}

TEST_F(LaunchTest, StoredLaunchActionFromTheLaunchURL) {
  // A start link without sign-in values is remembered for after sign-in.
  app->HandleCommandLine(u"--url=kchat://start?from=winOutlookPlugin&launchtype=groupShare");
  app->RunCommandLineActions(u"--url=kchat://start?from=winOutlookPlugin&launchtype=groupShare");
  int done = 0;
  // With no account the action is kept as start-no-login, and the from value of the link is stored
  // beside it for the later start.
  app->RunStoredLaunchAction(done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(U8(Prop(u"com.kelu.client.launchAction")), "start-no-login");
  EXPECT_EQ(U8(Prop(u"from")), "winOutlookPlugin");
  EXPECT_TRUE(app->GetLaunchRecord().url.IsEmpty()) << "the launch URL is used once";
  // A remembered start-no-login counts as neither join nor start.
  EXPECT_EQ(app->IsLaunchActionJoinOrStart(), 0);

  int domainMatch = 0, startOrSchedule = 0, regional = 0;
  // The host is matched without letter case, and this link with the path /s/5 counts as a start or
  // schedule link.
  EXPECT_EQ(app->ClassifyLaunchURL(u"https://www.KELU-region.example/s/5", domainMatch, startOrSchedule, regional), 1);
  EXPECT_EQ(domainMatch, 1);
  EXPECT_EQ(startOrSchedule, 1);
  EXPECT_EQ(regional, 0);
  EXPECT_EQ(app->ClassifyLaunchURL(u"not a link", domainMatch, startOrSchedule, regional), 0);
}

// A start from the command line with sign-in values is remembered as a join for login type 99 only.
TEST_F(LaunchTest, StoredLaunchActionWithSignInValuesFollowsTheLoginType) {
  // The app and its stored properties carry over between the passes, so the second pass also has
  // to replace or clear the join left by the first.
  for (const auto& [type, action] : {std::pair<const char*, const char*>{"99", "join"}, {"100", "start"}}) {
    SCOPED_TRACE(type);
    hux_test::ScopedDataDir dir;
    const std::string ini = dir.File("room.ini");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the command line is run.
    std::ofstream(ini, std::ios::binary) << "[CorvelVideo]\nuid=u1\nsid=s1\ntoken=t1\nconfno=42\nstype=" << type << "\n";
    app->RunCommandLineActions(W("--action=start --config=\"" + ini + "\""));
    int done = 0;
    app->RunStoredLaunchAction(done);
    EXPECT_EQ(done, 1);
    // Any other type signs in at once, which takes the stored action up again: never a join.
    if (std::string(action) == "join") {
      EXPECT_EQ(U8(Prop(u"com.kelu.client.launchAction")), "join");
    } else {
      EXPECT_NE(U8(Prop(u"com.kelu.client.launchAction")), "join");
    }
  }
}

// Sign-in values with a meeting but no start action sign in and join nothing by themselves; "start" starts.
TEST_F(LaunchTest, StoredSignInValuesStartAMeetingOnlyWithTheStartAction) {
  for (const char* action : {"", "--action=start "}) {
    SCOPED_TRACE(action);
    // The observer is shared by both passes, so requests from the first are dropped before the
    // second is counted.
    observer.seen.clear();
    hux_test::ScopedDataDir dir;
    const std::string ini = dir.File("room.ini");
    std::ofstream(ini, std::ios::binary) << "[CorvelVideo]\nuid=u1\nsid=s1\ntoken=t1\nconfno=42\nstype=100\n";
    app->RunCommandLineActions(W(std::string(action) + "--config=\"" + ini + "\""));
    int done = 0;
    app->RunStoredLaunchAction(done);
    EXPECT_EQ(done, 1);
    // The file names meeting 42 both times; only the pass with a non-empty action expects a
    // request.
    EXPECT_EQ(observer.seen.size(), *action ? 1u : 0u) << ::testing::PrintToString(observer.seen);
  }
}

// ---- Command line and the room device's configuration file ----

TEST_F(LaunchTest, CommandLineAndConfigFile) {
  hux_test::ScopedDataDir dir;
  const std::string ini = dir.File("room.ini");
  // Opening for output truncates the file, so no key from an earlier step remains.
  auto writeIni = [&ini](const std::string& body) { std::ofstream(ini, std::ios::binary) << body; };
  auto readIni = [&ini] {
    std::ifstream in(ini, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // The quotes keep the path together as one switch value, even if it contains spaces.
  const std::string cfg = " --config=\"" + ini + "\"";

  // Join with a meeting: written into the file, "conf.option" gains 0x6, sign-in values are not read.
  writeIni("[CorvelVideo]\nconfid=OLD\nconf.option=1\nuid=file-user\nsid=s\n");
  app->RunCommandLineActions(W("--action=join --cid=NEW --cno=42 --pwd=p" + cfg));
  std::string text = readIni();
  EXPECT_NE(text.find("confid=NEW"), std::string::npos) << text;
  EXPECT_NE(text.find("confno=42"), std::string::npos) << text;
  // 1 | 0x6 = 7, so the bit already set in the file survives.
  EXPECT_NE(text.find("conf.option=7"), std::string::npos) << text;
  EXPECT_NE(text.find("pwd=p"), std::string::npos) << text;
  // The file does hold uid=file-user; a join leaves it out of the record.
  EXPECT_TRUE(app->GetLaunchRecord().userId.IsEmpty());
  // The kinds in this test are 0 for no action, 1 for start, 2 for join and 3 for schedule.
  EXPECT_EQ(app->GetLaunchRecord().kind, 2);

  // Start with a file: the file's values, then the switches over them.
  writeIni("[CorvelVideo]\nuid=file-user\nsid=file-sid\ntoken=t\nstype=100\nconfno=77\n");
  app->RunCommandLineActions(W("--action=start --uid=switch-user --stype=101" + cfg));
  EXPECT_EQ(U8(app->GetLaunchRecord().userId), "switch-user");
  // No switch names the sid or the meeting number, so the values from the file remain.
  EXPECT_EQ(U8(app->GetLaunchRecord().sid), "file-sid");
  EXPECT_EQ(U8(app->GetLaunchRecord().loginType), "101");
  EXPECT_EQ(U8(app->GetLaunchRecord().meetingNumber), "77");

  struct Case {
    const char* name;
    std::string line;
    const char* ini;  // nullptr: no file written
    int kind;
    const char* userId;
  };
  // Bad input must not stop the rest of the line from being read: after each rejected action id,
  // --action=start still gives kind 1. 99999999999999 is rejected because it does not fit in 32
  // bits. In the schedule row the broken lines before the section header and after uid do not cost
  // the valid entry between them.
  const Case cases[] = {
      {"capital J is no action", "--action=Join", nullptr, 0, ""},
      {"unknown switches and stray words are ignored", "--bogus=1 --=x -- stray \"unclosed", nullptr, 0, ""},
      {"no sign-in values: user switches ignored", "--action=start --stype=100 --uname=x", nullptr, 1, ""},
      {"missing file: the record keeps the switches", "--action=start --uid=u --config=/no/such/file.ini", nullptr, 1,
       ""},
      {"a folder is no file", "--action=start --config=/tmp", nullptr, 1, ""},
      {"malformed lines are skipped", "--action=schedule" + cfg, "garbage\n[CorvelVideo\n=x\n[CorvelVideo]\nuid=ok\n\x01\xff\n",
       3, "ok"},
      {"a huge value is kept whole", "--action=start" + cfg, nullptr, 1, ""},
      {"bad action ids are ignored", "--actionid=abc --action=start", nullptr, 1, ""},
      {"zero action id is ignored", "--actionid=0 --action=start", nullptr, 1, ""},
      {"negative action id is ignored", "--actionid=-5 --action=start", nullptr, 1, ""},
      {"overlong action id is ignored", "--actionid=99999999999999 --action=start", nullptr, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Destroys the old app first; a direct assignment would keep it alive while the next one is
    // built. The new app starts with an empty launch record, but the web service, sink and
    // observing manager from SetUp are not attached to it.
    app = nullptr;
    app = std::make_unique<TestApp>();
    app->ConfInstanceMgr().Init(app.get(), nullptr, nullptr);
    if (c.ini) writeIni(c.ini);
    // The text is built at run time, which is why the row itself holds a null ini.
    if (std::string(c.name) == "a huge value is kept whole") writeIni("[CorvelVideo]\nuid=" + std::string(100000, 'u') + "\n");
    app->RunCommandLineActions(W(c.line));
    EXPECT_EQ(app->GetLaunchRecord().kind, c.kind);
    if (std::string(c.name) == "a huge value is kept whole") {
      EXPECT_EQ(app->GetLaunchRecord().userId.GetLength(), 100000);
    } else {
      EXPECT_EQ(U8(app->GetLaunchRecord().userId), c.userId);
    }
  }
}

TEST_F(LaunchTest, StartMeetingWithOptionsCodes) {
  int code = -1;
  MeetingStartOptions options;
  options.meetingNumber = 5;
  app->AttachWebService(nullptr);
  // Both calls use the same options, so the code reflects the cause: 5 without a web service, 1
  // when the service can create no meeting item. The return value is 0 in both cases.
  EXPECT_EQ(app->StartMeetingWithOptions(code, options), 0);
  EXPECT_EQ(code, 5);
  app->AttachWebService(&ws);
  ws.SetMeetingItemFactory([] { return nullptr; }, [](MeetingItem*) {});
  EXPECT_EQ(app->StartMeetingWithOptions(code, options), 0);
  EXPECT_EQ(code, 1);
}

// ---- Pending launch ----

TEST_F(LaunchTest, PendingStartRunsOnceAfterSignIn) {
  // There is no usable account yet, so the request is stored, the user interface hears event 12
  // and no meeting starts.
  app->StartOrDeferInstantMeeting(3);
  EXPECT_EQ(U8(Prop(u"com.kelu.client.launchAction")), "start-no-login");
  EXPECT_EQ(ui.ArgsOf("OnPTAppEventEx"), Lines{"12 0 null"});
  EXPECT_TRUE(app->log.empty());

  app->usable = 1;  // signed in
  ASSERT_EQ(app->HasPendingStartAction(), 1);
  app->RunPendingLaunchAction();
  EXPECT_EQ(app->log, Lines{"start 0 fake message template 0 3"});
  EXPECT_EQ(app->HasPendingStartAction(), 0) << "consumed";

  // A stored login action runs once too; the keys are emptied.
  props.WriteText(u"com.kelu.client.loginAction", u"start", u"KeluChat", 0);
  // The stored number makes this a join of meeting 123, so the request shows up in observer while
  // log stays empty.
  props.WriteText(u"com.kelu.client.loginAction.meetNO", u"123", u"KeluChat", 0);
  EXPECT_EQ(app->HasPendingStartAction(), 1);
  app->log.clear();
  EXPECT_EQ(app->RunPendingLaunchAction(), 0);
  EXPECT_TRUE(app->log.empty()) << "joined, not started";
  EXPECT_EQ(observer.seen.size(), 1u);
  EXPECT_EQ(U8(Prop(u"com.kelu.client.loginAction")), "");
  EXPECT_EQ(U8(Prop(u"com.kelu.client.loginAction.meetNO")), "");
  EXPECT_EQ(app->HasPendingStartAction(), 0);

  // The plug-in's group share keeps its kind; the keys are read once.
  props.WriteText(u"from", u"macOutlookPlugin", u"KeluChat", 0);
  props.WriteText(u"launchtype", u"groupShare", u"KeluChat", 0);
  app->RunPendingLaunchAction();
  app->RunPendingLaunchAction();
  // The first run finds the plug-in values and starts with kind 4. They are used up by then, so
  // the second falls back to kind 3, which also shows that this call starts a meeting with nothing
  // stored.
  EXPECT_EQ(app->log, (Lines{"start 0 fake message template 0 4", "start 0 fake message template 0 3"}));
}

TEST_F(LaunchTest, RememberedRequestsWithoutAccount) {
  // Without an account this call stores nothing and raises no event, unlike
  // StoreScheduleWithoutLogin below, which keeps the text for later.
  app->StoreScheduleParameter(u"p");
  EXPECT_EQ(U8(Prop(u"com.kelu.client.schdulePara")), "");
  EXPECT_TRUE(ui.Lines().empty());
  app->StoreScheduleWithoutLogin(u"sched");
  // The value is stored with exactly this spelling. Changing it in one place would leave requests
  // already stored without a match.
  EXPECT_EQ(U8(Prop(u"com.kelu.client.launchAction")), "schdule-no-login");
  EXPECT_EQ(U8(Prop(u"com.kelu.client.schdulePara")), "sched");
  app->StoreUserProfileRequest(u"prof");
  EXPECT_EQ(U8(Prop(u"com.kelu.client.launchAction")), "get-user-profile");
  EXPECT_EQ(ui.ArgsOf("OnPTAppEventEx"), (Lines{"21 0 null", "24 0 null"}));
}

// ---- IPC commands ----

TEST_F(LaunchTest, IPCCommandKinds) {
  // Schedule without sign-in values, url or user name: the whole command text is kept.
  app->OnIPCCommand(3, u"--x=1");
  EXPECT_EQ(U8(Prop(u"com.kelu.client.schdulePara")), "--x=1");
  // Start from the plug-in: the launch type is compared without letter case; missing, it is a normal start.
  app->usable = 1;
  app->OnIPCCommand(2, u"--from=winOutlookPlugin --launchtype=GROUPSHARE");
  app->OnIPCCommand(2, u"--from=winOutlookPlugin");
  app->OnIPCCommand(0, u"--from=winOutlookPlugin");
  app->OnIPCCommand(2, u"");
  // Four commands give two starts: the one of kind 0 and the one with empty text ask for none.
  // GROUPSHARE gives meeting kind 4 and the missing launch type 3.
  EXPECT_EQ(observer.seen, (Lines{"start 4", "start 3"}));
}

TEST_F(LaunchTest, BridgeCodesBecomeKinds) {
  app->recordIPC = true;
  app->InitOutlookIPCWindow(nullptr);  // a sink, no socket
  // Eleven codes yield eight recorded commands, yet every call answers 0, so the result does not
  // tell whether a command arrived. The bytes C3 A9 check that the UTF-8 text survives conversion
  // to UTF-16 and back.
  for (uint32_t code : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 0u, 10u})
    EXPECT_EQ(ZARAppIPCWindow::DispatchCommand(code, "t\xc3\xa9"), 0);
  EXPECT_EQ(app->log, (Lines{"ipc 1 t\xc3\xa9", "ipc 2 t\xc3\xa9", "ipc 0 t\xc3\xa9", "ipc 3 t\xc3\xa9",
                             "ipc 6 t\xc3\xa9", "ipc 7 t\xc3\xa9", "ipc 8 t\xc3\xa9", "ipc 9 t\xc3\xa9"}));
}

// ---- Client actions ----

class ClientActionTest : public LaunchTest {
 protected:
  // The helper is reached through a global accessor and outlives the fixture, so it is reset
  // before and after each test; otherwise a replay in one test could change the version check in
  // another.
  void SetUp() override {
    LaunchTest::SetUp();
    Hux::HostInstallKeluClientActionData(&store);
    helper().ResetForTesting();
    // Takes the place of starting a real launcher: the arguments are kept and launcherStarts is
    // the answer. The lambda captures this, so TearDown has to remove it before the fixture goes
    // away.
    helper().SetStarterForTesting([this](const std::vector<std::string>& args) {
      launches.push_back(args);
      return launcherStarts;
    });
  }
  void TearDown() override {
    helper().SetStarterForTesting(nullptr);
    helper().ResetForTesting();
    // The sink can be the app itself, so it is cleared before LaunchTest::TearDown destroys the
    // app.
    helper().SetSink(nullptr);
    Hux::HostInstallKeluClientActionData(nullptr);
    LaunchTest::TearDown();
  }
  static CClientActionHelper& helper() { return *GetClientActionHelper(); }
  // age counts seconds back from the fake clock; a negative age puts the record in the future.
  void Store(int type, const char16_t* t1, const char16_t* t2, int64_t age) {
    ClientActionRecord r;
    r.type = type;
    r.text1 = t1;
    r.text2 = t2;
    r.time = clock.Now().ToTimeT() - age;
    store.AddAction(r);
  }

  hux_test::MemoryClientActionData store;
  std::vector<std::vector<std::string>> launches;
  int launcherStarts = 1;
};

TEST_F(ClientActionTest, ReplayedWithinTheWindowOnly) {
  // The window runs from 0 to 599 seconds: at 600 a record is too old, and at -1 its time lies
  // ahead of the clock.
  for (const auto& [age, replayed] : std::vector<std::pair<int64_t, bool>>{{599, true}, {0, true}, {600, false}, {-1, false}}) {
    // Clears the mark that a replay leaves in the helper, so the version check of each row depends
    // on its own replay alone.
    helper().ResetForTesting();
    app->log.clear();
    Store(5, u"99", u"old", 5);  // an older record is never the one replayed
    // The order of adding decides, not the time. At age 599 the first record is the younger one,
    // yet this one is replayed; at 600 the first is still inside the window but is not used in its
    // place.
    Store(5, u"42", u"pw", age);
    helper().ReplayPendingAction(app.get());
    EXPECT_EQ(app->log, replayed ? Lines{"join 42 pw"} : Lines{}) << age;
    EXPECT_TRUE(store.records.empty()) << "removed either way";
    EXPECT_EQ(helper().IsNewerVersion(u"999.0", 1), replayed ? 0 : 1) << "no second relaunch after a replay";
  }
  EXPECT_EQ(helper().IsNewerVersion(u"999.0", 0), 1);
  // Neither a lower version nor an empty text counts as newer.
  EXPECT_EQ(helper().IsNewerVersion(u"0.0.1", 0), 0);
  EXPECT_EQ(helper().IsNewerVersion(u"", 0), 0);
}

TEST_F(ClientActionTest, ReplayByIdAndContactSplitting) {
  ClientActionRecord r;
  r.type = 4;
  r.text1 = u"7";
  // Splitting at semicolons keeps the empty part between two of them but adds none after the last,
  // which gives a, an empty contact and b.
  r.text2 = u"a;;b;";
  r.text3 = u"phones";
  r.text4 = u"topic";
  r.time = 1;  // any age: replay by id has no window
  const int id = store.AddAction(r);
  // A second stored action shows that replay by id leaves the others alone, whereas
  // ReplayPendingAction empties the store.
  Store(3, u"--action=start", u"", 0);
  // A valid id ends the handling of the line, so --action=start has no effect here, while after a
  // rejected id it would be read.
  app->RunCommandLineActions(W("--actionid=" + std::to_string(id) + " --action=start"));
  EXPECT_EQ(app->log, Lines{"contacts [a] [] [b] phones topic 7"});
  EXPECT_EQ(store.records.size(), 1u) << "only that action is removed";
  EXPECT_EQ(app->GetLaunchRecord().kind, 0) << "the switches are not read";
}

TEST_F(ClientActionTest, RelaunchStoresStartsAndQuits) {
  helper().SetDomain(u"https://w.example");
  helper().SetSink(app.get());
  EXPECT_EQ(helper().RelaunchWithIPCCommand(-1, u"--cid=x"), 1);
  ASSERT_EQ(store.records.size(), 1u);
  // The kind is stored as unsigned 32-bit text, so -1 becomes 2^32 - 1 = 4294967295.
  EXPECT_EQ(U8(store.records[0].text1), "4294967295");
  EXPECT_EQ(store.records[0].time, clock.Now().ToTimeT());
  ASSERT_EQ(launches.size(), 1u);
  // This is the switch from which RunCommandLineActions replays a stored action, so it has to
  // carry the id of the record just added.
  EXPECT_EQ(launches[0][1], "--actionid=" + std::to_string(store.records[0].actionId));
  EXPECT_EQ(launches[0][2], "--domain=https://w.example");
  // The launcher did start, so the app was not asked to open the update page.
  EXPECT_TRUE(app->log.empty());

  // Without a store the launcher still starts, with id -1; a launcher that cannot start sends the user to the
  // update page.
  Hux::HostInstallKeluClientActionData(nullptr);
  launcherStarts = 0;
  EXPECT_EQ(helper().RelaunchWithLaunchURL(u"kchat://join"), 0);
  // The id -1 is printed as unsigned as well. No stored action can be found by it, but the
  // launcher is still tried.
  EXPECT_EQ(launches.back()[1], "--actionid=4294967295");
  EXPECT_EQ(app->log, Lines{"update page"});
}

TEST_F(ClientActionTest, NewerVersionHandsTheCommandOver) {
  app->OnIPCCommand(3, u"--mcv=999.1 --x=1");
  EXPECT_EQ(launches.size(), 1u);
  // IPCCommandKinds sends the same kind with --x=1 and finds it kept as schedule text; here the
  // newer version in --mcv sends it to the launcher instead.
  EXPECT_EQ(U8(Prop(u"com.kelu.client.schdulePara")), "") << "not handled here";
  app->RunCommandLineActions(u"--mcv=0.0.1 --action=start");
  // The count stays at the one launch from the IPC command above.
  EXPECT_EQ(launches.size(), 1u) << "an older version runs here";
  EXPECT_EQ(app->GetLaunchRecord().kind, 1);
}

}  // namespace
}  // namespace launch_test
