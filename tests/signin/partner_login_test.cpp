// Partner sign-in through the module as it runs: the partner's account server is the web-service stand-in,
// completed request by request; the device serial comes from the stand-in device library.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/pt_app.h"
#include "app/pt_app_vaz.h"
#include "crypto/openssl_crypto_service.h"
#include "hux/command_line.h"
#include "hux/main_db.h"
#include "hux/mb_message.h"
#include "hux/mb_messages.h"
#include "hux/mq_registry.h"
#include "hux/number.h"
#include "hux/secret_store.h"
#include "hux/time.h"
#include "kelu_data/account_store.h"
#include "meetings/conf_instance.h"
#include "messenger/messenger.h"
#include "messenger_store/vaz_feature_hook.h"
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
#include "signin/partner_request.h"
#include "signin/partner_settings.h"
#include "tests/app/module_test_harness.h"
#include "tests/meetings/ipc_test_peer.h"
#include "tests/signin/partner_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// These fragments tell the partner requests apart by their URL; Pending and Reply look for them
// there.
constexpr char kPubToken[] = "client_credentials";
constexpr char kSerialToken[] = "grant_type=password";
constexpr char kRefreshToken[] = "grant_type=refresh_token";
constexpr char kDeviceLogout[] = "device/logout";
constexpr char kPubTokenReply[] = R"({"access_token":"pub-tok-1","expires_in":3600})";
constexpr char kDeviceTokenReply[] =
    R"({"access_token":"dev-access-1","refresh_token":"dev-refresh-1","expires_in":3600})";

std::string Text(const Hux::CStringW& t) { return Hux::ToUtf8String(t); }

// Runs the module against a web service that answers only when told to. A test starts a sign-in,
// which puts one request out. Reply answers it and runs the loop, and by the time it returns the
// next request is pending or the sign-in has ended. State, Events and the stored settings then
// show the outcome.
class PartnerLoginTest : public testing::Test, protected ModuleTestHarness {
 protected:
  void SetUp() override {
    // The crypto service goes in before any sign-in, because the device password cannot be made
    // without it; WithoutDevicePasswordTheLoginStopsSilently takes it away again.
    ws_.SetCryptoService(&crypto_);
    app_ = dynamic_cast<CQVPTAppVaz*>(StartModule(ui_));
    ASSERT_NE(app_, nullptr);
    ASSERT_NE(ws_.sink(), nullptr);

    // The service sign-in with the partner token answers through the sink on the loop.
    profile_.Set(2, u"uid-9").Set(3, u"room@example.com").Set(17, int64_t{96}).Set(30, u"room@chat.example.com");
    // Call 7 is the service sign-in with the partner's token. The answer refers to result_ itself,
    // so a test chooses the outcome by changing result_ before the call is made.
    ws_.OnCall(hux_test::kWsPartner, 7, [this](const hux_test::WsCall&) {
      ws_.Sink([this](QV_webservice::IQVWebServiceSink* sink) { sink->OnLoginResult(&result_); });
    });
    result_.resultCode = 0;
    result_.profile = &profile_;
    // Drops what starting the module produced, so that the tests count only their own events and
    // calls.
    ui_.Clear();
    ws_.ClearCalls();
  }

  // The module stops here, while ui_ and crypto_ still exist; the fixture's members are destroyed
  // only after TearDown.
  void TearDown() override { StopModule(); }

  // Gives the first pending partner request whose URL holds the fragment, or null. Requests of
  // another type are passed over by the dynamic_cast. The web service keeps the request, so the
  // pointer is for use before it is completed.
  QV_webservice::VAZBaseRequest* Pending(const std::string& fragment) {
    for (const std::string& id : ws_.PendingRequestIds()) {
      auto* r = dynamic_cast<QV_webservice::VAZBaseRequest*>(ws_.PendingRequest(id));
      if (r && Text(r->url).find(fragment) != std::string::npos) return r;
    }
    return nullptr;
  }

  // Answers the pending partner request whose URL holds `fragment`, and lets the loop deliver it.
  bool Reply(const std::string& fragment, int status, const std::string& body) {
    QV_webservice::VAZBaseRequest* r = Pending(fragment);
    if (!r) return false;
    // The id is copied out first, so that nothing below depends on the request object once it is
    // being completed.
    const std::string id = Text(r->requestId);
    ws_.Complete(id, [status, body](QV_webservice::BaseRequest* b) {
      auto* v = static_cast<QV_webservice::VAZBaseRequest*>(b);
      // The transfer itself succeeds in every reply; a failure shows in the HTTP status and the
      // body.
      v->resultCode = 0;
      v->httpStatus = status;
      v->replyBody = Hux::CStringA(body.c_str());
    });
    // Runs everything the reply sets off, including the next request of the chain, so callers can
    // look for that one at once.
    loop_.RunUntilIdle();
    return true;
  }

  // In these tests 0 means no sign-in, 1 one under way and 3 signed in.
  int State() { return app_->GetPartnerLoginHelper().GetState(); }
  // Returns the events as "id param" and clears the sink, so each call covers the time since the
  // one before it.
  Lines Events() {
    Lines events = ui_.ArgsOf("OnPTAppEvent");
    ui_.Clear();
    return events;
  }
  // The value as it lies in the store, still sealed if it is a token; Opened reads the same key
  // through the partner settings, which unseal it.
  Hux::CStringW Stored(const char16_t* key) { return doubles_.propData.Get(kPartnerSection, key); }
  Hux::CStringW Opened(const char16_t* key) {
    Hux::CStringW value;
    ReadPartnerSetting(key, value);
    return value;
  }
  // Dates the token ageSeconds back from now. A negative age puts the date in the future, as after
  // a clock that was set back.
  void StoreToken(const char16_t* key, const char16_t* timeKey, const char16_t* token, int64_t ageSeconds) {
    WritePartnerSetting(key, token);
    WritePartnerSetting(timeKey, Hux::Int64ToStringW(Hux::Time::Now().ToTimeT() - ageSeconds));
  }
  // Gives the token a lifetime of 3600 seconds, so an age of 3599 leaves it one second.
  void StorePublicToken(int64_t ageSeconds) {
    StoreToken(kPartnerPubToken, kPartnerPubTokenTime, u"pub-stored", ageSeconds);
    WritePartnerSetting(kPartnerPubTokenExpiresIn, u"3600");
  }
  int32_t LastCode() {
    PartnerResult r;
    app_->GetPartnerLoginResult(r);
    return r.code;
  }

