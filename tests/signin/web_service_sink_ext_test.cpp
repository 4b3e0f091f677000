/*
 * Feeds CQVPTWebServiceSinkExt login results and a few other callbacks, then compares the calls
 * that reach the recording application and the UI, including their order. Feed runs one round: it
 * sets the login type, hands over the result and takes both logs, so a check sees just its own
 * round. Tests that need partner answers put a local FakeWebService into app and clear the pointer
 * before they end, because app outlives that local.
 */
#include "signin/web_service_sink_ext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/fake_login_profile.h"
#include "platform/testing/fake_web_service.h"
#include "tests/signin/sink_test_app.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kDeviceIdFalse = "SendKeyValueToMeeting \"com.kelu.client.corvel.deviceid\" \"false\"";
const char* const kAsyncTrue = "SendKeyValueToMeeting \"com.kelu.client.corvel.AsyncServerFeatureDisable\" \"true\"";

class PartnerSinkTest : public testing::Test, public sink_test::SinkFixture {
 protected:
  // Answers {application calls, UI calls}. The login type has to be in place before OnLoginResult,
  // since the handling depends on it.
  std::pair<Lines, Lines> Feed(int code, bool withProfile, int loginType) {
    app->loginType = loginType;
    LoginResult result;
    result.resultCode = code;
    result.profile = withProfile ? &profile_ : nullptr;
    sink_.OnLoginResult(&result);
    return {TakeLog(), TakeUI()};
  }

  hux_test::FakeLoginProfile profile_;
  CQVPTWebServiceSinkExt sink_;
};

TEST_F(PartnerSinkTest, SuccessTellsThePartnerHelperAndTheMeetingProcess) {
  hux_test::FakeWebService ws;
  app->webService = &ws;
  auto [calls, uiLines] = Feed(0, true, 96);
  // The partner calls come before the stock success handling, and the queued tasks run last.
  EXPECT_EQ(calls, (Lines{"GenerateContactID", kDeviceIdFalse, "SetPartnerSignedIn 1", "OnLoginProfile 0",
                          "OnLoginSuccess ptr", "RefreshMeetingWebImages", kAsyncTrue, "RunQueuedTasksA"}));
  EXPECT_EQ(uiLines, (Lines{"OnPTAppEvent 7 0", "OnPTAppEvent 12 0", "OnPTAppEvent 0 0"}));
  EXPECT_EQ(ws.CountCalls(hux_test::kWsPartner, 8), 0);
  app->webService = nullptr;
}

TEST_F(PartnerSinkTest, CodeZeroWithoutProfileIsNoSuccess) {
  hux_test::FakeWebService ws;
  // With answer 0 the partner query yields no error text to pass on, so no SetPartnerLastResult
  // line is expected although the query is made once.
  ws.SetAnswer(hux_test::kWsPartner, 8, 0);
  app->webService = &ws;
  auto [calls, uiLines] = Feed(0, false, 100);
  EXPECT_EQ(calls, (Lines{"SetPartnerSignedIn 0", "EnterLoginStateAfterFailure", kAsyncTrue, "RunQueuedTasksA"}));
  EXPECT_EQ(uiLines, (Lines{"OnPTAppEvent 35 0", "OnPTAppEvent 0 0"}));
  EXPECT_EQ(ws.CountCalls(hux_test::kWsPartner, 8), 1);
  app->webService = nullptr;
}

TEST_F(PartnerSinkTest, FailedPartnerLoginEndsWithoutEventZero) {
  // Types 95 and 96 get event 8 with parameter 3 and no closing event 0. After code 1001 the
  // queued tasks run first, whereas after code 0 they run last.
  for (int type : {95, 96}) {
    auto [calls, uiLines] = Feed(1001, false, type);
    EXPECT_EQ(calls, (Lines{"RunQueuedTasksA", "GenerateContactID", kDeviceIdFalse, "SetPartnerSignedIn 0",
                            "EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr " + std::to_string(type)}));
    EXPECT_EQ(uiLines, (Lines{"OnPTAppEvent 8 3"}));
  }
  // Other login types take the stock handling after the queue ran.
  auto [calls, uiLines] = Feed(1001, false, 100);
  EXPECT_EQ(calls, (Lines{"RunQueuedTasksA", "GenerateContactID", kDeviceIdFalse, "SetPartnerSignedIn 0",
                          "EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr 100"}));
  EXPECT_EQ(uiLines, (Lines{"OnPTAppEvent 8 2", "OnPTAppEvent 0 1001"}));
}

TEST_F(PartnerSinkTest, PartnerErrorTextBecomesTheHelpersLastResult) {
  hux_test::FakeWebService ws;
  app->webService = &ws;
  struct Case {
    const char16_t* text;
    int answer;
    Lines expected;
  };
  // A last result is set only if the query answers 1 and its text is not empty. Text that is no
  // number still counts and becomes 0.
  const std::vector<Case> cases = {
      {u"4003003", 1, {"SetPartnerLastResult 4003003 \"\""}},
      {u"", 1, {}},
      {u"4003003", 0, {}},
      {u"not a number", 1, {"SetPartnerLastResult 0 \"\""}},
  };
  for (const Case& c : cases) {
    ws.SetAnswer(hux_test::kWsPartner, 8, c.answer);
    ws.SetAnswerText(hux_test::kWsPartner, 8, c.text);
    auto [calls, uiLines] = Feed(2001, false, 100);
    Lines partner;
    for (const auto& line : calls) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // that leaves out the other calls of the round.
      if (line.rfind("SetPartnerLastResult", 0) == 0) partner.push_back(line);
    }
    EXPECT_EQ(partner, c.expected);
  }
  app->webService = nullptr;
}

TEST_F(PartnerSinkTest, SSODomainListGoesToTheUserService) {
  QV_webservice::WebList list;
  // The log writes a non-null pointer as ptr, so the check does not depend on the address.
  sink_.OnSSODomainListResult(u"r", 0, &list);
  EXPECT_EQ(TakeLog(), (Lines{"PassSSODomainListToUserService \"r\" 0 ptr"}));
  // Every other slot keeps the stock routing.
  sink_.OnNewerVersionNotice(u"r", 1, u"9.1", 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(TakeLog(), (Lines{"OnNewerVersionNotice \"r\" 1 \"9.1\" 4"}));
}

TEST_F(PartnerSinkTest, NothingWithoutUISink) {
  // Without a UI sink the application calls are dropped too, not just the UI events.
  app->SetUISink(nullptr);
  EXPECT_EQ(Feed(1001, false, 95), (std::pair<Lines, Lines>{}));
}

TEST(PartnerSinkStockAppTest, StockApplicationGetsNothing) {
  // Locals are destroyed in reverse order, so the doubles and the UI recorder outlive the
  // application that uses them.
  hux_test::ScopedHostDoubles doubles;
  hux_test::RecordingUISink ui;
  CQVPTApp app;
  app.SetUISink(&ui);
  CQVPTWebServiceSinkExt sink;
  LoginResult result;
  result.resultCode = 1001;
  sink.OnLoginResult(&result);
  sink.OnSSODomainListResult(u"r", 0, nullptr);
  EXPECT_TRUE(ui.calls().empty());
}

}  // namespace
