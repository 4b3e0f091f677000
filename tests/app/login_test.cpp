#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_journal.h"
#include "app/pt_app_vaz.h"
#include "meetings/crash_report.h"
#include "app/pt_app.h"
#include "app/pt_app_login_codes.h"
#include "chat_transport/login_domain_filter.h"
#include "chat_transport/pt_data_helper.h"
#include "meetings/conf_instance_mgr.h"
#include "scheduling/ab_contacts_helper.h"
#include "messenger/messenger.h"
#include "signin/account_manager.h"
#include "signin/profile_records.h"
#include "hux/registry.h"
#include "hux/string_convert.h"
#include "hux/vcard_file.h"
#include "hux/security_state.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_login_profile.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_address_book.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_data_dir.h"

namespace {

constexpr char16_t kKeluChat[] = u"KeluChat";

// The edition's object, keeping what login success hands the messenger.
class LoginTestApp : public CQVPTAppVaz {
 public:
  void ApplyMessengerUserInfo(const MessengerUserInfo& info) override {
    messengerInfos.push_back(info);
    CQVPTAppVaz::ApplyMessengerUserInfo(info);
  }
  int HasDeviceSerialNumber() override { return partnerDevice; }
  std::vector<MessengerUserInfo> messengerInfos;
  int partnerDevice = 0;
};

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hux::HostInstallKeluAccountManager(&accounts_);
    Hux::HostInstallKeluAppPropData(&props_);
    platform::HostInstallRegistry(&registry_);
    // The edition's object, as the module creates it.
    auto app = std::make_unique<LoginTestApp>();
    testApp_ = app.get();
    app_ = std::move(app);
    ws_.SetAnswer(2, 7, 1);
    ws_.SetAnswer(2, 8, 1);
    ws_.SetAnswer(2, 11, 1);
    app_->SetWebServiceForTesting(&ws_);
  }
  void TearDown() override {
    app_.reset();
    platform::HostInstallRegistry(nullptr);
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }

  void UserConfig(const char16_t* name, const char16_t* value) {
    registry_.WriteString(platform::RegistryRoot::kLocalMachine, Hux::kUserConfigKey, name, value);
  }

  static UserAccountInfo EmailAccount(const char16_t* email, const char16_t* token) {
    UserAccountInfo a;
    a.loginType = kSnsEmail;
    a.loginName = email;
    a.userId = u"u-1";
    a.emailToken = token;
    return a;
  }

  hux_test::ScopedFakeClock clock_;
  hux_test::MemoryAccountStore accounts_;
  hux_test::MemoryAppPropData props_;
  hux_test::MemoryRegistry registry_;
  hux_test::FakeWebService ws_;
  std::unique_ptr<CQVPTApp> app_;
  LoginTestApp* testApp_ = nullptr;
};

// ---- Login state ----

enum Op { k4, kSuccess, kChatLogin, kFailure, kChatLoss, k9Unless, k9 };

void Apply(CQVPTApp& app, Op op) {
  switch (op) {
    case k4: app.EnterLoginState4(); break;
    case kSuccess: app.EnterLoginStateOnSuccess(); break;
    case kChatLogin: app.EnterLoginStateOnChatLogin(); break;
    case kFailure: app.EnterLoginStateAfterFailure(); break;
    case kChatLoss: app.EnterLoginStateOnChatLoss(); break;
    case k9Unless: app.EnterLoginState9UnlessActive(); break;
    case k9: app.EnterLoginState9(); break;
  }
}

TEST_F(LoginTest, TransitionTableAllowsAndRefusesExactlyItsMoves) {
  // Result from 5, 6, 7 and from any other value (checked for 0, 2, 4 and 9).
  struct Case {
    Op op;
    int from5, from6, from7, other;
  } cases[] = {
      {k4, 5, 6, 7, 4},        {kSuccess, 5, 7, 7, 5},  {kChatLogin, 7, 6, 7, 6}, {kFailure, 9, 6, 6, 9},
      {kChatLoss, 5, 9, 5, 9}, {k9Unless, 5, 6, 7, 9}, {k9, 9, 9, 9, 9},
  };
  for (const Case& c : cases) {
    for (int from : {0, 2, 4, 5, 6, 7, 9}) {
      app_->SetLoginState(from);
      Apply(*app_, c.op);
      const int expected = from == 5 ? c.from5 : from == 6 ? c.from6 : from == 7 ? c.from7 : c.other;
      EXPECT_EQ(app_->GetLoginState(), expected) << "op " << c.op << " from " << from;
    }
  }
}