  OpenSslCryptoService crypto_;
  hux_test::RecordingUISink ui_;
  CQVPTAppVaz* app_ = nullptr;
  hux_test::FakeLoginProfile profile_;
  // Shared with the answer to call 7; a test that wants a refused sign-in sets another code and a
  // null profile here.
  LoginResult result_;
  // Gives every test a machine with a serial number. Tests for a machine without one declare a
  // second object with no serial, which holds for its own scope.
  partner_test::ScopedDeviceSerial serial_;
};

// Follows one device sign-in from the public token to the contact id request, then signs out and
// in again to show what the remembered serial number changes.
TEST_F(PartnerLoginTest, DeviceLoginSignsInToTheServiceWithThePartnerToken) {
  EXPECT_EQ(State(), 0);
  // The first field picks the kind of sign-in: 0 for the device, 1 for a user with a code, 2 for
  // automatic sign-in.
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(app_->IsPartnerLoginActive(), 1);

  // The public token is asked with the client's Basic credentials.
  QV_webservice::VAZBaseRequest* pub = Pending(kPubToken);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(pub->typeCode, QV_webservice::kRequestPartnerAccount);
  EXPECT_EQ(pub->methodFlag, 1);
  ASSERT_EQ(pub->headers.size(), 3u);
  // rfind with position 0 is a test for the prefix.
  EXPECT_EQ(Text(pub->headers[0]).rfind("Authorization: Basic ", 0), 0u);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));

  // No serial was used before, so no device logout: the device asks its token with serial and password,
  // both in the body, under the public token.
  QV_webservice::VAZBaseRequest* device = Pending(kSerialToken);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(Pending(kDeviceLogout), nullptr);
  EXPECT_EQ(Text(device->headers[0]), "Authorization: Bearer pub-tok-1");
  const std::string body = device->requestBody.str();
  EXPECT_NE(body.find("\"username\":\"CVSTUB-0001-A7F3\""), std::string::npos) << body;
  const size_t pw = body.find("\"password\":\"");
  ASSERT_NE(pw, std::string::npos);
  // 12 is the length of the searched key text with its quotes and colon. A password shorter than
  // 64 characters would bring the closing quote into this piece and fail the hex check below.
  const std::string password = body.substr(pw + 12, 64);
  EXPECT_EQ(password.find_first_not_of("0123456789abcdef"), std::string::npos) << password;
  EXPECT_EQ(Text(device->url).find(password), std::string::npos) << "no password in the URL";
  ASSERT_TRUE(Reply(kSerialToken, 200, kDeviceTokenReply));

  // The service sign-in took the device's access token with login type 96 and succeeded.
  ASSERT_EQ(ws_.CountCalls(hux_test::kWsPartner, 7), 1);
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(app_->IsPartnerLoginActive(), 0);
  Hux::CStringW access;
  EXPECT_EQ(app_->GetPartnerAccessToken(access), 1);
  EXPECT_EQ(access, u"dev-access-1");
  EXPECT_EQ(app_->GetLoginType(), 96);
  EXPECT_EQ(Events(), (Lines{"7 0", "12 0", "0 0"}));
  // After the sign-in the contact id is asked.
  EXPECT_NE(Pending("third-party-account"), nullptr);

  // Tokens are kept sealed; they open to what the server sent.
  for (const char16_t* key : {kPartnerPubToken, kPartnerDeviceRefreshToken}) {
    EXPECT_TRUE(Hux::SecretStore::IsSealedText(Stored(key))) << Text(key);
    EXPECT_EQ(Text(Stored(key)).find("tok"), std::string::npos);
  }
  EXPECT_EQ(Opened(kPartnerDeviceRefreshToken), u"dev-refresh-1");
  EXPECT_EQ(Opened(kPartnerPubToken), u"pub-tok-1");
  EXPECT_EQ(Stored(kPartnerSerialNumber), u"CVSTUB-0001-A7F3");

  // The next device login first signs the old serial out on the server, whatever that answers.
  app_->Logout(0, 96);
  EXPECT_EQ(State(), 0);
  const Lines signedOut = Events();
  ASSERT_FALSE(signedOut.empty());
  EXPECT_EQ(signedOut[0], "37 96") << "the UI hears the stored login type first";
  EXPECT_TRUE(Opened(kPartnerDeviceRefreshToken).IsEmpty()) << "sign-out drops the partner tokens";
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  // The tokens are gone after the sign-out but the serial number is still stored, so this time the
  // public token leads to a device logout instead of straight to the token request.
  QV_webservice::VAZBaseRequest* logout = Pending(kDeviceLogout);
  ASSERT_NE(logout, nullptr);
  EXPECT_NE(Text(logout->url).find("serialNo=CVSTUB-0001-A7F3"), std::string::npos);
  ASSERT_TRUE(Reply(kDeviceLogout, 500, "down"));
  EXPECT_NE(Pending(kSerialToken), nullptr);
}

