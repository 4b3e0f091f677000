/*
 * Drives CQVPTApp through its calls and result callbacks while the web service, the UI sink, the
 * account store and the app properties are in-memory doubles, and checks what leaves the app and
 * what it keeps. A typical test scripts an answer with SetAnswer, calls the app, then reads the
 * counted calls in ws_, the recorded calls in ui_ or the app's own state. Web-service operations
 * are named by two numbers, the interface and the place within it. The fixture installs the stores
 * before it builds the app and takes them away only after the app is gone. Two table tests repeat
 * that cycle by hand for each row, so no row sees what an earlier one stored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/pt_app.h"
#include "hux/addin_socket.h"
#include "hux/file.h"
#include "hux/process.h"
#include "hux/string_convert.h"
#include "kelu_data/account_store.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/os_helpers.h"
#include "maintenance/plugin_download_helper.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/local_share_service.h"
#include "messenger/mark_msg_mgr_impl.h"
#include "messenger/messenger.h"
#include "messenger/unread_data_adaptor_impl.h"
#include "messenger_files/private_sticker_mgr_imp.h"
#include "platform/testing/fake_login_profile.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/memory_address_book.h"
#include "platform/testing/memory_app_prop_data.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_data_dir.h"
#include "platform/testing/scoped_env.h"
#include "qv_webservice/conf_launch_param.h"
#include "qv_webservice/invitation_sender_record.h"
#include "qv_webservice/meeting_api.h"
#include "qvx_xmpp/session_records.h"
#include "scheduling/ab_contacts_helper.h"
#include "scheduling/notification_mgr.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/account_manager.h"
#include "sync/notification_setting_mgr_impl.h"
#include "sync/private_sticker_sync_service.h"
#include "tests/app/conf_request_double.h"
#include "tests/meetings/conf_instance_mgr_access.h"

namespace {

using Lines = std::vector<std::string>;
using WsValue = QV_webservice::Value;

// Members are destroyed in reverse order of declaration, so the app would go before the doubles it
// points to and the data directory would go last. Keep app_ at the end when adding a member.
class WsRelaysTest : public ::testing::Test {
 public:
  // The stores must be installed before the app is constructed, and the web service and UI are
  // attached right after, so a test body starts with a fully connected app. The table tests also
  // call this directly, so it has to work repeatedly on the same fixture object.
  void SetUp() override {
    Hux::HostInstallKeluAccountManager(&accounts_);
    Hux::HostInstallKeluAppPropData(&props_);
    UserAccountInfo account;
    account.loginType = kSnsEmail;
    // Later expectations rest on these three values: the login name is the key IsMyAccount gives
    // back, "u-1" decides whether a profile is the user's own, and the old picture address decides
    // whether a download is needed.
    account.loginName = u"ann@example.com";
    account.userId = u"u-1";
    account.smallAvatarURL = u"https://img/old";
    accounts_.Put(account, true);
    app_ = std::make_unique<CQVPTApp>();
    app_->SetWebServiceForTesting(&ws_);
    app_->SetUISink(&ui_);
  }
  // The app goes first because it may still use the stores while it is destroyed; the stores are
  // then removed in the reverse of their installation. gtest calls this once more after a test
  // that has already called it in a loop, which is fine because such a loop ends with a fresh
  // SetUp.
  void TearDown() override {
    app_.reset();
    Hux::HostInstallKeluAppPropData(nullptr);
    Hux::HostInstallKeluAccountManager(nullptr);
  }
  // The UI calls of one operation, or of every operation when op is empty.
  Lines UI(const std::string& op) const {
    // With an operation given, the lines hold the arguments alone; without one, each line starts
    // with the operation's name. The same expectation therefore cannot be used for both forms.
    if (!op.empty()) return ui_.ArgsOf(op);
    Lines all;
    for (const auto& call : ui_.calls()) all.push_back(call.op + " " + call.args);
    return all;
  }

  hux_test::ScopedDataDir dataDir_;
  hux_test::ManualLoop loop_;
  hux_test::MemoryAccountStore accounts_;
  hux_test::MemoryAppPropData props_;
  hux_test::FakeWebService ws_;
  hux_test::RecordingUISink ui_;
  // Rebuilt by each SetUp, so a reference or pointer taken from it does not survive a TearDown and
  // SetUp inside a table loop.
  std::unique_ptr<CQVPTApp> app_;
};

// Each result of the sink reaches its handler; a result answering a request is taken only with the id that
// request was given.
TEST_F(WsRelaysTest, EachSinkResultReachesItsHandler) {
  // One row is a request, the answer delivered to it and the check afterwards. A row without a
  // request delivers an unsolicited result, and its id is then the empty text.
  struct Case {
    const char* name;
    std::function<void(CQVPTApp&)> request;  // the request the result answers, if any
    std::function<void(CQVPTApp&, const Hux::CStringW& id)> deliver;
    std::function<void(WsRelaysTest&)> check;
  };
  // The fakes are static so that the captureless lambdas below can name them and the addresses
  // passed to the handlers stay valid. Field 2 has the stored account's user id and field 4 a
  // different picture address, which is what makes the upload row expect a download.
  static hux_test::FakeLoginProfile newAvatar;
  newAvatar.Set(2, u"u-1").Set(4, u"https://img/new");
  // Only fields 25 and 26 show up in the checks: they become the first and the last name.
  static hux_test::FakeLoginProfile names;
  names.Set(25, u"Ann").Set(26, u"Lee").Set(1, u"Ann Lee");
  // Same user and same picture address as the stored account, so this profile is accepted but
  // leaves nothing to download.
  static hux_test::FakeLoginProfile self;
  self.Set(2, u"u-1").Set(4, u"https://img/old");
  // The user id differs from the stored "u-1", so the handler has to drop the whole profile, the
  // new picture address included.
  static hux_test::FakeLoginProfile stranger;
  stranger.Set(2, u"u-2").Set(4, u"https://img/other");
  static const WideTextPair pair{u"first", u"second"};
  const Case cases[] = {
      {"53 picture upload", [](CQVPTApp& a) { a.UploadProfilePicture(u"/tmp/me.png"); },
       [](CQVPTApp& a, const Hux::CStringW& id) { a.OnUploadPictureResult(id, u"", 0, &newAvatar); },
       [](WsRelaysTest& t) {
         // An event line is the event number followed by the result code, so this is event 46 with
         // code 0.
         EXPECT_EQ(t.UI("OnPTAppEvent"), Lines{"46 0"});
         EXPECT_EQ(t.ws_.CountCalls(0, 37), 1) << "the new picture is downloaded";
         // An accepted answer also closes the request: the id is forgotten, and a second answer
         // with the same id would no longer find a pending upload.
         EXPECT_TRUE(t.app_->GetPendingPictureUploadId().IsEmpty());
       }},
      {"53 answer to another upload", [](CQVPTApp& a) { a.UploadProfilePicture(u"/tmp/me.png"); },
       [](CQVPTApp& a, const Hux::CStringW&) { a.OnUploadPictureResult(u"req-99", u"", 0, &newAvatar); },
       [](WsRelaysTest& t) {
         // The id "req-99" is not the one the upload was given, so the answer is dropped before
         // any event or download, although its code is 0 and its profile is valid.
         EXPECT_TRUE(t.UI("").empty());
         EXPECT_EQ(t.ws_.CountCalls(0, 37), 0);
       }},
      {"54 name update", [](CQVPTApp& a) { a.UpdateUserName(u"Ann", u"Lee"); },
       [](CQVPTApp& a, const Hux::CStringW& id) { a.OnProfileUpdated(id, 0, &names); },
       [](WsRelaysTest& t) {
         // One update result raises two events, and their order is part of the check because the
         // lines are compared as a sequence. The parentheses around Lines keep the comma inside
         // the braces from splitting the macro's arguments.
         EXPECT_EQ(t.UI("OnPTAppEvent"), (Lines{"47 0", "9 0"}));
         EXPECT_EQ(t.app_->AccountManager().GetFirstName(), Hux::CStringW(u"Ann"));
         EXPECT_EQ(t.app_->AccountManager().GetLastName(), Hux::CStringW(u"Lee"));
       }},
      {"54 failed name update keeps the names", [](CQVPTApp& a) { a.UpdateUserName(u"Ann", u"Lee"); },
       [](CQVPTApp& a, const Hux::CStringW& id) { a.OnProfileUpdated(id, 5, &names); },
       [](WsRelaysTest& t) {
         // The failure code 5 travels in both events, so the UI hears of a failure just as it
         // hears of a success; only the storing of the names depends on code 0.
         EXPECT_EQ(t.UI("OnPTAppEvent"), (Lines{"47 5", "9 5"}));
         EXPECT_TRUE(t.app_->AccountManager().GetFirstName().IsEmpty());
       }},
      {"54 answer to another update", [](CQVPTApp& a) { a.UpdateUserName(u"Ann", u"Lee"); },
       [](CQVPTApp& a, const Hux::CStringW&) { a.OnProfileUpdated(u"", 0, &names); },
       [](WsRelaysTest& t) {
         // An empty id must not pass for a match while a request is pending. The loop makes sure
         // that the real id is not empty, which keeps this row meaningful.
         EXPECT_TRUE(t.UI("").empty());
         EXPECT_TRUE(t.app_->AccountManager().GetFirstName().IsEmpty());
       }},
      {"55 own profile", nullptr, [](CQVPTApp& a, const Hux::CStringW&) { a.OnFetchProfileResult(0, 0, &self); },
       [](WsRelaysTest& t) {
         // A fetched profile needs no request id; it is matched by the user id inside it, and only
         // event 9 follows.
         EXPECT_EQ(t.UI("OnPTAppEvent"), Lines{"9 0"});
         EXPECT_EQ(t.ws_.CountCalls(0, 37), 0) << "same picture: nothing to download";
       }},
      {"55 profile of another user", nullptr,
       [](CQVPTApp& a, const Hux::CStringW&) { a.OnFetchProfileResult(0, 0, &stranger); },
       [](WsRelaysTest& t) {
         EXPECT_TRUE(t.UI("").empty());
         EXPECT_EQ(t.ws_.CountCalls(0, 37), 0);
       }},
      {"67 pending request", [](CQVPTApp& a) { a.CallWebServiceIface2Op24(1, 2); },
       [](CQVPTApp& a, const Hux::CStringW& id) { a.OnPendingRequestResult22(id, 5, 0); },
       [](WsRelaysTest& t) { EXPECT_EQ(t.UI("OnPendingRequestResult"), Lines{"5"}); }},
      {"67 answer to another request", [](CQVPTApp& a) { a.CallWebServiceIface2Op24(1, 2); },
       [](CQVPTApp& a, const Hux::CStringW&) { a.OnPendingRequestResult22(u"req-99", 5, 0); },
       [](WsRelaysTest& t) { EXPECT_TRUE(t.UI("").empty()); }},
      {"68 account setting", nullptr,
       [](CQVPTApp& a, const Hux::CStringW&) { a.OnAccountSettingResult(7, 0, 1, u"text58"); },
       [](WsRelaysTest& t) {
         // The second argument is the result code: with 0 the text is stored in the account, with
         // 3 in the next row it is not, while the UI is told in both.
         EXPECT_EQ(t.app_->AccountManager().GetProfileText58(), Hux::CStringW(u"text58"));
         EXPECT_EQ(t.UI("OnAccountSettingResult").size(), 1u);
       }},
      {"68 failed setting still reaches the UI", nullptr,
       [](CQVPTApp& a, const Hux::CStringW&) { a.OnAccountSettingResult(7, 3, 1, u"text58"); },
       [](WsRelaysTest& t) {
         EXPECT_TRUE(t.app_->AccountManager().GetProfileText58().IsEmpty());
         EXPECT_EQ(t.UI("OnAccountSettingResult").size(), 1u);
       }},
      {"83 server text pair", nullptr, [](CQVPTApp& a, const Hux::CStringW&) { a.OnServerTextResult(0, 0, &pair); },
       [](WsRelaysTest& t) {
         // The pair is copied into the app's cache on code 0 only; the failing row below passes
         // the same pair with code 4 and finds the cache still empty.
         EXPECT_EQ(t.app_->GetCachedTextPair().first, Hux::CStringW(u"first"));
         EXPECT_EQ(t.UI("OnServerTextResult").size(), 1u);
       }},
      {"83 failed server text keeps the pair", nullptr,
       [](CQVPTApp& a, const Hux::CStringW&) { a.OnServerTextResult(0, 4, &pair); },
       [](WsRelaysTest& t) {
         EXPECT_TRUE(t.app_->GetCachedTextPair().first.IsEmpty());
         EXPECT_EQ(t.UI("OnServerTextResult").size(), 1u);
       }},
      {"47 own messenger token", [](CQVPTApp& a) { a.RequestWebServiceOp25(); },
       [](CQVPTApp& a, const Hux::CStringW& id) { a.OnMessengerSessionResult(id, 0, u"xu-new"); },
       [](WsRelaysTest& t) {
         // The id decides where the text goes. With the id of the app's own request it becomes the
         // messenger user id, and the pending id is cleared.
         EXPECT_EQ(t.app_->AccountManager().GetXmppUserId(), Hux::CStringW(u"xu-new"));
         EXPECT_TRUE(t.app_->GetPendingMessengerTokenId().IsEmpty());
       }},
      {"47 unsolicited token is the account text", [](CQVPTApp& a) { a.RequestWebServiceOp25(); },
       [](CQVPTApp& a, const Hux::CStringW&) { a.OnMessengerSessionResult(u"req-99", 0, u"other"); },
       [](WsRelaysTest& t) {
         // With a foreign id the same callback stores its text as the account text instead, and
         // the app's own request stays open for a later answer.
         EXPECT_EQ(t.app_->AccountManager().GetAccountText(), Hux::CStringW(u"other"));
         EXPECT_TRUE(t.app_->AccountManager().GetXmppUserId().IsEmpty());
         EXPECT_FALSE(t.app_->GetPendingMessengerTokenId().IsEmpty()) << "still waiting for its own answer";
       }},
      {"57 account names", nullptr, [](CQVPTApp& a, const Hux::CStringW&) { a.OnAccountTextResult(0, u"Ann", u"Lee"); },
       [](WsRelaysTest& t) { EXPECT_EQ(t.UI("OnAccountNames").size(), 1u); }},
      {"conf sink 22 custom message", nullptr, [](CQVPTApp& a, const Hux::CStringW&) { a.OnCustomMessage(3, "ab", 2); },
       [](WsRelaysTest& t) { EXPECT_EQ(t.UI("OnCustomMessage").size(), 1u); }},
  };
  // Each row runs on a fresh app. The steps below must keep their order: rebuild, request, clear
  // the recordings, deliver, check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp once, so the loop starts by undoing it; the SetUp left by the
    // last row is undone by gtest itself.
    TearDown();
    // The store keeps names and texts that a result wrote, so it is emptied between rows.
    // Assigning to the member keeps its address, the one SetUp installs again.
    accounts_ = hux_test::MemoryAccountStore();
    SetUp();
    ws_.ClearCalls();
    Hux::CStringW id;
    // An empty std::function tests false, so the nullptr rows skip the request and deliver with an
    // empty id.
    if (c.request) {
      c.request(*app_);
      // The fake reports the id as UTF-8 while the app works with UTF-16 text. The assertion
      // matters for the mismatch rows: had the request never been sent, their answers would be
      // dropped for the wrong reason.
      id = Hux::CStringW(Hux::Utf8ToUtf16(ws_.last_request_id()).c_str());
      ASSERT_FALSE(id.IsEmpty());
    }
    // Clearing again after the request leaves only what the delivery causes, so a count of 1 for
    // the picture download cannot come from the upload call.
    ui_.Clear();
    ws_.ClearCalls();
    c.deliver(*app_, id);
    c.check(*this);
  }
}

// Every forwarder reaches its web-service operation, and answers 0 without touching anything when there is
// no web service.
TEST_F(WsRelaysTest, ForwardersReachTheirOperationAndAnswerZeroWithoutWebService) {
  // iface and place name the operation the call must reach. Several rows share one operation, for
  // instance two rows end in interface 3, place 0, because different entry points lead there.
  struct Case {
    const char* name;
    int iface, place;
    std::function<WsValue(CQVPTApp&)> call;
  };
  // Declared before the table because one row captures it by reference and passes its address; it
  // has to outlive both loops.
  const std::vector<Hux::CStringW> list;
  const Case cases[] = {
      {"IQVPTAppAPI 0", 8, 0, [](CQVPTApp& a) { return a.CallWebServiceIface8Op0(1, 2); }},
      {"IQVPTAppAPI 1", 0, 47, [](CQVPTApp& a) { return a.CallWebServiceOp47(); }},
      {"IQVPTAppAPI 2", 8, 1, [](CQVPTApp& a) { return a.CallWebServiceIface8Op1(); }},
      {"IQVPTAppAPI 76", 2, 31, [](CQVPTApp& a) { return a.CallWebServiceIface2Op31(1, 2); }},
      {"IQVPTAppAPI 77", 2, 32, [](CQVPTApp& a) { return a.CallWebServiceIface2Op32(1, 2); }},
      {"IQVPTAppAPI 78", 2, 33, [](CQVPTApp& a) { return a.CallWebServiceIface2Op33(1, 2, 3); }},
      {"IQVPTAppAPI 123", 2, 17, [](CQVPTApp& a) { return WsValue{a.UploadProfilePicture(u"/tmp/p.png")}; }},
      {"IQVPTAppAPI 124", 2, 18, [](CQVPTApp& a) { return WsValue{a.UpdateUserName(u"A", u"B")}; }},
      {"IQVPTAppAPI 137", 2, 24, [](CQVPTApp& a) { return a.CallWebServiceIface2Op24(1, 2); }},
      {"IQVPTAppAPI 139", 6, 5, [&list](CQVPTApp& a) { return a.CallWebServiceIface6Op5(1, 2, 3, 4, &list, 5); }},
      {"IQVPTAppAPI 140", 6, 5, [](CQVPTApp& a) { return a.CallWebServiceIface6Op5List(1, 2, 3, 4, 5); }},
      {"IQVPTAppAPI 146", 0, 57, [](CQVPTApp& a) { return a.CallWebServiceOp57(1, 2); }},
      {"IQVPTAppAPI 147", 0, 58, [](CQVPTApp& a) { return WsValue{a.SetCachedTextAndSync(WideTextPair{}, 1)}; }},
      {"primary 21", 3, 0, [](CQVPTApp& a) { return a.CallWebServiceIface3Op0(1, 2); }},
      {"primary 22", 3, 0, [](CQVPTApp& a) { return a.CallWebServiceIface3Op0Flag(1, 2); }},
      {"primary 23", 3, 9, [](CQVPTApp& a) { return a.CallWebServiceIface3Op9(1); }},
      {"primary 24", 3, 13, [](CQVPTApp& a) { return a.CallWebServiceIface3Op13(1, 2); }},
      {"primary 25", 3, 7, [](CQVPTApp& a) { return a.CallWebServiceIface3Op7(u"a", u"b"); }},
      {"primary 26", 2, 3, [](CQVPTApp& a) { return a.CallWebServiceIface2Op3Primary(1, 2, 3, 4); }},
      {"primary 19", 4, 3, [](CQVPTApp& a) { return a.CallWebServiceIface4Op3(1, 2, 3, 4, 5, 6); }},
      {"IQVPTAppAPI 111", 4, 6, [](CQVPTApp& a) { return a.CallWebServiceIface4Op6(1, 2, 3, 4, 5); }},
      {"IQVPTAppAPI 112", 2, 3, [](CQVPTApp& a) { return a.CallWebServiceIface2Op3(1, 2, 3, 4); }},
      {"IQVPTAppAPI 113", 2, 4, [](CQVPTApp& a) { return a.CallWebServiceIface2Op4(1, 2, 3); }},
      {"IQVPTAppAPI 114", 2, 5, [](CQVPTApp& a) { return a.CallWebServiceIface2Op5(1); }},
      {"conf sink 34", 1, 29, [](CQVPTApp& a) { return WsValue{a.ResolveMeetingString(u"123")}; }},
  };
  // The scripted answer of 1 makes a forwarded result distinguishable from the 0 that stands for a
  // missing web service. The count of exactly 1 also catches a forwarder that asks twice.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws_.ClearCalls();
    ws_.SetAnswer(c.iface, c.place, 1);
    EXPECT_NE(c.call(*app_), 0);
    EXPECT_EQ(ws_.CountCalls(c.iface, c.place), 1);
  }
  // The app loses its web service while ws_ lives on and keeps recording, so the empty call list
  // at the end proves that no forwarder still reaches it through another pointer.
  app_->SetWebServiceForTesting(nullptr);
  ws_.ClearCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows that first prepare arguments, such as the picture upload or the name update, must
    // answer 0 here too, without dereferencing the absent service.
    EXPECT_EQ(c.call(*app_), 0);
  }
  EXPECT_TRUE(ws_.calls().empty());
}

// These calls do more than pass arguments on: they refuse empty input, keep a value locally or
// fill output arguments only when there is something to fill them with.
TEST_F(WsRelaysTest, ForwardersWithARuleOfTheirOwn) {
  // An empty picture path is refused before the web service is asked.
  EXPECT_EQ(app_->UploadProfilePicture(u""), 0);
  // Interface 2, place 17 is the upload operation from the table above, so a count of 0 shows that
  // the refusal happens inside the app.
  EXPECT_EQ(ws_.CountCalls(2, 17), 0);

  // A zero flag keeps the pair and answers 1 even without web service.
  app_->SetWebServiceForTesting(nullptr);
  // The flag decides whether the web service is asked at all. With 0 the call is purely local,
  // which is why it can answer 1 while the service is detached.
  EXPECT_EQ(app_->SetCachedTextAndSync(WideTextPair{u"x", u"y"}, 0), 1);
  EXPECT_EQ(app_->GetCachedTextPair().second, Hux::CStringW(u"y"));
  // With flag 1 the missing service turns the answer into 0, yet the next line finds the new pair
  // in the cache: the pair is stored whether or not the sending works, so a 0 does not mean that
  // the old pair is still there.
  EXPECT_EQ(app_->SetCachedTextAndSync(WideTextPair{u"z", u"w"}, 1), 0);
  EXPECT_EQ(app_->GetCachedTextPair().first, Hux::CStringW(u"z"));
  app_->SetWebServiceForTesting(&ws_);

  // A meeting string the module does not know resolves to 0; an empty one never reaches it.
  EXPECT_EQ(app_->ResolveMeetingString(u""), 0);
  EXPECT_EQ(ws_.CountCalls(1, 29), 0);
  // The answer is scripted as 0 only after the empty-text check, and it comes back unchanged as
  // the result for a text that is not empty.
  ws_.SetAnswer(1, 29, 0);
  EXPECT_EQ(app_->ResolveMeetingString(u"abc"), 0);

  // An answer of 1 with an empty list leaves the outputs as they were.
  ws_.SetAnswer(4, 2, 1);
  // The outputs start with recognisable values so that an unwanted write shows up; zeros or empty
  // texts could not be told from a default.
  int i1 = 7, i2 = 8;
  Hux::CStringA t1("a"), t2("b"), t3("c");
  EXPECT_EQ(app_->QueryWebServiceEntry(0, i1, t1, i2, t2, t3), 1);
  EXPECT_EQ(i1, 7);
  EXPECT_EQ(t3, Hux::CStringA("c"));
  // Only two fields are set, and only their two outputs are checked: value1 replaces the 7 in i1,
  // and text3 replaces "c" in t3.
  QV_webservice::WebServiceEntry entry;
  entry.value1 = 3;
  entry.text3 = "third";
  ws_.SetEntries({entry});
  EXPECT_EQ(app_->QueryWebServiceEntry(0, i1, t1, i2, t2, t3), 1);
  EXPECT_EQ(i1, 3);
  EXPECT_EQ(t3, Hux::CStringA("third"));
}

// The options form one 64-bit word that InitAccountManagerValues takes as two 32-bit halves, low
// half first. Each query is checked with only its own bit set and then with every bit but its own.
TEST_F(WsRelaysTest, ProfileOptionBitsFollowTheOptionWord) {
  struct Case {
    int bit;
    std::function<int(CQVPTApp&)> query;
  } cases[] = {
      {0, [](CQVPTApp& a) { return a.IsProfileOptionBit0(); }},
      {12, [](CQVPTApp& a) { return a.IsFeatureBit12(); }},
      {20, [](CQVPTApp& a) { return a.IsProfileOptionBit20(); }},
      {31, [](CQVPTApp& a) { return a.IsProfileOptionBit31(); }},
      {56, [](CQVPTApp& a) { return a.IsProfileOptionBit56(); }},
      {57, [](CQVPTApp& a) { return a.IsProfileOptionBit57(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bit);
    // The one has to be 64 bits wide before the shift, since shifting an int by 56 is undefined.
    // For bit 57 the low half is 0 and the high half is 1 << 25, or 0x2000000.
    const uint64_t word = uint64_t{1} << c.bit;
    app_->InitAccountManagerValues(static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32), 0, 0);
    EXPECT_EQ(c.query(*app_), 1);
    // The complement sets the other 63 bits, so a query that looks at a wrong bit or at the wrong
    // half answers 1 here and fails.
    app_->InitAccountManagerValues(static_cast<uint32_t>(~word), static_cast<uint32_t>(~word >> 32), 0, 0);
    EXPECT_EQ(c.query(*app_), 0);
  }
  // This option is read from the active meeting item and not from the option word, so the words
  // set above cannot turn it on.
  EXPECT_EQ(app_->IsMeetingOptionBit36(), 0) << "no active meeting item";
}

}  // namespace

namespace {

TEST_F(WsRelaysTest, MessengerHostSlotsAnswerFromTheirSources) {
  // 18: each entry of the module's proxy query is one proxy of the URL.
  QV_webservice::WebServiceEntry entry;
  // value2 becomes the proxy's port and text1 its host name, which is converted from narrow to
  // wide text on the way.
  entry.value1 = 2;
  entry.text1 = "proxy.example";
  entry.value2 = 3128;
  entry.text2 = "u";
  entry.text3 = "p";
  // The same entry twice is enough to show that each entry yields a record of its own and that
  // equal ones are not merged.
  ws_.SetEntries({entry, entry});
  ws_.SetAnswer(4, 2, 1);
  std::vector<ns_kelu_messager::ProxyRecord> proxies;
  EXPECT_EQ(app_->CallWebServiceIface4Op2(Hux::CStringA("https://x"), proxies), 1);
  ASSERT_EQ(proxies.size(), 2u);
  EXPECT_EQ(proxies[0].host, Hux::CStringW(u"proxy.example"));
  EXPECT_EQ(proxies[0].port, 3128);
  // The two entries are still scripted, so the empty result shows that an answer of 0 stops the
  // call before it looks at them.
  ws_.SetAnswer(4, 2, 0);
  proxies.clear();
  EXPECT_EQ(app_->CallWebServiceIface4Op2(Hux::CStringA("https://x"), proxies), 0);
  EXPECT_TRUE(proxies.empty());

  // 41: the pending invitation and the client GUID go with the chat login.
  PendingInvitationRecord record;
  // The kind arrives in the login as hostValue, and text2 and text3 arrive as clientText2 and
  // clientText3; clientText1 is reserved for the client GUID.
  record.kind = 3;
  record.text2 = u"second";
  record.text3 = u"third";
  // SendInvitation leaves the record pending in the app, and FillClientInfo reads it from there,
  // so the order of the two calls matters.
  app_->SendInvitation(record);
  qvx_xmpp::LoginParam login;
  app_->FillClientInfo(login);
  EXPECT_EQ(login.hostValue, 3);
  EXPECT_EQ(login.clientText1, app_->GetClientGUIDCached());
  EXPECT_FALSE(login.clientText1.IsEmpty());
  EXPECT_EQ(login.clientText2, Hux::CStringW(u"second"));
  EXPECT_EQ(login.clientText3, Hux::CStringW(u"third"));
}

}  // namespace

namespace {

// Takes the place of real meeting launches: it notes what the conference manager was asked to
// launch and answers 1, which the join calls then return. Start requests are answered with 0 and
// not noted.
class LaunchRecorder : public IConfRequestObserver {
 public:
  int OnStartConf(const MeetingStartRequest&, int64_t, int64_t, int, int&) override { return 0; }
  int OnLaunchConf(const MeetingItem& item, const ConfLaunchOptions& options, int&) override {
    // The values are copied out at once because the item and the options are only references valid
    // during the call, while the test reads them after it has returned.
    launches.push_back({item.GetOptionWord(), item.GetMeetingNumber(), options.actionKind, options.meetingId});
    return 1;
  }
  struct Launch {
    int64_t optionWord;
    int64_t number;
    int actionKind;
    Hux::CStringW meetingId;
  };
  std::vector<Launch> launches;
};

TEST_F(WsRelaysTest, LocalShareJoinsLaunchAMeetingItemByIdOrNumber) {
  LaunchRecorder recorder;
  // The observing manager has to be in place before the first join, otherwise the launches would
  // go to the app's regular manager and nothing would be recorded.
  ASSERT_NE(RequestObservingConfMgr::InstallOn(*app_, &recorder), nullptr);
  int result = 0;
  // Zero and the empty text count as missing values and are refused before interface 1, place 0 is
  // asked to make a meeting item.
  EXPECT_EQ(app_->JoinByMeetingNumber(0, result), 0);
  EXPECT_EQ(app_->JoinByMeetingId(u"", result), 0);
  EXPECT_EQ(ws_.CountCalls(1, 0), 0) << "no meeting item for a missing number or id";

  EXPECT_EQ(app_->JoinByMeetingNumber(123456789, result), 1);
  EXPECT_EQ(app_->JoinByMeetingId(u"mid-1", result), 1);
  ASSERT_EQ(recorder.launches.size(), 2u);
  // Both joins carry 6 in the option word; the join by id adds one more bit, 0x2000000, giving
  // 0x2000006. The launches are kept in call order, so index 0 is the join by number.
  EXPECT_EQ(recorder.launches[0].optionWord, 6);
  EXPECT_EQ(recorder.launches[0].number, 123456789);
  EXPECT_EQ(recorder.launches[0].actionKind, ConfLaunchOptions::kActionLocalShareJoin);
  EXPECT_EQ(recorder.launches[1].optionWord, 0x2000006);
  EXPECT_EQ(recorder.launches[1].meetingId, Hux::CStringW(u"mid-1"));

  ws_.SetAnswer(1, 0, 0);  // the module makes no item
  EXPECT_EQ(app_->JoinByMeetingNumber(5, result), 0);
  // The count stays at 2: without an item the join answers 0 and the observer is not reached.
  EXPECT_EQ(recorder.launches.size(), 2u);
}

// The local-share service's web answers reach it: a failed room-address answer ends its request at step 23, a
// meeting-number answer is taken (1); an answer for another request, or with no service, changes nothing.
TEST_F(WsRelaysTest, LocalShareWebAnswersReachTheService) {
  // No service exists yet, so both answers have to be harmless even with the empty id that would
  // match the request made further down.
  EXPECT_EQ(app_->OnLocalShareWebResult2(u"", 5, nullptr), 0);
  app_->OnLocalShareWebResult(u"", 5, u"", u"", u"");
  localshare_service::CLocalShareService* share = localshare_service::CreateLocalShareService(app_.get());
  ASSERT_NE(share, nullptr);
  localshare_service::PresentToRoomRequest request;
  request.roomKey = u"R1";
  share->PresentToRoom(request);  // the room-address query's id stays empty with this web service
  ASSERT_EQ(ws_.CountCalls(8, 4), 1);
  // The request's id is empty here, so the text "other" is a mismatch; the step must not change
  // and the second answer must report 0.
  app_->OnLocalShareWebResult(u"other", 5, u"", u"", u"");
  EXPECT_EQ(app_->OnLocalShareWebResult2(u"other", 5, nullptr), 0);
  EXPECT_TRUE(UI("OnLocalShareStatus").empty());

  // The empty id equals the id of the pending query, so this time code 5 reaches the request and
  // ends it.
  app_->OnLocalShareWebResult(u"", 5, u"", u"", u"");
  EXPECT_EQ(UI("OnLocalShareStatus"), Lines{"23"});
  EXPECT_EQ(app_->OnLocalShareWebResult2(u"", 5, nullptr), 1);
  // The create and destroy functions manage one shared service that was given the app's pointer.
  // It has to be destroyed before TearDown frees the app, and a leftover would also be found by
  // the next test.
  localshare_service::DestroyLocalShareService();
}

// Meeting API 35 to 37 reach the local-share service as the UI calls them; without the service they answer 0
// and the empty text.
TEST_F(WsRelaysTest, MeetingApiReachesTheLocalShareService) {
  // The calls go through the interface reference, as the UI makes them, so the overrides behind
  // IPTMeetingAPI are what is tested.
  IPTMeetingAPI& api = *app_;
  localshare_service::PresentToRoomRequest request;
  request.roomKey = u"R1";
  EXPECT_EQ(api.ForwardRecordToLocalShare(&request), 0);
  EXPECT_EQ(api.LocalShareQuery(), 0);
  EXPECT_TRUE(api.GetLocalShareText().IsEmpty());
  EXPECT_EQ(ws_.CountCalls(8, 4), 0);

  localshare_service::CLocalShareService* share = localshare_service::CreateLocalShareService(app_.get());
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(api.LocalShareQuery(), 0) << "no request yet";
  // A null record is refused with 0 even though the service exists, so 0 stands both for no
  // service and for no record.
  EXPECT_EQ(api.ForwardRecordToLocalShare(nullptr), 0);
  EXPECT_EQ(api.ForwardRecordToLocalShare(&request), localshare_service::CLocalShareService::kShareOk);
  EXPECT_EQ(ws_.CountCalls(8, 4), 1) << "the room address is asked";
  // Code 0 lets the request go on, and the last argument becomes the room text read below. The id
  // is empty because the fake gave the query none.
  app_->OnLocalShareWebResult(u"", 0, u"10.0.0.7:8888", u"info 1", u"Room 5");
  // Connecting to the room's projector: the current request's step and room text.
  EXPECT_NE(api.LocalShareQuery(), 0);
  // Comparing with the service's own step avoids fixing a number here; together with the check for
  // a nonzero value it shows that the API passes the current step through.
  EXPECT_EQ(api.LocalShareQuery(), share->GetCurrentStep());
  EXPECT_EQ(Hux::ToUtf8String(api.GetLocalShareText()), "Room 5");
  localshare_service::DestroyLocalShareService();
  EXPECT_TRUE(api.GetLocalShareText().IsEmpty());
}

// Meeting API 33: a launch text the web service's checker understands and flags is run as a command line; the
// checker always goes back.
TEST_F(WsRelaysTest, LaunchTextCheckerRunsUnderstoodTextsAsACommandLine) {
  // Records the texts that would be run, without acting on them. The return value 7 differs from
  // the scripted ones and zeros, so a 7 from the API can only be this method's result passed on.
  class CommandLineApp : public CQVPTApp {
   public:
    int HandleCommandLine(const char16_t* text) override {
      ran.push_back(Hux::ToUtf8String(Hux::CStringW(text)));
      return 7;
    }
    Lines ran;
  };
  // A second app beside app_, needed for the override. It uses the same installed stores but
  // starts without a web service, which the first check relies on.
  CommandLineApp app;
  IPTMeetingAPI& api = app;
  EXPECT_EQ(api.QueryLaunchFactoryOp23(u"kchat://join?x=1"), 0) << "no web service";
  app.SetWebServiceForTesting(&ws_);
  // The first three values script the web service: whether a checker is made, whether it
  // understands the text, and whether its flag is set. The other three are the expected result,
  // the releases of the checker and the queries for the flag.
  struct Case {
    int checker, understood, flag;
    int result;
    int released;
    int flagAsked;
  };
  // Read row by row: without a checker nothing is released or asked; a text not understood skips
  // the flag but still releases; a clear flag runs nothing; only three ones run the text and give
  // 7. Only the first row expects no release, as a checker that was made must go back whatever it
  // answered.
  for (const Case& c :
       {Case{0, 1, 1, 0, 0, 0}, Case{1, 0, 1, 0, 1, 0}, Case{1, 1, 0, 0, 1, 1}, Case{1, 1, 1, 7, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.checker) + std::to_string(c.understood) + std::to_string(c.flag));
    ws_.ClearCalls();
    app.ran.clear();
    ws_.SetAnswer(1, 23, c.checker);
    ws_.SetAnswer(hux_test::kWsLaunchHelper, 1, c.understood);
    ws_.SetAnswer(hux_test::kWsLaunchHelper, 4, c.flag);
    EXPECT_EQ(api.QueryLaunchFactoryOp23(u"kchat://join?x=1"), c.result);
    EXPECT_EQ(ws_.CountCalls(1, 24), c.released);
    EXPECT_EQ(ws_.CountCalls(hux_test::kWsLaunchHelper, 4), c.flagAsked);
    EXPECT_EQ(app.ran, c.result ? Lines{"kchat://join?x=1"} : Lines{});
  }
  // The local app is detached from the fixture's web service before it goes out of scope.
  app.SetWebServiceForTesting(nullptr);
}

// Result 82 reaches the messenger, which takes it.
TEST_F(WsRelaysTest, Result82ReachesTheMessenger) { EXPECT_EQ(app_->PassSinkResult82ToMessenger(1, 2, 3), 1); }

// A client without the applications folder's entry starts a new instance of itself with the install-shortcut
// action, once per process; with the entry, or in a customised edition, nothing is started.
TEST_F(WsRelaysTest, MissingShortcutStartsTheClientWithTheInstallAction) {
  const std::string data = dataDir_.path() + "/xdg-data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::vector<std::vector<std::string>> started;
  // The hook captures a local vector by reference, so it has to be removed before the test
  // returns; a later start would write into a dead object.
  Hux::HostInstallClientStarter([&started](const std::vector<std::string>& args) {
    started.push_back(args);
    return 1;
  });
  // The once-per-process state may already be used up by another test in the same binary, so it is
  // reset first.
  ResetDesktopShortcutCheckForTesting();
  app_->InstallDesktopShortcutIfNeeded();
  app_->InstallDesktopShortcutIfNeeded();
  // Two calls give one start, although the entry still does not exist at the second call: it is
  // the per-process state that stops it.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"--action=installDesktopShortcut"}}));

  // A later process finds the entry the action saved.
  ASSERT_TRUE(Hux::CFileName::CreateDirectories(Hux::FromUtf8(data + "/applications")));
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the check looks for it.
  std::ofstream(data + "/applications/Corvel.desktop") << "[Desktop Entry]\n";
  // Resetting the state plays the part of a new process. From here only the file can prevent a
  // second start, so the unchanged count proves that the entry was found.
  ResetDesktopShortcutCheckForTesting();
  app_->InstallDesktopShortcutIfNeeded();
  EXPECT_EQ(started.size(), 1u);

  Hux::HostInstallClientStarter(nullptr);
  ::unsetenv("XDG_DATA_HOME");
  // Leaves the check unused for whichever test runs next.
  ResetDesktopShortcutCheckForTesting();
}

// Meeting settings: mode 0 goes to the running meeting, mode 1 is kept for the next meeting process, any other
// mode does nothing; the invite-window status needs a running meeting.
TEST_F(WsRelaysTest, MeetingSettingsAndInviteWindowGoToTheMeetingProcesses) {
  // The launch parameters below are made with new, so the fake is told to hand them back with
  // delete.
  ws_.SetConfLaunchParamFactory(nullptr, [](ConfLaunchParam* params) { delete params; });
  CQVXConfInstanceMgr& mgr = app_->ConfInstanceMgr();
  // Asked before any meeting is added: with no running instance the status has nobody to go to and
  // the answer is 0.
  EXPECT_EQ(app_->SendInviteWindowStatus(1, 2, 3, 4), 0);
  auto* params = new ConfLaunchParam();
  params->SetActionType(CQVXConfInstance::kActionJoin);
  // The instance takes over the raw parameters and is itself moved into the manager further down,
  // so the test must not delete either of them.
  auto running = std::make_unique<CQVXConfInstance>(params);
  LaunchResult launched;
  launched.processId = 0x7ffff000;  // a process already gone: its listener never connects
  running->CreateListener(launched);
  ConfInstanceMgrTestAccess::Add(mgr, std::move(running));
  // The same manager serves all the rows, so mode 1 comes last: the setting it keeps might
  // otherwise still be pending when a later row expects 0.
  const struct { int mode, pending; } cases[] = {{2, 0}, {0, 0}, {1, 1}};
  for (const auto& c : cases) {
    // The call answers 0 in each mode, so its result does not tell what happened; only the
    // manager's pending setting separates the modes.
    EXPECT_EQ(app_->OpenMeetingSettings(7, 1, c.mode), 0);
    EXPECT_EQ(ConfInstanceMgrTestAccess::StartSettingPending(mgr), c.pending) << "mode " << c.mode;
  }
}

TEST_F(WsRelaysTest, LocalShareVerifiesTheNumberAsDecimalTextAndReportsSteps) {
  Hux::CStringW requestId;
  // Zero is not a meeting number and is refused, so the single recorded call further down belongs
  // to the second attempt.
  EXPECT_EQ(app_->VerifyMeetingNumber(0, requestId), 0);
  EXPECT_NE(app_->VerifyMeetingNumber(123456789, requestId), 0);
  ASSERT_EQ(ws_.CallsTo(3, 7).size(), 1u);
  // The quotes in the recorded arguments are the point of the check: the number has to travel as
  // text, not as an integer.
  EXPECT_NE(ws_.CallsTo(3, 7)[0].args.find("\"123456789\""), std::string::npos);
  // The output argument receives the request's id, which the caller needs in order to recognise
  // the answer later.
  EXPECT_FALSE(requestId.IsEmpty());
  app_->NotifyStep(4);
  EXPECT_EQ(ui_.ArgsOf("OnLocalShareStatus"), Lines{"4"});
}

}  // namespace

namespace {

TEST_F(WsRelaysTest, NotificationHelperAnswersFromTheStoredAccount) {
  Hux::CStringW key;
  // The empty key is filled by the call; for an e-mail login it is the login name.
  EXPECT_EQ(app_->IsMyAccount(key), 1);
  EXPECT_EQ(key, Hux::CStringW(u"ann@example.com"));
  Hux::CStringW id(u"given");
  // The account exists but has nothing to offer, so the given text is emptied and not kept.
  // Compare this with the case without an account below, where the same text survives.
  EXPECT_EQ(app_->GetMessengerAccountId(id), 0) << "the stored account has no messenger id";
  EXPECT_TRUE(id.IsEmpty());

  UserAccountInfo none;
  none.loginType = kSnsNone;
  none.userId = u"u-9";
  // With this text in the account, GetMessengerAccountId overwrites the argument and answers 1,
  // even though the login type gives no key for IsMyAccount.
  none.accountText18 = u"acct-18";
  accounts_.Put(none, true);
  key = u"kept";
  EXPECT_EQ(app_->IsMyAccount(key), 0) << "a login type without key";
  EXPECT_EQ(app_->GetMessengerAccountId(id), 1);
  EXPECT_EQ(id, Hux::CStringW(u"acct-18"));

  // Replacing the contents while the store stays installed is how the test gets to the state
  // without an account.
  accounts_ = hux_test::MemoryAccountStore();
  id = u"given";
  EXPECT_EQ(app_->GetMessengerAccountId(id), 1) << "no account: the text stays and decides";
  EXPECT_EQ(id, Hux::CStringW(u"given"));
  // Without an account the answer depends on the caller's text alone: "given" gave 1 and the empty
  // text gives 0.
  id.Empty();
  EXPECT_EQ(app_->GetMessengerAccountId(id), 0);
  EXPECT_EQ(app_->IsMyAccount(key), 0);
}

TEST_F(WsRelaysTest, ChatTextNeedsBothValuesAndAKnownContact) {
  // Either value missing is enough for a refusal, so both halves are tried separately.
  EXPECT_EQ(app_->SendChatText(u"", u"hi"), 0);
  EXPECT_EQ(app_->SendChatText(u"bob@chat", u""), 0);
  // Filled beforehand so that the empty result has to come from the lookup failing and not from
  // the text having been empty all along.
  Hux::CStringW self(u"x");
  EXPECT_TRUE(app_->GetMessengerSelfText(self, u"bob@chat").IsEmpty()) << "not a messenger contact";
  EXPECT_EQ(app_->GetMessengerText14(), 0) << "no pending invitation";
  PendingInvitationRecord record;
  record.kind = 3;
  record.text1 = u"t1";
  app_->SendInvitation(record);
  // The answer follows the pending invitation: it was 0 before SendInvitation and becomes 1
  // afterwards, with no web-service answer in between.
  EXPECT_EQ(app_->GetMessengerText14(), 1);
  // The first text is deliberately recognisable: the UI must get the event, but this argument must
  // not appear among what it gets.
  app_->OnNotificationUIEvent(u"not passed", u"callee@chat", 42, 1);
  ASSERT_EQ(ui_.ArgsOf("OnNotificationEvent").size(), 1u);
  EXPECT_EQ(ui_.ArgsOf("OnNotificationEvent")[0].find("not passed"), std::string::npos);
}

}  // namespace

namespace {

// The phone-number results of the address-book helper's requests and the newer-version notice: what the
// helper keeps, what the notification channel takes as its account text and what the UI hears.
// A version answer goes to the plug-in updater whose request it answers (new version, address, notes, request
// id, flag); one that no updater asked for reaches the UI.
TEST_F(WsRelaysTest, VersionAnswersReachTheUpdaterThatAskedForThem) {
  // The two plug-in helpers hold a web-service pointer of their own, so the one given to the app
  // in SetUp is not enough for them.
  app_->OutlookPluginHelper()->SetWebService(&ws_);
  app_->LyncPluginHelper()->SetWebService(&ws_);
  app_->OutlookPluginHelper()->CheckForUpdate();
  app_->LyncPluginHelper()->CheckForUpdate();
  // The ids have to be there and differ, otherwise the crossed answers below would not prove that
  // each updater checks its own.
  const Hux::CStringW outlook = app_->OutlookPluginHelper()->PendingRequestId();
  const Hux::CStringW lync = app_->LyncPluginHelper()->PendingRequestId();
  ASSERT_FALSE(outlook.IsEmpty() || lync.IsEmpty());
  ASSERT_NE(outlook, lync);
  // The Outlook updater is offered the other updater's id first and refuses it. Its own answer is
  // then still accepted, so a refused answer does not use up the pending request.
  EXPECT_EQ(app_->OutlookPluginOnVersionInfo(u"9.0.0", u"https://dl/o.msi", u"n", lync, 1), 0);
  EXPECT_EQ(app_->OutlookPluginOnVersionInfo(u"9.0.0", u"https://dl/o.msi", u"n", outlook, 1), 1);
  EXPECT_EQ(app_->LyncPluginOnVersionInfo(u"9.0.0", u"https://dl/l.msi", u"n", outlook, 1), 0);
  EXPECT_EQ(app_->LyncPluginOnVersionInfo(u"9.0.0", u"https://dl/l.msi", u"n", lync, 1), 1);
  // An id that neither updater asked for gives 0 from both, which leaves the answer free for the
  // UI.
  EXPECT_EQ(app_->OutlookPluginOnVersionInfo(u"9.0.0", u"", u"", u"other", 0), 0);
  EXPECT_EQ(app_->LyncPluginOnVersionInfo(u"9.0.0", u"", u"", u"other", 0), 0);
}

TEST_F(WsRelaysTest, PhoneResultsAndVersionNoticesReachHelperChannelAndUI) {
  // registered and channel are checked apart because a phone result can change both the
  // address-book store and the notification channel, and they have to agree in these rows.
  struct Case {
    const char* name;
    std::function<void(CQVPTApp&)> before;  // the request state the result meets
    std::function<void(CQVPTApp&)> deliver;
    Lines ui;
    const char16_t* registered;  // the store's registered number afterwards
    const char16_t* channel;     // the notification channel's account text afterwards
  };
  // Three entries, of which the middle one has no first text. The handler should pass on two,
  // which the expected line shows as "ptr 2" followed by the two texts.
  const std::vector<TenStringRecord> matched = [] {
    std::vector<TenStringRecord> list(3);
    list[0].texts[0] = u"ann@chat";
    list[2].texts[0] = u"bob@chat";
    return list;
  }();
  // A match result is only taken while a number is pending; this sets one directly, without a
  // request.
  auto pending = [](CQVPTApp& a) { a.GetABContactsHelper()->SetPhoneNumberInfo(u"+1555", u"+1", 1); };
  // A registration request keeps its number (the stand-in does not send it).
  auto requested = [this](CQVPTApp& a) {
    // The helper has its own web-service pointer. It is set before the registration, whose number
    // "+1666" the unregister rows then expect to find again, or not, depending on the code.
    a.GetABContactsHelper()->SetWebService(&ws_);
    a.GetABContactsHelper()->RegisterPhoneNumber(u"+1666", u"+1", u"x");
  };
  // In the expected lines the first number tells the kind of result (0 registered, 1 verified, 2
  // unregistered, 3 matched) and the second is the result code. The state 5 row shows that code 0
  // alone does not store the number: the UI hears of it, but store and channel stay empty.
  const Case cases[] = {
      {"43 registered",
       nullptr,
       [](CQVPTApp& a) { a.OnRegisterPhoneResult(u"r", 0, 0, u"+1", u"+1555"); },
       {"OnPhoneResult 0 0 ptr 0 \"+1\" \"+1555\""},
       u"+1555",
       u"+1555"},
      {"43 result 0 in state 5 keeps nothing",
       nullptr,
       [](CQVPTApp& a) { a.OnRegisterPhoneResult(u"r", 0, 5, u"+1", u"+1555"); },
       {"OnPhoneResult 0 0 ptr 5 \"+1\" \"+1555\""},
       u"",
       u""},
      {"43 failed",
       nullptr,
       [](CQVPTApp& a) { a.OnRegisterPhoneResult(u"r", 7, 0, u"+1", u"+1555"); },
       {"OnPhoneResult 0 7 ptr 0 \"+1\" \"+1555\""},
       u"",
       u""},
      {"44 verified",
       nullptr,
       [](CQVPTApp& a) { a.OnVerifyPhoneCodeResult(u"r", 3); },
       {"OnPhoneResult 1 3 null"},
       u"",
       u""},
      {"45 unregistered keeps the requested number again",
       requested,
       [](CQVPTApp& a) { a.OnUnregisterPhoneResult(u"r", 0); },
       {"OnPhoneResult 2 0 null"},
       u"+1666",
       u"+1666"},
      {"45 failed",
       requested,
       [](CQVPTApp& a) { a.OnUnregisterPhoneResult(u"r", 4); },
       {"OnPhoneResult 2 4 null"},
       u"",
       u""},
      {"46 matched entries without a first text are left out",
       pending,
       [&matched](CQVPTApp& a) { a.OnMatchPhoneContactsResult(u"r", 0, &matched); },
       {"OnPhoneResult 3 0 ptr 2 \"ann@chat\" \"bob@chat\""},
       u"",
       u""},
      {"46 no pending number: nothing",
       nullptr,
       [&matched](CQVPTApp& a) { a.OnMatchPhoneContactsResult(u"r", 0, &matched); },
       {},
       u"",
       u""},
      {"46 no list",
       pending,
       [](CQVPTApp& a) { a.OnMatchPhoneContactsResult(u"r", 1104, nullptr); },
       {"OnPhoneResult 3 1104 ptr 0"},
       u"",
       u""},
      {"41 newer version",
       nullptr,
       [](CQVPTApp& a) { a.OnNewerVersionNotice(u"r", 1, u"999.0.0", 7); },
       {"OnNewerVersion \"999.0.0\" 7"},
       u"",
       u""},
      {"41 without the flag",
       nullptr,
       [](CQVPTApp& a) { a.OnNewerVersionNotice(u"r", 0, u"999.0.0", 7); },
       {},
       u"",
       u""},
      {"41 older version", nullptr, [](CQVPTApp& a) { a.OnNewerVersionNotice(u"r", 1, u"0.0.1", 7); }, {}, u"", u""},
  };
  // As in the sink table, each row gets a new app and an empty account store, because a registered
  // number would otherwise carry over into the next row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    accounts_ = hux_test::MemoryAccountStore();
    SetUp();
    hux_test::MemoryAddressBook book;
    book.own.Empty();
    Hux::HostInstallKeluAddressBookBuddyData(&book);
    // The notification manager is initialised after the address book is installed and before the
    // result arrives, since the row reads the account text of its channel at the end.
    app_->NotificationMgr()->Init(app_.get(), app_.get());
    if (c.before) c.before(*app_);
    // Whatever the preparation told the UI is dropped, so the collected lines come from the
    // delivery alone.
    ui_.Clear();
    c.deliver(*app_);
    Lines ui;
    for (const auto& call : ui_.calls()) {
      // Other UI calls may accompany a result and are ignored here; an expected empty list only
      // means that neither of these two operations was called.
      if (call.op == "OnPhoneResult" || call.op == "OnNewerVersion") ui.push_back(call.op + " " + call.args);
    }
    EXPECT_EQ(ui, c.ui);
    EXPECT_EQ(book.registered, Hux::CStringW(c.registered));
    EXPECT_EQ(app_->NotificationMgr()->GetIMChannel()->phoneNumber(), Hux::CStringW(c.channel));
    // The address book lives only for this row, so the installed pointer must be withdrawn before
    // the object goes out of scope.
    Hux::HostInstallKeluAddressBookBuddyData(nullptr);
  }
}

}  // namespace

namespace {

// The Google calendar's answers reach the meeting manager; an expired grant first signs in to Google again.
TEST_F(WsRelaysTest, GoogleCalendarAnswersReachTheMeetingManager) {
  // The base reference makes the calls arrive through the sink interface, the way the web service
  // delivers them.
  QV_webservice::IKeluGoogleAPISink& sink = *app_;
  // A nonzero starting state makes a new sign-in visible: it stays 5 after code 0 and falls to 0
  // after code 5018.
  app_->SetLoginState(5);
  sink.OnGoogleCalendarResult(nullptr, 0, 0);
  EXPECT_EQ(app_->GetLoginState(), 5);
  sink.OnGoogleCalendarResult(nullptr, 5018, 0);
  EXPECT_EQ(app_->GetLoginState(), 0) << "the Google sign-in ran again (no stored grant: signed out)";

  ui_.Clear();
  // The second argument 1 marks the failure. The UI is not shown that 1 but the code 5017, in
  // event 11, with no list attached.
  sink.OnGoogleCalendarEvents(nullptr, 1, 0, u"");
  EXPECT_EQ(UI("OnMeetingHelperEvent"), Lines{"11 5017 null"}) << "a failed calendar list is reported";
}

// The calendar's event replies (answers 5 to 7) reach the meeting manager's create, update and delete handlers with
// their code and reply; the first argument is dropped.
TEST_F(WsRelaysTest, GoogleCalendarEventRepliesReachTheirHandlers) {
  // Loaded into the account before the calendar list arrives, so that the meeting manager finds a
  // signed-in profile when the event replies come in.
  hux_test::FakeLoginProfile profile;
  profile.Set(34, u"Room A").Set(54, u"room-1");
  int avatarChanged = 0;
  app_->AccountManager().UpdateFromLoginProfile(&profile, {}, {}, avatarChanged);
  QV_webservice::IKeluGoogleAPISink& sink = *app_;
  // The list is passed as an integer holding its address, so the vector has to stay alive and
  // unmoved during the call.
  std::vector<QV_webservice::CalendarListEntry> calendars = {{u"me", u"own-1", u"owner", 1}};
  // Code 0 with a list comes first: the event replies below are delivered to a meeting manager
  // that already knows the user's calendar.
  sink.OnGoogleCalendarEvents(nullptr, 0, reinterpret_cast<intptr_t>(&calendars), u"");

  QV_webservice::CalendarEventReply reply = {u"ev-1", u"Retro", u"https://k/j/123456789", u"d1", u"d2"};
  const intptr_t r = reinterpret_cast<intptr_t>(&reply);
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string event;
  };
  // An expected line is event number, code and whether an object came along. A failed update gives
  // "13 9 null" although a reply was passed in, so the reply is ignored on failure; a delete takes
  // no reply, and its event still carries an object, even with code 3.
  const Case cases[] = {
      {"5 created", [&] { sink.OnGoogleCalendarOp5(nullptr, 0, r); }, "12 0 ptr"},
      {"5 failed", [&] { sink.OnGoogleCalendarOp5(nullptr, 7, 0); }, "12 7 null"},
      {"6 updated", [&] { sink.OnGoogleCalendarOp6(nullptr, 0, r); }, "13 0 ptr"},
      {"6 failed", [&] { sink.OnGoogleCalendarOp6(nullptr, 9, r); }, "13 9 null"},
      {"7 deleted", [&] { sink.OnGoogleCalendarOp7(nullptr, 3); }, "14 3 ptr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.Clear();
    c.call();
    EXPECT_EQ(UI("OnMeetingHelperEvent"), Lines{c.event});
  }
}

// The sticker list's, the marked-unread list's and every notification setting's sync join the syncs the
// messenger's timer drives (registering the same service again is refused, so it holds exactly these).
TEST_F(WsRelaysTest, WiringRegistersTheUsersSyncServicesWithTheMessenger) {
  // The services are fetched before the wiring so that the same pointers can be registered again
  // at the end, which is how the test proves that exactly these were added.
  ns_kelu_messager::CKeluMessenger& messenger = app_->Messenger();
  ns_kelu_syncer::SyncableService* sticker = app_->GetStickerMgr()->GetSyncService();
  ns_kelu_syncer::SyncableService* unread = messenger.GetUnreadAdaptorImpl()->GetMarkMsgMgr()->GetSyncService();
  std::vector<ns_kelu_syncer::PSSyncableService*> settings;
  app_->GetNotificationSettingMgr()->GetProcessors(settings);
  ASSERT_NE(sticker, nullptr);
  ASSERT_NE(unread, nullptr);
  // An empty list would let the loop at the end pass without checking anything.
  ASSERT_FALSE(settings.empty());
  // The messenger may have handlers already, so the growth is measured and not the total. With 4
  // before and 3 settings the final size is 4 + 2 + 3 = 9.
  const size_t before = messenger.HandlerRegistrySize();
  app_->WireStickerMgr();
  EXPECT_EQ(messenger.HandlerRegistrySize(), before + 1);
  app_->WireMessengerRequestService();
  EXPECT_EQ(messenger.HandlerRegistrySize(), before + 2);
  app_->WireNotificationSettingMgr();
  EXPECT_EQ(messenger.HandlerRegistrySize(), before + 2 + settings.size());
  // An answer of 0 means refused as already registered; a service that the wiring had missed would
  // be accepted here and would also raise the final size.
  EXPECT_EQ(messenger.RegisterSyncService(sticker), 0);
  EXPECT_EQ(messenger.RegisterSyncService(unread), 0);
  for (ns_kelu_syncer::PSSyncableService* service : settings) EXPECT_EQ(messenger.RegisterSyncService(service), 0);
  EXPECT_EQ(messenger.HandlerRegistrySize(), before + 2 + settings.size());
}

}  // namespace

namespace {

// A meeting process's e-mail invitation leaves with the signed-in user as its sender; nothing without web
// service.
TEST_F(WsRelaysTest, InvitationSenderIsTheSignedInUser) {
  WebInvitationSenderRecord record;
  app_->FillInvitationSender(record);
  // The sender is the user id of the account stored in SetUp, not its login name.
  EXPECT_EQ(record.senderText, Hux::CStringW(u"u-1"));
  EXPECT_EQ(ws_.CountCalls(8, 2), 1);

  app_->SetWebServiceForTesting(nullptr);
  WebInvitationSenderRecord untouched;
  app_->FillInvitationSender(untouched);
  EXPECT_TRUE(untouched.senderText.IsEmpty());
  // The calls were not cleared in between, so the count staying at 1 means that the second attempt
  // added none.
  EXPECT_EQ(ws_.CountCalls(8, 2), 1);
}

// The meeting manager's reply to the Outlook add-in goes over the add-in bridge to every add-in host.
TEST_F(WsRelaysTest, AMeetingReplyReachesTheAddinHosts) {
  // The socket path depends on the runtime directory, so the variable is pointed at a private one
  // before the path is computed. The directory is declared first and so outlives the variable's
  // override.
  hux_test::ScopedDataDir runtime;
  hux_test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  // The mutex, the condition and the frames are declared before the server, whose callback uses
  // them, so they are still alive while it shuts down.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> frames;
  Hux::AddinSocketServer addinHost;
  ASSERT_EQ(addinHost.Start(Hux::AddinHostSocketPath(7),
                            [&](uint32_t code, std::string text) {
                              // The callback may run on a thread other than the test's, so the
                              // frames are touched only under the lock, here and in the wait
                              // below.
                              std::lock_guard<std::mutex> lock(mutex);
                              frames.push_back(std::to_string(code) + " " + text);
                              arrived.notify_all();
                            }),
            1);
  // The request waits in the app properties, from where the meeting manager reads it, so it must
  // be written before processing starts.
  props_.WriteText(CKLPTMeetingMgr::kScheduleRequestKey, u"5", CKLPTMeetingMgr::kSection, 0);
  EXPECT_EQ(app_->GetMeetingMgr()->ProcessScheduleRequest(), 1);
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate also covers a frame that arrived before the wait began, which a bare wait would
  // miss. If nothing arrives, the wait ends after ten seconds and the comparison below reports the
  // empty list.
  arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !frames.empty(); });
  // The callback joins code and text with a blank, so this is one frame with code 5 and the text
  // "1; version". The lock is still held while the frames are read.
  EXPECT_EQ(frames, std::vector<std::string>{"5 1; version"});
}

}  // namespace