TEST_F(LoginTest, StatePredicates) {
  struct Case {
    int state, loggingIn, partnerActive, state8;
  } cases[] = {{0, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {4, 0, 1, 0}, {5, 1, 0, 0},
               {6, 1, 0, 0}, {7, 1, 0, 0}, {8, 0, 0, 1}, {9, 0, 0, 0}};
  for (const Case& c : cases) {
    app_->SetLoginState(c.state);
    EXPECT_EQ(app_->IsLoggingIn(), c.loggingIn) << c.state;
    // The stock answer; the partner edition asks its sign-in helper instead.
    EXPECT_EQ(app_->CQVPTApp::IsPartnerLoginActive(), c.partnerActive) << c.state;
    EXPECT_EQ(app_->IsLoginState8(), c.state8) << c.state;
  }
  EXPECT_EQ(CQVPTApp::MapXmppLoginResult(2), 1);
  EXPECT_EQ(CQVPTApp::MapXmppLoginResult(3), 1);
  EXPECT_EQ(CQVPTApp::MapXmppLoginResult(4), 9);
  EXPECT_EQ(CQVPTApp::MapXmppLoginResult(5), 0);
}

// ---- Login type ----

TEST_F(LoginTest, LoginTypeComesFromTheStoreAnd102WithoutOne) {
  EXPECT_EQ(app_->GetLoginType(), kSnsNone);
  accounts_.Put(EmailAccount(u"a@b.c", u""), true);
  EXPECT_EQ(app_->GetLoginType(), kSnsEmail);
  EXPECT_EQ(app_->IsLoginTypeEmail(), 1);
  EXPECT_EQ(app_->IsLoginTypeSSO(), 0);
  Hux::HostInstallKeluAccountManager(nullptr);
  EXPECT_EQ(app_->GetLoginType(), kSnsNone);
}

TEST_F(LoginTest, SetLoginTypeKeepsOnlyTheNoLoginLaunchActions) {
  struct Case {
    const char16_t* action;
    const char16_t* after;
  } cases[] = {{u"join", u""},
               {u"schdule-no-login", u"schdule-no-login"},
               {u"start-no-login", u"start-no-login"},
               {u"get-user-profile", u"get-user-profile"},
               {u"Start-No-Login", u""}};
  for (const Case& c : cases) {
    props_.Set(kKeluChat, u"com.kelu.client.launchAction", c.action);
    app_->SetLoginType(kSnsGoogle);
    EXPECT_EQ(props_.Get(kKeluChat, u"com.kelu.client.launchAction"), Hux::CStringW(c.after));
  }
}

// ---- E-mail sign-in ----

TEST_F(LoginTest, EmailSignInSendsTheTrimmedAddressAndStoresTheAccount) {
  EXPECT_EQ(app_->LoginWithEmail(u"  ann@example.com ", u"s3cret", 1), kLoginQueued);
  ASSERT_EQ(ws_.CountCalls(2, 7), 1);
  EXPECT_EQ(ws_.CallsTo(2, 7)[0].args, R"("ann@example.com", "s3cret", "", "", "")");
  EXPECT_EQ(app_->GetLoginState(), 4);
  EXPECT_EQ(app_->GetLoggingInFlag(), 1);
  UserAccountInfo stored;
  ASSERT_TRUE(accounts_.ReadCurrentAccount(stored));
  EXPECT_EQ(stored.loginType, kSnsEmail);
  EXPECT_EQ(stored.loginName, Hux::CStringW(u"ann@example.com"));
  EXPECT_EQ(stored.password, Hux::CStringW(u"s3cret"));
  EXPECT_TRUE(props_.Has(kKeluChat, u"com.kelu.account.rememberKelu"));
  EXPECT_TRUE(props_.Has(kKeluChat, u"com.kelu.client.lastLoginTime"));
}

TEST_F(LoginTest, EmailSignInResultCodes) {
  EXPECT_EQ(app_->LoginWithEmail(u"   ", u"pw", 0), kLoginEmptyInput);
  EXPECT_EQ(app_->GetLoggingInFlag(), 1);
  EXPECT_TRUE(props_.Has(kKeluChat, u"com.kelu.client.lastLoginTime"));
  EXPECT_EQ(ws_.CountCalls(2, 7), 0);

  ws_.SetAnswer(2, 7, 0);
  EXPECT_EQ(app_->LoginWithEmail(u"ann@example.com", u"pw", 0), kLoginRequestRefused);
  EXPECT_EQ(app_->GetLoginState(), 4);

  app_->GetDataHelper()->GetLoginPolicy()->SetDomains(u"corp.com");
  EXPECT_EQ(app_->LoginWithEmail(u"ann@example.com", u"pw", 0), kLoginRefusedDomain);
  EXPECT_EQ(app_->LoginWithEmail(u"bob@Corp.com", u"pw", 0), kLoginRequestRefused);

  app_->SetWebServiceForTesting(nullptr);
  EXPECT_EQ(app_->LoginWithEmail(u"bob@corp.com", u"pw", 0), kLoginNoWebService);
}

TEST_F(LoginTest, PasswordEqualToTheSavedTokenTakesTheSavedTokenPath) {
  accounts_.Put(EmailAccount(u"ann@example.com", u"TOKEN-abc"), false);
  accounts_.Put(EmailAccount(u"zed@example.com", u"TOKEN-zed"), true);
  EXPECT_EQ(app_->LoginWithEmail(u"ann@example.com", u"token-ABC", 0), kLoginQueued);
  EXPECT_EQ(ws_.CountCalls(2, 7), 0);
  ASSERT_EQ(ws_.CountCalls(2, 8), 1);
  // The token of the account typed, not of the one that was current.
  EXPECT_EQ(ws_.CallsTo(2, 8)[0].args, R"("TOKEN-abc", "", "")");
}

TEST_F(LoginTest, SavedTokenAndSSOEntryPoints) {
  EXPECT_EQ(app_->LoginWithSavedEmailToken(), kLoginNoSavedToken);
  EXPECT_EQ(app_->LoginSSOWithSavedToken(), kLoginNoSavedToken);
  EXPECT_EQ(app_->LoginSSOWithToken(u""), kLoginEmptyInput);

  EXPECT_EQ(app_->LoginSSOWithToken(u"sso-tok"), kLoginQueued);
  EXPECT_EQ(ws_.CallsTo(2, 11).back().args, R"("sso-tok", "")");
  EXPECT_EQ(app_->GetLoginState(), 4);
  EXPECT_EQ(app_->GetLoginType(), kSnsSSO);
  EXPECT_EQ(app_->LoginSSOWithSavedToken(), kLoginQueued);
  EXPECT_EQ(ws_.CountCalls(2, 11), 2);

  UserAccountInfo sso;
  sso.loginType = kSnsSSO;
  sso.loginName = u"ann@example.com";
  sso.ssoToken = u"t";
  accounts_.Put(sso, true);
  app_->GetDataHelper()->GetLoginPolicy()->SetDomains(u"corp.com");
  EXPECT_EQ(app_->LoginSSOWithSavedToken(), kLoginRefusedDomain);

  app_->SetWebServiceForTesting(nullptr);
  EXPECT_EQ(app_->LoginSSOWithToken(u"x"), kLoginNoWebService);
  EXPECT_EQ(app_->LoginWithSavedEmailToken(), kLoginNoWebService);
}

TEST_F(LoginTest, LastAccountStringsAreTheLastListedAccounts) {
  Hux::CStringW token = u"keep", email = u"keep";
  app_->GetLastAccountStrings(token, email);
  EXPECT_EQ(token, Hux::CStringW(u"keep"));
  accounts_.Put(EmailAccount(u"a@x.com", u"ta"), false);
  accounts_.Put(EmailAccount(u"b@x.com", u"tb"), false);
  app_->GetLastAccountStrings(token, email);
  EXPECT_EQ(token, Hux::CStringW(u"tb"));
  EXPECT_EQ(email, Hux::CStringW(u"b@x.com"));
}

TEST_F(LoginTest, SSODomainIsStoredAsLowerCaseHttpsAddress) {
  struct Case {
    const char16_t* in;
    const char16_t* stored;
  } cases[] = {{u"  Login.Corp.COM ", u"https://login.corp.com"},
               {u" HTTPS://Sso.Corp.com ", u"https://sso.corp.com"},
               {u"abc", u"https://abc"}};
  for (const Case& c : cases) {
    app_->SetSSODomain(c.in);
    EXPECT_EQ(props_.Get(kKeluChat, u"com.kelu.us.client.sso.domain"), Hux::CStringW(c.stored));
    EXPECT_EQ(app_->GetSSOLoginURL(), Hux::CStringW(c.stored));
  }
}

TEST_F(LoginTest, SSOLoginURLFromTheInstallerHost) {
  EXPECT_EQ(app_->GetSSOLoginURL(), Hux::CStringW());
  registry_.WriteString(platform::RegistryRoot::kCurrentUser, u"Software\\Corvel\\PerInstall", u"ssohost",
                        u" Acme ");
  EXPECT_EQ(app_->GetSSOLoginURL(), Hux::CStringW(u"https://acme.kelunet.us"));
}

TEST_F(LoginTest, ClearLastLoginTimeAndPellwayInfo) {
  EXPECT_EQ(app_->ClearLastLoginTime(), 1);
  EXPECT_EQ(props_.Get(kKeluChat, u"com.kelu.client.lastLoginTime"), Hux::CStringW());
  Hux::CStringW t1, t2;
  EXPECT_EQ(app_->GetPellwayAccountInfo(t1, t2), -1);
  UserAccountInfo p;
  p.loginType = kSnsPellway;
  p.partnerAccountText = u"p1";
  p.partnerAccountText2 = u"p2";
  accounts_.Put(p, false);
  props_.Set(kKeluChat, u"com.kelu.client.pellway.countryType", u"3");
  EXPECT_EQ(app_->GetPellwayAccountInfo(t1, t2), 3);
  EXPECT_EQ(t1, Hux::CStringW(u"p1"));
  EXPECT_EQ(t2, Hux::CStringW(u"p2"));
  Hux::HostInstallKeluAppPropData(nullptr);
  EXPECT_EQ(app_->ClearLastLoginTime(), 0);
}

// ---- Login success ----

class JournalScope {
 public:
  JournalScope() { SetAppJournal(&steps); }
  ~JournalScope() { SetAppJournal(nullptr); }
  std::vector<std::string> steps;
};

hux_test::FakeLoginProfile& Profile(hux_test::FakeLoginProfile& p) {
  return p.Set(2, u"uid-1")
      .Set(3, u"ann@example.com")
      .Set(17, kSnsEmail)
      .Set(30, u"ann@chat.example.com")
      .Set(31, u"xmpp-1")
      .Set(58, u"us");
}

TEST_F(LoginTest, SignInSetsTheDataSecurityModeFromTheProfile) {
  for (int64_t optionWord : {int64_t{1} << 44, int64_t{0}, (int64_t{1} << 44) | 1, int64_t{1} << 43}) {
    hux_test::FakeLoginProfile profile;
    Profile(profile).Set(45, optionWord);
    LoginResult result;
    result.resultCode = 0;
    result.profile = &profile;
    app_->OnLoginProfile(result);
    EXPECT_EQ(Hux::BAASecurity_IsEnabled(), (optionWord >> 44) & 1) << optionWord;
  }
}

// The room-system flag is whether the profile's room-system record carries its option word; the messenger is
// told at every sign-in and amendment. Option value 44's bit 4 comes from the profile as amended.
TEST_F(LoginTest, RoomSystemFlagAndOption44FollowTheProfile) {
  EXPECT_EQ(app_->GetKWInfoFlag(), 0);
  RoomSystemInfo withWord;
  withWord.optionWord.Set(int64_t{0});
  RoomSystemInfo phoneOnly;
  phoneOnly.phoneStatus.Set(SIPPhoneStatusRecord());
  const struct {
    const RoomSystemInfo* room;
    int flag;
  } cases[] = {{nullptr, 0}, {&withWord, 1}, {&phoneOnly, 0}, {&withWord, 1}};
  for (const auto& c : cases) {
    hux_test::FakeLoginProfile profile;
    Profile(profile);
    if (c.room) profile.SetRoomSystemInfo(*c.room);
    LoginResult result;
    result.profile = &profile;
    app_->OnLoginProfile(result);
    EXPECT_EQ(app_->GetKWInfoFlag(), c.flag) << (c.room ? "record" : "none");
    EXPECT_EQ(app_->Messenger().GetRoomSystemFlag(), c.flag) << (c.room ? "record" : "none");
  }

  for (const auto& [value, bit] : {std::pair{16, 1}, std::pair{15, 0}, std::pair{0x30, 1}, std::pair{0, 0}}) {
    ProfileAmendment amendment;
    UserProfileRecord record;
    record.userId = kMagicUserId;
    record.flag29.Set(value);
    amendment.profile.Set(record);
    app_->ApplyServerProfileAmendment(amendment, Hux::CStringA("{}"));
    EXPECT_EQ(app_->IsProfileOption44Bit4(), bit) << value;
  }
}

class CrashPropertyLog : public CrashReportRecorder {
 public:
  CrashPropertyLog() { SetCrashReportRecorder(this); }
  ~CrashPropertyLog() { SetCrashReportRecorder(nullptr); }
  int AddProperty(const Hux::CStringW& name, const Hux::CStringW& value, int) override {
    lines.push_back(Hux::ToUtf8String(name) + "=" + Hux::ToUtf8String(value));
    return 0;
  }
  std::vector<std::string> lines;
};

TEST_F(LoginTest, DataSecurityMasksEveryIdentifyingCrashProperty) {
  for (int secure : {1, 0}) {
    CrashPropertyLog log;
    hux_test::FakeLoginProfile profile;
    Profile(profile).Set(45, secure ? int64_t{1} << 44 : int64_t{0});
    LoginResult result;
    result.profile = &profile;
    app_->OnLoginProfile(result);
    if (secure) {
      EXPECT_EQ(log.lines, (std::vector<std::string>{"mac_addr=XXX", "E-Mail=XXX", "USER=XXX", "Client ID=XXX"}));
    } else {
      ASSERT_EQ(log.lines.size(), 2u);
      EXPECT_EQ(log.lines[0], "E-Mail=ann@example.com");
      EXPECT_NE(log.lines[1].find("user id:uid-1"), std::string::npos) << log.lines[1];
    }
  }
}

TEST_F(LoginTest, LastNavigationAddressLosesQueryAndFragment) {
  const std::string longPath = "https://a.example/" + std::string(200, 'p');
  const struct {
    std::string address;
    std::vector<std::string> recorded;
  } cases[] = {
      {"https://a.example/signin?code=SECRET#frag", {"Last_Nav_URL=https://a.example/signin"}},
      {"https://a.example/p#token=SECRET?x", {"Last_Nav_URL=https://a.example/p"}},
      {"https://a.example/plain", {"Last_Nav_URL=https://a.example/plain"}},
      {"https://user:secret@a.example/", {"Last_Nav_URL=https://a.example/"}},
      {"https://user:se@cret@a.example", {"Last_Nav_URL=https://a.example"}},
      {"https://a.example/p@x?u=me@b.example", {"Last_Nav_URL=https://a.example/p@x"}},
      {longPath + "?code=SECRET", {"Last_Nav_URL=" + longPath.substr(0, 127)}},
      {"", {}},
  };
  for (const auto& c : cases) {
    CrashPropertyLog log;
    app_->SetLastNavURLProperty(Hux::FromUtf8(c.address));
    EXPECT_EQ(log.lines, c.recorded) << c.address;
  }
}

// The own avatar goes to the same vCard file a caller's picture would, and its finished download becomes the
// stored avatar file.
TEST_F(LoginTest, OwnAvatarDownloadReachesTheAccount) {
  hux_test::ScopedDataDir dir;
  hux_test::RecordingUISink ui;
  app_->SetUISink(&ui);
  accounts_.Put(EmailAccount(u"ann@example.com", u""), true);
  hux_test::FakeLoginProfile profile;
  Profile(profile).Set(4, u"https://img.example/ann.png");
  LoginResult result;
  result.profile = &profile;
  app_->OnLoginProfile(result);
  ASSERT_EQ(ws_.CountCalls(0, 37), 1);
  const Hux::CStringW url = app_->AccountManager().GetLargeAvatarUrl();
  const Hux::CStringW path = Hux::KLGetVCardFileName(kSnsEmail, u"uid-1", 0);
  ASSERT_FALSE(url.IsEmpty());
  ASSERT_FALSE(path.IsEmpty());
  EXPECT_NE(ws_.calls().back().args.find(Hux::ToUtf8String(path)), std::string::npos) << ws_.calls().back().args;

  EXPECT_EQ(app_->IsMyAvatarDownloadURL(u""), 0);
  EXPECT_EQ(app_->IsMyAvatarDownloadURL(u"https://img.example/other.png"), 0);
  ASSERT_EQ(app_->IsMyAvatarDownloadURL(url), 1);
  ui.Clear();
  app_->OnMyAvatarDownloaded(url, path, 5);  // failed download
  app_->OnMyAvatarDownloaded(url, u"", 0);
  EXPECT_TRUE(app_->AccountManager().GetLocalAvatarFile().IsEmpty());
  EXPECT_TRUE(ui.Lines().empty());
  app_->OnMyAvatarDownloaded(url, path, 0);
  EXPECT_EQ(app_->AccountManager().GetLocalAvatarFile(), path);
  EXPECT_EQ(ui.ArgsOf("OnPTAppEvent"), (std::vector<std::string>{"12 0"}));
  app_->SetUISink(nullptr);
}

TEST_F(LoginTest, NoAvatarDownloadForLoginTypesWithoutAccount) {
  hux_test::ScopedDataDir dir;
  for (int32_t type : {int32_t{kSnsNeverUsable}, int32_t{kSnsNone}, int32_t{kSnsEmail}, int32_t{kSnsSSO}}) {
    ws_.ClearCalls();
    hux_test::FakeLoginProfile profile;
    Profile(profile).Set(17, type).Set(4, u"https://img.example/ann.png");
    LoginResult result;
    result.profile = &profile;
    app_->OnLoginProfile(result);
    const bool wanted = type != kSnsNeverUsable && type != kSnsNone;
    EXPECT_EQ(ws_.CountCalls(0, 37), wanted ? 1 : 0) << type;
  }
}

// The messenger learns the pending and profile phone texts unless the phone text is the jid itself, and the
// roster group names from the profile's list; the address book hears an empty owner text when it keeps them.
TEST_F(LoginTest, LoginSuccessHandsTheMessengerItsUserTexts) {
  hux_test::MemoryAddressBook book;
  Hux::HostInstallKeluAddressBookBuddyData(&book);
  struct Uninstall {
    ~Uninstall() { Hux::HostInstallKeluAddressBookBuddyData(nullptr); }
  } uninstall;
  const struct {
    const char16_t* jid;
    const char16_t* phone;
    bool phoneKept;
  } cases[] = {
      {u"ann@chat.example.com", u"+15550100", true},
      {u"ann@chat.example.com", u"ann@chat.example.com", false},
      {u"ann@chat.example.com", u"", false},
      {u"", u"+15550100", false},
  };
  for (const auto& c : cases) {
    testApp_->messengerInfos.clear();
    book.ownerContexts.clear();
    app_->GetABContactsHelper()->SetPhoneNumberInfo(u"+15550199", u"1", 1);
    hux_test::FakeLoginProfile profile;
    Profile(profile).Set(30, c.jid).Set(42, c.phone);
    QV_webservice::WebList groups(2);
    groups[0].texts = {u"Team"};
    groups[1].texts = {u"Friends", u"ignored"};
    profile.SetList(53, groups);
    app_->OnLoginSuccess(&profile);
    ASSERT_EQ(testApp_->messengerInfos.size(), 1u);
    const MessengerUserInfo& info = testApp_->messengerInfos[0];
    const std::string what = Hux::ToUtf8String(c.jid) + "/" + Hux::ToUtf8String(c.phone);
    EXPECT_EQ(info.jid, c.jid) << what;
    EXPECT_EQ(info.secondText, c.phoneKept ? c.phone : u"") << what;
    EXPECT_EQ(info.name.IsEmpty(), !c.phoneKept) << what;
    EXPECT_EQ(info.rosterGroupNames, (std::vector<Hux::CStringW>{u"Team", u"Friends"})) << what;
    EXPECT_EQ(book.ownerContexts, c.phoneKept ? std::vector<Hux::CStringW>{u""} : std::vector<Hux::CStringW>{}) << what;
  }
}

TEST_F(LoginTest, LoginSuccessRunsItsStepsInOrder) {
  hux_test::RecordingUISink ui;
  app_->SetUISink(&ui);
  EXPECT_EQ(app_->LoginWithEmail(u"ann@example.com", u"pw", 0), kLoginQueued);
  EXPECT_EQ(app_->GetLoginState(), 4);

  hux_test::FakeLoginProfile profile;
  Profile(profile);
  LoginResult result;
  result.resultCode = 0;
  result.profile = &profile;
  JournalScope journal;
  app_->OnLoginProfile(result);
  app_->OnLoginSuccess(&profile);

  const std::vector<std::string> expected = {
      "login: account filled and stored", "login: per-user managers renewed", "login: state on success",
      "login: messenger ApplyUserInfo",   "login: meeting processes told",    "login: messenger connect",
      "login: pre-scheduled pool cleared"};
  EXPECT_EQ(journal.steps, expected);
  EXPECT_EQ(app_->GetLoginState(), 5);
  EXPECT_EQ(app_->GetLoggingInFlag(), 0);
  EXPECT_NE(app_->GetStickerMgr(), nullptr);
  EXPECT_NE(app_->GetLinkCrawler(), nullptr);
  EXPECT_EQ(app_->AccountManager().GetMessengerJid(), Hux::CStringW(u"ann@chat.example.com"));
  EXPECT_EQ(props_.Get(kKeluChat, u"com.conf.selectedcallin.areacode"), Hux::CStringW());

  // A second success replaces the per-user managers.
  profile.Set(58, u"DE");
  app_->OnLoginSuccess(&profile);
  EXPECT_NE(app_->GetLinkCrawler(), nullptr);
  EXPECT_EQ(props_.Get(kKeluChat, u"com.conf.selectedcallin.areacode"), Hux::CStringW(u"DE"));
}

TEST_F(LoginTest, LoginSuccessWithoutXmppIdentityDoesNotConnect) {
  hux_test::FakeLoginProfile profile;
  Profile(profile).Set(31, u"");
  JournalScope journal;
  app_->OnLoginSuccess(&profile);
  EXPECT_EQ(std::count(journal.steps.begin(), journal.steps.end(), "login: messenger connect"), 0);
}

TEST_F(LoginTest, LoginProfileIsIgnoredWithoutProfileOrWebService) {
  LoginResult result;
  JournalScope journal;
  app_->OnLoginProfile(result);
  EXPECT_TRUE(journal.steps.empty());
  app_->OnLoginSuccess(nullptr);
  EXPECT_EQ(app_->GetLoginState(), 0);
}

TEST_F(LoginTest, PushedProfileOfAnotherUserChangesNothing) {
  hux_test::RecordingUISink ui;
  app_->SetUISink(&ui);
  UserAccountInfo a = EmailAccount(u"ann@example.com", u"");
  accounts_.Put(a, true);
  hux_test::FakeLoginProfile other;
  other.Set(2, u"someone-else").Set(12, u"changed");
  app_->OnUserProfilePushed(&other);
  UserAccountInfo stored;
  ASSERT_TRUE(accounts_.ReadCurrentAccount(stored));
  EXPECT_EQ(stored.accountText12, Hux::CStringW());
  EXPECT_TRUE(ui.calls().empty());

  hux_test::FakeLoginProfile same;
  same.Set(2, u"u-1").Set(12, u"changed");
  app_->OnUserProfilePushed(&same);
  ASSERT_TRUE(accounts_.ReadCurrentAccount(stored));
  EXPECT_EQ(stored.accountText12, Hux::CStringW(u"changed"));
  ASSERT_EQ(ui.calls().size(), 1u);
}

// ---- Settings load ----

TEST_F(LoginTest, InstallOptionsThatAreNotPositiveNumbersApplyNothing) {
  CQVPTDataHelper* helper = app_->GetDataHelper();
  for (const char16_t* text : {u"-1", u"abc", u"99999999999999999999999", u"0x7f", u""}) {
    helper->SetGeneralSettings(0);
    UserConfig(u"kInstallOption", text);
    app_->LoadSettings();
    EXPECT_EQ(helper->GetGeneralSettings(), 0u) << std::u16string(text).size();
  }
  UserConfig(u"kInstallOption", u"");
  UserConfig(u"kCmdParam_InstallOption", u"4");
  app_->LoadSettings();
  EXPECT_EQ(helper->GetGeneralSettings() & 0x400u, 0x400u);
}

TEST_F(LoginTest, InstallOptionEightSwitchesToSSOOnlyWithoutLoginType) {
  UserConfig(u"kInstallOption", u"8");
  accounts_.Put(EmailAccount(u"a@b.c", u""), true);
  app_->LoadSettings();
  EXPECT_FALSE(props_.Has(kKeluChat, u"com.kelu.client.lastLoginTime"));
  Hux::HostInstallKeluAccountManager(nullptr);
  hux_test::MemoryAccountStore empty;
  Hux::HostInstallKeluAccountManager(&empty);
  app_->LoadSettings();
  EXPECT_TRUE(props_.Has(kKeluChat, u"com.kelu.client.lastLoginTime"));
}

// Each install-option bit and each user-configuration value turns exactly its own setting; the general word is
// written even when nothing changed.
TEST_F(LoginTest, SettingsLoadAppliesEachInstallBitAndUserConfigKey) {
  CQVPTDataHelper* helper = app_->GetDataHelper();
  const struct {
    const char16_t* key;
    const char16_t* value;
    uint32_t before;
    uint32_t general;
    uint32_t ex;
  } cases[] = {
      {u"kInstallOption", u"1", 0, 0x2000000, 0},     {u"kInstallOption", u"2", 0, 0x80000, 0},
      {u"kInstallOption", u"4", 0, 0x400, 0},         {u"kInstallOption", u"16", 0x100, 0, 0},
      {u"kInstallOption", u"32", 0, 0x1000, 0},       {u"kInstallOption", u"64", 0, 0x10000000, 0},
      {u"kInstallOption", u"128", 0, 0, 0x1000000},   {u"min2tray", u"true", 0, 0x80, 0},
      {u"min2tray", u"false", 0x80, 0, 0},            {u"noaeroonwin7", u"1", 0x8000, 0, 0},
      {u"hidenovideouser", u"1", 0, 0x400000, 0},     {u"hidenovideouser", u"0", 0x400000, 0, 0},
      {u"fullscreenwhenjoin", u"0", 0x800, 0, 0},     {u"autohidetoolbar", u"0", 0, 0, 0x10000000},
  };
  for (const auto& c : cases) {
    UserConfig(c.key, c.value);
    helper->SetGeneralSettings(c.before);
    helper->SetGeneralSettingsEx(0);
    props_.ClearCalls();
    app_->LoadSettings();
    const std::string what = Hux::ToUtf8String(c.key) + "=" + Hux::ToUtf8String(c.value);
    EXPECT_EQ(helper->GetGeneralSettings(), c.general) << what;
    EXPECT_EQ(helper->GetGeneralSettingsEx(), c.ex) << what;
    int generalWrites = 0;
    for (const auto& call : props_.calls()) generalWrites += call.key == Hux::CStringW(CQVPTDataHelper::kGeneralKey);
    EXPECT_GE(generalWrites, 1) << what;
    registry_.DeleteValue(platform::RegistryRoot::kLocalMachine, Hux::kUserConfigKey, c.key);
  }
  UserConfig(u"nofacebook", u"1");
  app_->LoadSettings();
  EXPECT_EQ(helper->GetLoginPolicy()->IsFacebookDisabled(), 1);
  EXPECT_EQ(helper->GetLoginPolicy()->IsGoogleDisabled(), 0);
}

// A machine with the partner's device keeps the messenger off whatever the account.
TEST_F(LoginTest, PartnerDeviceVetoesTheMessenger) {
  app_->AccountManager().SetMessengerJid(u"me@chat.example.com", u"x-1");
  ASSERT_EQ(app_->IsMessengerAccountReady(), 1);
  EXPECT_EQ(app_->IsMessengerEnabled(), 1);
  EXPECT_NE(app_->GetEnabledMessenger(), nullptr);
  testApp_->partnerDevice = 1;
  EXPECT_EQ(app_->IsMessengerEnabled(), 0);
  EXPECT_EQ(app_->GetEnabledMessenger(), nullptr);
  EXPECT_NE(app_->GetMessenger(), nullptr) << "the messenger itself stays";
}

TEST_F(LoginTest, UserConfigValuesAreExactAndCaseSensitive) {
  CQVPTDataHelper* helper = app_->GetDataHelper();
  LoginDomainFilter* filter = helper->GetLoginPolicy();
  UserConfig(u"nogoogle", u"TRUE");
  UserConfig(u"fullscreenwhenjoin", u"true");
  helper->SetGeneralSettings(0);
  app_->LoadSettings();
  EXPECT_EQ(filter->IsGoogleDisabled(), 0);
  EXPECT_EQ(helper->GetGeneralSettings() & 0x800u, 0u);

  UserConfig(u"nogoogle", u"true");
  UserConfig(u"fullscreenwhenjoin", u"1");
  UserConfig(u"noaeroonwin7", u"0");
  app_->LoadSettings();
  EXPECT_EQ(filter->IsGoogleDisabled(), 1);
  EXPECT_EQ(filter->IsFacebookDisabled(), 0);
  EXPECT_EQ(helper->GetGeneralSettings() & 0x800u, 0x800u);
  EXPECT_EQ(helper->GetGeneralSettings() & 0x8000u, 0x8000u);

  UserConfig(u"login_domain", u"a.com&b.com");
  UserConfig(u"disablescreenshare", u"1");
  app_->LoadSettings();
  EXPECT_EQ(filter->IsFacebookDisabled(), 1);
  EXPECT_EQ(filter->IsEmailAllowed(u"x@b.com"), 1);
  EXPECT_EQ(filter->IsEmailAllowed(u"x@c.com"), 0);
  EXPECT_EQ(app_->ConfInstanceMgr().GetScreenShareDisabled(), 1);
}

TEST_F(LoginTest, ExtendedWordIsWrittenOnlyWhenItChanges) {
  CQVPTDataHelper* helper = app_->GetDataHelper();
  auto exWrites = [this] {
    int n = 0;
    for (const auto& call : props_.calls()) n += call.key == Hux::CStringW(u"com.kelu.pt.settings.general.ex");
    return n;
  };
  helper->SetGeneralSettingsEx(0);
  props_.ClearCalls();
  app_->LoadSettings();
  EXPECT_EQ(exWrites(), 0);

  UserConfig(u"autohidetoolbar", u"0");
  app_->LoadSettings();
  EXPECT_EQ(helper->GetGeneralSettingsEx(), 0x10000000u);
  EXPECT_EQ(exWrites(), 1);
  app_->LoadSettings();
  EXPECT_EQ(exWrites(), 1);

  UserConfig(u"autohidetoolbar", u"1");
  app_->LoadSettings();
  EXPECT_EQ(helper->GetGeneralSettingsEx(), 0u);
  EXPECT_EQ(exWrites(), 2);
}

}  // namespace