// A meeting process that announces its start hears the partner's values from the running module.
TEST_F(PartnerLoginTest, StartingMeetingHearsThePartnerValues) {
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  ASSERT_TRUE(Reply(kSerialToken, 200, kDeviceTokenReply));
  // Answered before the meeting starts, because the contact id is one of the values the meeting is
  // told.
  ASSERT_TRUE(Reply("third-party-account", 200, R"({"contactId":"c-42"})"));
  ASSERT_EQ(State(), 3);

  CQVXConfInstance instance(nullptr);
  LaunchResult launched;
  // The test process plays the meeting process itself, so its own id is the one the listener is
  // created for.
  launched.processId = static_cast<uint32_t>(::getpid());
  instance.CreateListener(launched);
  ipc_test::TestPeer peer;
  ASSERT_TRUE(peer.Connect());
  ASSERT_TRUE(instance.GetListener()->GetChannelThread()->WaitConnected(3000));

  instance.OnConfStart(1, u"", u"");
  Lines values;
  // Collects up to three key-value messages and moves `from` past each one found. If none arrives,
  // WaitFor gives a negative index and the loop ends, so the comparison below reports the short
  // list instead of hanging.
  for (size_t from = 0; values.size() < 3;) {
    const int at = peer.WaitFor(CQVMBMessage_UpdateKeyValueInfo::kMsgNumber, from);
    if (at < 0) break;
    CQVMBMessage_UpdateKeyValueInfo kv;
    ASSERT_TRUE(kv.ParseMsg(peer.At(static_cast<size_t>(at))));
    values.push_back(Text(kv.Get_Key()) + "=" + Text(kv.Get_Value()));
    from = static_cast<size_t>(at) + 1;
  }
  instance.Close();
  // No gateway address is set, so the asynchronous server features are off.
  EXPECT_EQ(values, (Lines{"com.kelu.client.corvel.contactid=c-42", "com.kelu.client.corvel.deviceid=true",
                           "com.kelu.client.corvel.AsyncServerFeatureDisable=true"}));
}

// A room device gets the restricted chat policy whatever its account says.
TEST_F(PartnerLoginTest, RoomDeviceGetsTheRestrictedChatPolicy) {
  EXPECT_EQ(app_->Messenger().GetAccountPolicyLevel(), 2);
  // From here the machine has no serial number. The policy changes at once from 2 to 1, so the
  // level is worked out at each call and not remembered from the first.
  partner_test::ScopedDeviceSerial none(nullptr, false);
  EXPECT_EQ(app_->Messenger().GetAccountPolicyLevel(), 1);
}

// The policy hook is handed the application object itself, not one of the interfaces it implements: those lie
// elsewhere in the object, and the partner code reads the value as the application.
TEST_F(PartnerLoginTest, PolicyHookIsHandedTheApplicationObjectItself) {
  std::vector<intptr_t> handed;
  SetVazHookObserver([&handed](int hookId, int argCount, const intptr_t* args) {
    // Argument 1 of hook 27 is the application pointer; argument 0 is where the hook writes its
    // answer.
    if (hookId == 27 && argCount == 2) handed.push_back(args[1]);
  });
  app_->Messenger().GetAccountPolicyLevel();
  // The observer refers to the local vector, so it is taken out before the vector goes away.
  SetVazHookObserver(nullptr);

  CQVPTApp* app = GetPTApp();
  ASSERT_NE(app, nullptr);
  ASSERT_NE(static_cast<void*>(static_cast<ns_kelu_messager::IKeluMessagerUtil*>(app)), static_cast<void*>(app))
      << "the application's messenger interface lies at the application's own address: the check tells nothing";
  EXPECT_EQ(handed, std::vector<intptr_t>{reinterpret_cast<intptr_t>(app)});
}

struct FailureRow {
  const char* name;
  bool storedRefresh;  // a usable device refresh token is stored, so the refresh grant is asked
  // A silent sign-in is one the user did not ask for; its failure reaches the UI only with a known
  // partner code.
  int silent;
  // URL fragment, then HTTP status and body, in the order the requests go out. Each one has to be
  // pending when its turn comes.
  std::vector<std::pair<std::string, std::pair<int, std::string>>> replies;
  int serviceCode;  // -1: the service sign-in is not reached
  Lines events;
  int32_t lastCode;
  bool refreshKept;
  bool publicKept;
};

// The rows pin down three rules. A refusal that carries a partner code drops both the refresh
// token and the public token, and one without a code keeps what was stored. The UI hears "8 2"
// when the partner's server ends the sign-in and "8 3" when the service does. A silent sign-in
// keeps quiet about failures without a code and about unknown codes such as 5000123, though that
// code still drops the tokens.
TEST_F(PartnerLoginTest, DeviceLoginFailures) {
  const std::vector<FailureRow> rows = {
      {"refresh refused with a partner code",
       true,
       0,
       {{kPubToken, {200, kPubTokenReply}}, {kRefreshToken, {401, R"({"code":4011000,"message":"expired"})"}}},
       -1,
       {"8 2"},
       4011000,
       false,
       false},
      {"refresh failed without a code",
       true,
       0,
       {{kPubToken, {200, kPubTokenReply}}, {kRefreshToken, {502, "<html>bad gateway</html>"}}},
       -1,
       {"8 2"},
       0,
       true,
       true},
      {"public token refused",
       true,
       0,
       {{kPubToken, {400, R"({"code":4001000})"}}},
       -1,
       {"8 2"},
       4001000,
       false,
       false},
      {"serial token refused",
       false,
       0,
       {{kPubToken, {200, kPubTokenReply}}, {kSerialToken, {403, R"({"code":4003003,"message":"unknown device"})"}}},
       -1,
       {"8 2"},
       4003003,
       false,
       false},
      {"token reply without refresh token",
       false,
       0,
       {{kPubToken, {200, kPubTokenReply}}, {kSerialToken, {200, R"({"access_token":"a","expires_in":5})"}}},
       -1,
       {"8 2"},
       0,
       false,
       true},
      {"service sign-in refused",
       false,
       0,
       {{kPubToken, {200, kPubTokenReply}}, {kSerialToken, {200, kDeviceTokenReply}}},
       1001,
       {"8 3"},
       0,
       true,
       true},
      {"silent login, failure without a code",
       true,
       1,
       {{kPubToken, {200, kPubTokenReply}}, {kRefreshToken, {500, "x"}}},
       -1,
       {},
       0,
       true,
       true},
      {"silent login, unknown partner code",
       true,
       1,
       {{kPubToken, {200, kPubTokenReply}}, {kRefreshToken, {403, R"({"code":5000123})"}}},
       -1,
       {},
       5000123,
       false,
       false},
      {"silent login, known partner code",
       true,
       1,
       {{kPubToken, {200, kPubTokenReply}}, {kRefreshToken, {403, R"({"code":4003000})"}}},
       -1,
       {"8 2"},
       4003000,
       false,
       false},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts signed out and without tokens from the row before.
    app_->Logout(0, 96);
    // With a serial number stored, a device logout would go out before the token request and the
    // scripted replies would not fit.
    WritePartnerSetting(kPartnerSerialNumber, u"");
    // The device signed in before: its account is the stored one.
    UserAccountInfo device;
    device.loginType = 96;
    device.loginName = u"room@example.com";
    device.userId = u"uid-9";
    accounts_.Put(device, true);
    Events();
    if (row.storedRefresh) StoreToken(kPartnerDeviceRefreshToken, kPartnerDeviceRefreshTokenTime, u"dev-old", 60);
    // -1 marks a row that ends before the service is asked, so its result is left at success and
    // plays no part.
    result_.resultCode = row.serviceCode < 0 ? 0 : row.serviceCode;
    result_.profile = row.serviceCode > 0 ? nullptr : &profile_;
    CWebRequestHelper4CorVel& helper = app_->GetPartnerLoginHelper();
    // The helper is driven directly so that the silent flag can be passed, and needs its web
    // service and application before it starts.
    helper.SetContext(app_->GetWebService(), app_);
    ASSERT_EQ(helper.StartDeviceLogin(row.silent), 1);
    for (const auto& [fragment, reply] : row.replies) ASSERT_TRUE(Reply(fragment, reply.first, reply.second));
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(Events(), row.events);
    // The 0 in the second row, right after one that ended with 4011000, shows that a code does not
    // linger into the next sign-in.
    EXPECT_EQ(LastCode(), row.lastCode);
    EXPECT_EQ(!Opened(kPartnerDeviceRefreshToken).IsEmpty(), row.refreshKept);
    EXPECT_EQ(!Opened(kPartnerPubToken).IsEmpty(), row.publicKept);
    // Nothing is left waiting for the server.
    EXPECT_EQ(Pending("/api/pauth/"), nullptr);
  }
}

TEST_F(PartnerLoginTest, WithoutDevicePasswordTheLoginStopsSilently) {
  // Taken away after the module has started. The public token does not depend on it, so the
  // sign-in gets that far and stops where the device password is needed.
  ws_.SetCryptoService(nullptr);
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  EXPECT_EQ(Pending(kSerialToken), nullptr);
  // The state stays at 1 with no request out, which is why the second sign-in below is turned
  // down.
  EXPECT_EQ(State(), 1);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(app_->LoginPartnerAccount({0, u""}), 0) << "no second sign-in while one is under way";
}

TEST_F(PartnerLoginTest, MachineWithoutSerialNumber) {
  partner_test::ScopedDeviceSerial none(nullptr, false);
  EXPECT_EQ(app_->HasDeviceSerialNumber(), 0);
  // A device login is refused at once and reported at the next idle tick.
  EXPECT_EQ(app_->LoginPartnerAccount({0, u""}), 0);
  EXPECT_TRUE(Events().empty());
  // The refused call returns 0 without an event; the UI hears of it from this tick, so it is not
  // called back from within its own call.
  app_->OnIdle();
  EXPECT_EQ(Events(), (Lines{"8 2"}));
  // This code is set on the machine itself, as no request went out.
  EXPECT_EQ(LastCode(), 4003006);
  app_->OnIdle();
  EXPECT_TRUE(Events().empty()) << "reported once";
  // Automatic sign-in needs a usable user refresh token here; without one nothing is sent.
  EXPECT_EQ(app_->LoginPartnerAccount({2, u""}), 0);
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
  EXPECT_EQ(State(), 0);
}

TEST_F(PartnerLoginTest, SerialNumberTexts) {
  struct Case {
    const char* stub;
    const char16_t* serial;
  };
  // The first text, all zeros, counts as no serial number, while the same text with one zero fewer
  // is taken as a real one. The device library's "fail" answer also reads as empty.
  const std::vector<Case> cases = {{"00000000000000000000000000000000", u""},
                                   {"0000000000000000000000000000000", u"0000000000000000000000000000000"},
                                   {"fail", u""},
                                   {"SN-42", u"SN-42"}};
  for (const Case& c : cases) {
    partner_test::ScopedDeviceSerial stub(c.stub);
    // Starts with a text, so the empty results show that the value is overwritten even when there
    // is no serial number.
    Hux::CStringW serial(u"old");
    ReadDeviceSerialNumber(serial);
    EXPECT_EQ(serial, c.serial) << c.stub;
  }
}

TEST_F(PartnerLoginTest, PublicTokenReuseBoundaries) {
  struct Case {
    int64_t age;
    bool reused;
  };
  // Usable while younger than its lifetime; a clock set back counts as usable.
  for (const Case& c : {Case{3599, true}, Case{3600, false}, Case{-600, true}}) {
    // Brings the state back to 0 for each case; the serial number is emptied next so that no
    // device logout comes between the two token requests.
    app_->Logout(0, 96);
    WritePartnerSetting(kPartnerSerialNumber, u"");
    StorePublicToken(c.age);
    ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
    // With a usable stored token the public token request is skipped and the serial number request
    // goes out at once.
    EXPECT_EQ(Pending(kPubToken) == nullptr, c.reused) << c.age;
    if (c.reused) {
      QV_webservice::VAZBaseRequest* next = Pending(kSerialToken);
      ASSERT_NE(next, nullptr);
      EXPECT_EQ(Text(next->headers[0]), "Authorization: Bearer pub-stored");
      // The server error ends this attempt, as the one in the other branch does, so the next case
      // can start a new sign-in.
      ASSERT_TRUE(Reply(kSerialToken, 500, ""));
    } else {
      ASSERT_TRUE(Reply(kPubToken, 500, ""));
    }
  }
}

TEST_F(PartnerLoginTest, RefreshTokensAreUsableBelow1800Hours) {
  constexpr int64_t kHour = 3600;
  for (int64_t hours : {1799, 1800}) {
    SCOPED_TRACE(hours);
    const bool usable = hours < 1800;
    // The device refresh token decides between the refresh grant and the serial number.
    app_->Logout(0, 96);
    WritePartnerSetting(kPartnerSerialNumber, u"");
    // One second short of the next full hour. 1799 hours becomes 6,479,999 seconds, just under the
    // limit of 1800 hours, or 6,480,000, and is still usable.
    StoreToken(kPartnerDeviceRefreshToken, kPartnerDeviceRefreshTokenTime, u"dev-old", hours * kHour + kHour - 1);
    ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
    ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
    EXPECT_EQ(Pending(kRefreshToken) != nullptr, usable);
    ASSERT_TRUE(Reply(usable ? kRefreshToken : kSerialToken, 500, ""));

    // The user refresh token decides whether a machine without serial can sign in by itself.
    partner_test::ScopedDeviceSerial none(nullptr, false);
    StoreToken(kPartnerUserRefreshToken, kPartnerUserRefreshTokenTime, u"user-old", hours * kHour + kHour - 1);
    EXPECT_EQ(app_->CanPartnerAutoLogin(), usable ? 1 : 0);
  }
}

// The code is left aside while the machine has a serial number and device login is on;
// AccountSwitchedMarkerSignsTheUserOutBeforeTheDevice switches it off to get a real user sign-in.
TEST_F(PartnerLoginTest, UserLoginOnADeviceIsADeviceLogin) {
  ASSERT_EQ(app_->LoginPartnerAccount({1, u"code-1"}), 1);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  EXPECT_NE(Pending(kSerialToken), nullptr);
  EXPECT_EQ(Pending("authorization_code"), nullptr);
}

TEST_F(PartnerLoginTest, UserLoginWithCode) {
  partner_test::ScopedDeviceSerial none(nullptr, false);
  // The ampersand and the space would break a URL query if the code were put there unescaped,
  // which makes them good probes for where it travels.
  ASSERT_EQ(app_->LoginPartnerAccount({1, u"c&de 1"}), 1);
  EXPECT_EQ(app_->LoginPartnerAccount({1, u"again"}), 0);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  QV_webservice::VAZBaseRequest* exchange = Pending("authorization_code");
  ASSERT_NE(exchange, nullptr);
  EXPECT_EQ(Text(exchange->url).find("c&de"), std::string::npos) << "the code travels in the body";
  EXPECT_NE(exchange->requestBody.str().find("\"code\":\"c&de 1\""), std::string::npos);
  ASSERT_TRUE(Reply("authorization_code", 200, R"({"access_token":"u-1","refresh_token":"u-r","expires_in":60})"));
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(Opened(kPartnerUserRefreshToken), u"u-r");
  EXPECT_TRUE(Hux::SecretStore::IsSealedText(Stored(kPartnerUserRefreshToken)));
}

TEST_F(PartnerLoginTest, UpgradeUserAndProfilePages) {
  partner_test::ScopedDeviceSerial none(nullptr, false);
  ASSERT_EQ(app_->LoginPartnerAccount({1, u"c"}), 1);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  // A plus sign in a query can be read as a space, so the token has to appear as u%2B1 in the
  // request that follows.
  ASSERT_TRUE(Reply("authorization_code", 200, R"({"access_token":"u+1","refresh_token":"r","expires_in":60})"));
  Events();

  app_->OnUpgradeAccount(u"billing");
  QV_webservice::VAZBaseRequest* code = Pending("/api/client/auth/code");
  ASSERT_NE(code, nullptr);
  EXPECT_NE(Text(code->url).find("access_token=u%2B1"), std::string::npos) << Text(code->url);
  ASSERT_TRUE(Reply("/api/client/auth/code", 200, R"({"code":"one&two"})"));
  Hux::CStringW url;
  ASSERT_EQ(app_->GetUpgradeUserURL(url), 1);
  // The code from the server is escaped too: "one&two" must not split the query.
  EXPECT_EQ(Text(url), "https://meeting.corvel.example/#/upgradeuser?code=one%26two");
  EXPECT_EQ(Events(), (Lines{"73 0"}));

  // The profile page and the contact id share one request id: only the latest reply is taken.
  app_->OnUpgradeAccount(u"profile_setting");
  // "profile_setting" asks for nothing, unlike "profile" below.
  EXPECT_EQ(Pending("/api/client/auth/code"), nullptr);
  app_->OnUpgradeAccount(u"profile");
  // Sent while the profile request is still out, so it takes over the shared request id and the
  // reply to the older request is ignored, without a URL or an event.
  app_->GenerateContactID();
  ASSERT_TRUE(Reply("/api/client/auth/code", 200, R"({"code":"p1"})"));
  EXPECT_EQ(app_->GetProfileURL(url), 0);
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(Reply("third-party-account", 404, R"({"code":4041000,"message":"none"})"));
  // An error reply leaves no contact id behind.
  EXPECT_EQ(app_->GetContactID(url), 0);
}

// A user signed in whose service sign-in then fails keeps the partner tokens unless the failure carries a known
// partner code.
TEST_F(PartnerLoginTest, FailedServiceSignInDropsUserTokensOnlyForKnownCodes) {
  partner_test::ScopedDeviceSerial none(nullptr, false);
  struct Case {
    const char16_t* errorText;  // what the web service names as the partner error of the result
    bool kept;
  };
  // Here the unknown code 5000123 keeps the tokens, whereas the same code in a reply from the
  // partner's own server drops them in DeviceLoginFailures.
  for (const Case& c : {Case{u"4011000", false}, Case{u"5000123", true}, Case{u"", true}}) {
    SCOPED_TRACE(Text(c.errorText));
    app_->Logout(0, 96);
    // Call 8 asks the web service for the partner error behind a failed result: 1 with a text, or
    // 0 when there is none.
    ws_.SetAnswer(hux_test::kWsPartner, 8, c.errorText[0] ? 1 : 0);
    ws_.SetAnswerText(hux_test::kWsPartner, 8, c.errorText);
    result_.resultCode = 1001;
    result_.profile = nullptr;
    ASSERT_EQ(app_->LoginPartnerAccount({1, u"code"}), 1);
    ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
    ASSERT_TRUE(Reply("authorization_code", 200, R"({"access_token":"u-1","refresh_token":"u-r","expires_in":60})"));
    ASSERT_EQ(ws_.CountCalls(hux_test::kWsPartner, 7), 1);
    // Resets the count, so that each case can expect exactly one service sign-in.
    ws_.ClearCalls();
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(Opened(kPartnerUserRefreshToken) == u"u-r", c.kept);
    EXPECT_EQ(Opened(kPartnerPubToken) == u"pub-tok-1", c.kept);
  }
}

// The UI hears the failed partner sign-in only after the failed login type's stored accounts are gone.
TEST_F(PartnerLoginTest, FailedPartnerSignInSyncsTheAccountsBeforeTheEvent) {
  // Notes how many accounts are stored at the moment event 8 arrives. Looking after the reply
  // would not show which came first.
  class Checking : public hux_test::RecordingUISink {
   public:
    int OnPTAppEvent(int id, intptr_t param) override {
      if (id == 8) storedAtEvent.push_back(static_cast<int>(store->accounts().size()));
      return RecordingUISink::OnPTAppEvent(id, param);
    }
    hux_test::MemoryAccountStore* store = nullptr;
    std::vector<int> storedAtEvent;
  } checking;
  checking.store = &accounts_;
  app_->SetUISink(&checking);
  UserAccountInfo device;
  device.loginType = 96;
  device.loginName = u"room@example.com";
  device.userId = u"uid-9";
  accounts_.Put(device, true);
  // Makes 96 the current login type, so the account stored above belongs to the sign-in that is
  // about to fail.
  app_->SetLoginType(96);
  ASSERT_EQ(accounts_.accounts().size(), 1u);
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  ASSERT_TRUE(Reply(kPubToken, 400, R"({"code":4001000})"));
  // One entry with the value 0: the event came once, and the account was already gone.
  EXPECT_EQ(checking.storedAtEvent, std::vector<int>{0});
  // `checking` ends with this test body but the module runs on until TearDown, so it gets the
  // fixture's sink back first.
  app_->SetUISink(&ui_);
}

// A user sign-in on a device marks the account switched; the next device sign-in signs that user out first,
// once.
TEST_F(PartnerLoginTest, AccountSwitchedMarkerSignsTheUserOutBeforeTheDevice) {
  // With device login switched off, a machine that has a serial number can take the user sign-in
  // below.
  EXPECT_EQ(app_->SetDeviceLoginDisabled(1), 1);
  ASSERT_EQ(app_->LoginPartnerAccount({1, u"code"}), 1);
  // The marker is written when the sign-in starts, before the server has answered, and it outlasts
  // the failure that follows.
  EXPECT_EQ(Opened(kPartnerAccountSwitched), u"true");
  ASSERT_TRUE(Reply(kPubToken, 500, ""));
  ASSERT_EQ(State(), 0);
  Events();

  app_->SetDeviceLoginDisabled(0);
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  const Lines events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].rfind("37 ", 0), 0u) << "signed out first";
  // Clearing the marker is what keeps the next device sign-in from signing out again.
  EXPECT_TRUE(Opened(kPartnerAccountSwitched).IsEmpty());
  ASSERT_TRUE(Reply(kPubToken, 500, ""));
  Events();
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  for (const std::string& e : Events()) EXPECT_NE(e.rfind("37 ", 0), 0u) << "no second sign-out";

  // A user sign-in on a machine without serial number marks nothing.
  ASSERT_TRUE(Reply(kPubToken, 500, ""));
  partner_test::ScopedDeviceSerial none(nullptr, false);
  ASSERT_EQ(app_->LoginPartnerAccount({1, u"code"}), 1);
  EXPECT_TRUE(Opened(kPartnerAccountSwitched).IsEmpty());
}

// A signed-in partner account renews its partner token by itself once more than 216 whole hours have passed.
TEST_F(PartnerLoginTest, SignedInDeviceRenewsItsTokenAfter216Hours) {
  // Installed before the sign-in, so that the sign-in time and the later idle ticks come from the
  // same clock.
  hux_test::ScopedFakeClock clock;
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  ASSERT_TRUE(Reply(kSerialToken, 200, kDeviceTokenReply));
  ASSERT_TRUE(Reply("third-party-account", 200, R"({"contactId":"c-42"})"));
  ASSERT_EQ(State(), 3);
  Events();
  CWebRequestHelper4CorVel& helper = app_->GetPartnerLoginHelper();
  // 216 hours and 59 minutes count as 216 whole hours, which is not yet enough. One more hour
  // makes 217 and starts the renewal.
  clock.Advance(Hux::TimeDelta::FromHours(216) + Hux::TimeDelta::FromMinutes(59));
  helper.OnIdle(clock.Now());
  EXPECT_TRUE(ws_.PendingRequestIds().empty()) << "216 whole hours are not more than 216";
  EXPECT_EQ(State(), 3);

  clock.Advance(Hux::TimeDelta::FromHours(1));
  helper.OnIdle(clock.Now());
  EXPECT_EQ(State(), 1);
  helper.OnIdle(clock.Now());
  EXPECT_EQ(ws_.PendingRequestIds().size(), 1u) << "one renewal at a time";
  // The public token lived for 3600 seconds and has long run out on the fake clock, so the renewal
  // asks for a new one before it uses the refresh token.
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  ASSERT_TRUE(Reply(kRefreshToken, 200,
                    R"({"access_token":"dev-access-2","refresh_token":"dev-refresh-2","expires_in":3600})"));
  // The service session stays: no second service sign-in, nothing for the UI.
  EXPECT_EQ(State(), 3);
  // Still the one call from the sign-in itself: a device renewal only replaces the tokens.
  EXPECT_EQ(ws_.CountCalls(hux_test::kWsPartner, 7), 1);
  EXPECT_TRUE(Events().empty());
  Hux::CStringW token;
  EXPECT_EQ(app_->GetPartnerAccessToken(token), 1);
  EXPECT_EQ(token, u"dev-access-2");
  EXPECT_EQ(Opened(kPartnerDeviceRefreshToken), u"dev-refresh-2");
  // The period starts again from the renewal.
  clock.Advance(Hux::TimeDelta::FromHours(200));
  helper.OnIdle(clock.Now());
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
  // 200 and 17 hours add up to 217 since the renewal, over the limit again.
  clock.Advance(Hux::TimeDelta::FromHours(17));
  helper.OnIdle(clock.Now());
  EXPECT_NE(Pending(kPubToken), nullptr);
}

TEST_F(PartnerLoginTest, SignedInUserRenewsItsTokenThroughTheService) {
  partner_test::ScopedDeviceSerial none(nullptr, false);
  ASSERT_EQ(app_->LoginPartnerAccount({1, u"code"}), 1);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  ASSERT_TRUE(Reply("authorization_code", 200, R"({"access_token":"u-1","refresh_token":"u-r","expires_in":60})"));
  ASSERT_EQ(State(), 3);
  // Gets the contact id request out of the way, so that the requests seen later belong to the
  // renewal.
  Reply("third-party-account", 200, "{}");
  CWebRequestHelper4CorVel& helper = app_->GetPartnerLoginHelper();
  // The later time is given to OnIdle alone while the real clock stays where it is. The public
  // token therefore still counts as fresh, and the refresh request goes out at once.
  helper.OnIdle(Hux::Time::Now() + Hux::TimeDelta::FromHours(217));
  ASSERT_NE(Pending(kRefreshToken), nullptr);
  ASSERT_TRUE(Reply(kRefreshToken, 200, R"({"access_token":"u-2","refresh_token":"u-r2","expires_in":60})"));
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(ws_.CountCalls(hux_test::kWsPartner, 7), 2) << "the user's new token signs in to the service";
  EXPECT_EQ(Opened(kPartnerUserRefreshToken), u"u-r2");

  // Without a usable user refresh token there is nothing to renew with.
  Reply("third-party-account", 200, "{}");
  WritePartnerSetting(kPartnerUserRefreshToken, u"");
  // The renewal is due by time, but with the refresh token emptied nothing is sent and the session
  // stays signed in.
  helper.OnIdle(Hux::Time::Now() + Hux::TimeDelta::FromHours(217));
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
  EXPECT_EQ(State(), 3);
}

TEST(PartnerReloginTest, NotDuringAMeetingAndOncePerSignIn) {
  const Hux::Time later = Hux::Time::Now() + Hux::TimeDelta::FromHours(218);
  CorVelWorkDeviceIDLoginFlow device;
  EXPECT_EQ(device.CheckRelogin(later, 0), 0) << "not signed in";
  device.SetSignedIn(1);
  EXPECT_EQ(device.CheckRelogin(later, 2), 0) << "in a meeting";
  // The refusal during a meeting did not use up the request: the same time is accepted once the
  // second argument is no longer 2.
  EXPECT_EQ(device.CheckRelogin(later, 1), 1);
  EXPECT_EQ(device.CheckRelogin(later, 1), 0) << "asked once";
}

class ListListener : public ISSODomainListListener {
 public:
  void OnSSODomainList(int resultCode, const std::vector<SSODomainEntry>& entries) override {
    heard.push_back(std::to_string(resultCode) + " " + std::to_string(entries.size()));
  }
  Lines heard;
};

// The partner UI reaches every partner operation through the partner API table of the running module.
TEST_F(PartnerLoginTest, PartnerApiSlotsAnswerThroughTheirOperations) {
  // The calls go through the interface, as the partner UI makes them, so each number is checked
  // against the operation behind it.
  IQVPTAppAPIExt& ext = *app_;
  Hux::CStringW text;

  // Device state: the stand-in library gives a serial number; device login can be switched off and on.
  EXPECT_EQ(ext.ExtOp27(), 1);
  EXPECT_EQ(ext.ExtOp28(), 1);
  // ExtOp39 with 1 switches device login off, and ExtOp28 tells whether it is available.
  EXPECT_EQ(ext.ExtOp39(1), 1);
  EXPECT_EQ(ext.ExtOp28(), 0);
  EXPECT_EQ(ext.ExtOp39(0), 1);
  EXPECT_EQ(ext.ExtOp28(), 1);
  EXPECT_EQ(ext.ExtOp30(), 1) << "no device refresh token yet";
  EXPECT_EQ(ext.ExtOp29(text), 0);
  EXPECT_EQ(ext.ExtOp23(), 1) << "no gateway address is set";
  EXPECT_EQ(ext.ExtOp22(u"k", u"v"), 0) << "no meeting process runs";

  // A device sign-in, then the token and the pages as the UI reads them.
  const PartnerLoginRequest device{0, u""};
  ASSERT_EQ(ext.ExtOp25(&device), 1);
  ASSERT_TRUE(Reply(kPubToken, 200, kPubTokenReply));
  ASSERT_TRUE(Reply(kSerialToken, 200, kDeviceTokenReply));
  ASSERT_TRUE(Reply("third-party-account", 200, R"({"contactId":"c-42"})"));
  EXPECT_EQ(ext.ExtOp29(text), 1);
  EXPECT_EQ(text, u"dev-access-1");
  // Turned from 1 to 0 because the sign-in stored a device refresh token.
  EXPECT_EQ(ext.ExtOp30(), 0);
  EXPECT_EQ(ext.ExtOp36(text), 1);
  EXPECT_EQ(text, u"c-42");
  // Clears the sign-in's events, so that the comparison further down sees only those of the page
  // and contact calls.
  Events();

  // Asks for the contact id again; the new reply replaces c-42, which ExtOp36 had given until
  // then.
  EXPECT_EQ(ext.ExtOp35(), 1);
  ASSERT_TRUE(Reply("third-party-account", 200, R"({"contactId":"c-43"})"));
  EXPECT_EQ(ext.ExtOp36(text), 1);
  EXPECT_EQ(text, u"c-43");
  EXPECT_EQ(ext.ExtOp38(u"c-43"), 1);
  ASSERT_TRUE(Reply("addressbooks?contactId=c-43", 200, R"({"email":"ann@example.com"})"));
  EXPECT_EQ(ext.ExtOp37(text), 1);
  EXPECT_EQ(text, u"ann@example.com");
  EXPECT_EQ(ext.ExtOp31(), 1);
  ASSERT_TRUE(Reply("/api/client/auth/code", 200, R"({"code":"up"})"));
  EXPECT_EQ(ext.ExtOp32(text), 1);
  EXPECT_EQ(Text(text), "https://meeting.corvel.example/#/upgradeuser?code=up");
  EXPECT_EQ(ext.ExtOp33(), 1);
  ASSERT_TRUE(Reply("/api/client/auth/code", 200, R"({"code":"pr"})"));
  EXPECT_EQ(ext.ExtOp34(text), 1);
  EXPECT_EQ(Text(text), "https://portal.corvel.example/portal/loginByCode?code=pr");
  // Four replies came in since the last clearing, yet three events are expected, in the order they
  // were raised.
  EXPECT_EQ(Events(), (Lines{"75 0", "73 0", "74 0"}));

  // The service sign-in with a partner record: accepted, refused, or no record at all.
  QV_webservice::PartnerLoginRecord record;
  record.loginType = 96;
  record.text = u"tok-9";
  record.values[u"k"] = u"v";
  ws_.ClearCalls();
  // Removes the answer SetUp gave to call 7, so that only the value returned by the call itself
  // counts.
  ws_.OnCall(hux_test::kWsPartner, 7, nullptr);
  EXPECT_EQ(ext.ExtOp40(&record), 0);
  ASSERT_EQ(ws_.CountCalls(hux_test::kWsPartner, 7), 1);
  EXPECT_EQ(ws_.CallsTo(hux_test::kWsPartner, 7)[0].args, R"(96, "tok-9", {"k": "v"}, "")");
  ws_.SetAnswer(hux_test::kWsPartner, 7, 0);
  // Both a refusal by the service and a null record are reported as 11, while 0 means the record
  // was accepted.
  EXPECT_EQ(ext.ExtOp40(&record), 11);
  EXPECT_EQ(ext.ExtOp40(nullptr), 11);

  // The SSO domain list: loaded from the store by slot 3, read and renewed through the service of slot 4.
  doubles_.propData.Set(u"ksection.pt.user.ssolist", u"corp.example", u"Corp");
  ListListener listener;
  ext.ExtOp3(&listener);
  IKeluUserService* users = ext.ExtOp4();
  ASSERT_EQ(users, static_cast<IKeluUserService*>(&app_->GetUserService()));
  std::vector<SSODomainEntry> entries;
  EXPECT_EQ(users->GetSSODomainList(entries), 1);
  EXPECT_EQ(entries, (std::vector<SSODomainEntry>{{u"corp.example", u"Corp"}}));
  EXPECT_EQ(users->RequestSSODomainList(), 1);
  EXPECT_EQ(ws_.CountCalls(hux_test::kWsPartner, 3), 1);

  IFeatureController* features = ext.ExtOp41();
  ASSERT_EQ(features, app_->GetFeatureController());
  EXPECT_EQ(features->IsFeatureEnabled(), 0);
}

// The settings file itself never holds a partner token or the client secret.
TEST(PartnerSecretsTest, SettingsFileHoldsNoSecretInTheClear) {
  hux_test::ScopedHostDoubles doubles;
  const std::string path = doubles.dataDir.path() + "/settings.db";
  {
    // The inner block closes the store and the database before the file is read as raw bytes.
    auto db = Hux::MainDB::OpenFile(path);
    ASSERT_NE(db, nullptr);
    auto store = kelu_data::CreateSqliteAppPropData(*db);
    Hux::HostInstallKeluAppPropData(store.get());
    WritePartnerSetting(kPartnerDeviceRefreshToken, u"SECRET-device-refresh");
    WritePartnerSetting(kPartnerUserRefreshToken, u"SECRET-user-refresh");
    WritePartnerSetting(kPartnerPubToken, u"SECRET-public-token");
    SetPartnerClientSecret(u"SECRET-client");
    // Reading the values back shows that they were really kept; otherwise finding no secret in the
    // file would mean nothing.
    EXPECT_EQ(PartnerClientSecret(), u"SECRET-client");
    Hux::CStringW back;
    ReadPartnerSetting(kPartnerUserRefreshToken, back);
    EXPECT_EQ(back, u"SECRET-user-refresh");
    // The host gets the fixture's store back before the SQLite one is destroyed at the end of the
    // block.
    Hux::HostInstallKeluAppPropData(&doubles.propData);
  }
  std::string bytes;
  // SQLite may still hold recent writes in the -wal file, so that is searched as well. If it does
  // not exist, the stream gives no bytes.
  for (const std::string& file : {path, path + "-wal"}) {
    std::ifstream in(file, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(bytes.empty());
  // The keys are stored as two-byte characters, so the pattern has zero bytes in it and needs its
  // length of 14 spelled out. Finding it shows that the search works on this file.
  EXPECT_NE(bytes.find("c\0o\0r\0v\0e\0l\0_\0", 0, 14), std::string::npos) << "the keys are there";
  // The same word once as single bytes and once as two-byte characters, 12 bytes for 6 letters, so
  // neither form can slip through.
  for (const std::string& secret : {std::string("SECRET"), std::string("S\0E\0C\0R\0E\0T\0", 12)}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos);
  }
}

// Without a secret store a token is not kept at all rather than kept in the clear.
TEST(PartnerSecretsTest, NoSecretStoreKeepsNoToken) {
  hux_test::ScopedHostDoubles doubles;
  // Replaces the secret store that the host doubles set up; a token write then fails with 0 and
  // leaves nothing under its key.
  Hux::HostInstallSecretStore(nullptr);
  EXPECT_EQ(WritePartnerSetting(kPartnerDeviceRefreshToken, u"tok"), 0);
  EXPECT_TRUE(doubles.propData.Get(kPartnerSection, kPartnerDeviceRefreshToken).IsEmpty());
  EXPECT_EQ(WritePartnerSetting(kPartnerSerialNumber, u"SN"), 1) << "plain values are written as they are";
}

}  // namespace

namespace {

// The requests' code leaves with the module: none may stay with the web service after it is gone.
TEST_F(PartnerLoginTest, UnloadTakesBackRequestsStillOut) {
  ASSERT_EQ(app_->LoginPartnerAccount({0, u""}), 1);
  // The request has to be out before the module ends, or the empty list at the end would prove
  // nothing.
  ASSERT_NE(Pending(kPubToken), nullptr);
  TermModule(client_);
  // The module has already been ended by hand, so TearDown must not be left with a pointer to it.
  client_ = nullptr;
  EXPECT_TRUE(ws_.PendingRequestIds().empty());
}

}  // namespace
