#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/pt_app.h"
#include "kelu_data/account_store.h"
#include "maintenance/auto_updata_mgr.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/memory_account_store.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/testing/scoped_host_doubles.h"
#include "signin/account_manager.h"

namespace {

using Lines = std::vector<std::string>;

class UpdateCallbacksTest : public testing::Test {
 protected:
  void SetUp() override { app_.SetUISink(&ui_); }
  Lines TakeUI() {
    Lines lines = ui_.Lines();
    ui_.Clear();
    return lines;
  }
  // One progress report: {changed flag, UI lines}.
  std::pair<int, Lines> Progress(double total, double done) {
    int changed = 0;
    app_.OnUpdateDownloadProgress(total, done, changed);
    return {changed, TakeUI()};
  }

  hux_test::ScopedHostDoubles doubles_;
  hux_test::RecordingUISink ui_;
  CQVPTApp app_;
};

TEST_F(UpdateCallbacksTest, EventsReachTheUI) {
  app_.OnUpdateEvent25(u"5.2", 4, u"/tmp/p", u"notes");
  app_.OnUpdateEvent30();
  app_.OnUpdateEvent28();
  app_.OnUpdateEvent26(17);
  app_.LogAutoUpdateEvent(1, u"5.1", u"text");
  EXPECT_EQ(TakeUI(), (Lines{"OnPTAppEvent 25 4", "OnPTAppEvent 30 0", "OnPTAppEvent 28 0", "OnPTAppEvent 26 17"}));
  app_.SetUISink(nullptr);
  app_.OnUpdateEvent30();
  EXPECT_TRUE(TakeUI().empty());
}

TEST_F(UpdateCallbacksTest, DownloadPercentageIsCappedAndSentOnChange) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // The last percentage is module-wide: start from a known one.
  Progress(100.0, 50.0);
  struct Case {
    double total, done;
    int changed;
    Lines ui;
  };
  const std::vector<Case> cases = {
      {100.0, 50.0, 0, {}},                       // same as the last one
      {100.0, 0.0001, 0, {}},                     // too little done: nothing, last kept
      {100.0, 50.0, 0, {}},                       // so this still equals the last one
      {0.0, 10.0, 1, {"OnPTAppEvent 27 0"}},      // no total: 0, no division
      {0.0, 10.0, 0, {}},                         // sent once
      {1000.0, 10.0, 0, {}},                      // 0.95 truncates to 0
      {1000.0, 20.0, 1, {"OnPTAppEvent 27 1"}},   // 1.9 truncates to 1
      {100.0, 100.0, 1, {"OnPTAppEvent 27 95"}},  // done: 95 at most
      {100.0, 250.0, 0, {}},                      // more than announced: still 95
      {0.001, 1.0, 1, {"OnPTAppEvent 27 0"}},     // total at the threshold counts as none
      {1.0, kInf, 1, {"OnPTAppEvent 27 95"}},     // overflow stays capped
      {kNaN, 5.0, 1, {"OnPTAppEvent 27 0"}},      // unusable total
      {100.0, kNaN, 0, {}},                       // unusable done: nothing
  };
  for (const Case& c : cases) {
    auto [changed, lines] = Progress(c.total, c.done);
    EXPECT_EQ(changed, c.changed) << c.total << " " << c.done;
    EXPECT_EQ(lines, c.ui) << c.total << " " << c.done;
  }
  // Without a UI sink nothing is sent and the last value stays.
  app_.SetUISink(nullptr);
  EXPECT_EQ(Progress(100.0, 10.0).first, 0);
  app_.SetUISink(&ui_);
  EXPECT_EQ(Progress(1.0, kNaN).first, 0);
  auto [changed, lines] = Progress(100.0, 10.0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(lines, (Lines{"OnPTAppEvent 27 9"}));
}

TEST_F(UpdateCallbacksTest, Questions) {
  EXPECT_EQ(app_.IsMeetingBusyForUpdate(), 0);
  EXPECT_EQ(app_.HasUsableAccountForUpdate(), app_.HasUsableAccount());
}

TEST_F(UpdateCallbacksTest, UpdateInfoIsTheManagersOwnRecord) {
  const AutoUpdateInfo* info = app_.GetAutoUpdateInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(app_.GetAutoUpdateInfo(), info) << "the same record, not a copy";
  EXPECT_EQ(info->state, CQVXAutoUpdataMgr::kStateIdle);
  EXPECT_TRUE(info->newVersion.IsEmpty());
  EXPECT_TRUE(info->packagePath.IsEmpty());

  // An announcement fills it; one without release notes changes nothing.
  CQVXAutoUpdataMgr mgr;
  EXPECT_EQ(mgr.OnUpdateAvailable(u"5.3", u"", u"c", u"d", u"e", 0), 0);
  EXPECT_TRUE(mgr.GetUpdateInfo().newVersion.IsEmpty());
  EXPECT_EQ(mgr.OnUpdateAvailable(u"5.2", u"notes", u"c", u"d", u"e", 0), 1);
  EXPECT_EQ(mgr.GetUpdateInfo().newVersion, Hux::CStringW(u"5.2"));
  EXPECT_EQ(mgr.GetNewVersion(), mgr.GetUpdateInfo().newVersion);
  int ready = -1;
  mgr.IsPackageReady(ready);
  EXPECT_EQ(ready, 0);
}

// The monitor logger is switched off: whatever it is given, signed in or not, nothing reaches the UI, the
// web service, the property store or the account store, and nothing breaks without a signed-in user.
TEST_F(UpdateCallbacksTest, MonitorLoggerRecordsNothing) {
  hux_test::MemoryAccountStore accounts;
  Hux::HostInstallKeluAccountManager(&accounts);
  hux_test::FakeWebService ws;
  app_.SetWebServiceForTesting(&ws);
  ASSERT_EQ(app_.GetTracker(), static_cast<IPTMonitorLogger*>(&app_));
  IPTMonitorLogger& logger = *app_.GetTracker();

  doubles_.propData.ClearCalls();
  auto everySlot = [&](const Hux::CStringW& text) {
    logger.LogMonitorEvent0(text, text);
    logger.LogMonitorEvent1(text, text);
    logger.LogMonitorEvent2(text, text);
    logger.LogMonitorEvent3(text, text, -1);
    logger.LogMonitorEvent4(text, text);
    logger.LogMonitorEvent5(text, text);
    logger.LogMonitorEvent6(text, text);
    logger.LogMonitorEvent7(text, text);
    logger.LogMonitorEvent8(text, text);
    logger.LogMonitorEvent9(text, text);
    logger.LogMonitorEvent10(text, text);
    logger.LogMonitorEvent11(text, text);
    logger.LogMonitorEvent12(text, text);
    logger.LogMonitorEvent13(text, text, text);
    logger.TrackStep(u"DP_PresentToRoom", text, text, u"20");
    logger.MonitorStub15();
    logger.MonitorStub16();
    logger.MonitorStub17();
    app_.LogMonitorRecord(u"pageerror", -2147483647 - 1);
    app_.LogAutoUpdateEvent(6, u"5.1", text);
    app_.LogP2PEvent(1, text, text);
  };

  auto onlyReads = [&] {
    for (const auto& call : doubles_.propData.calls()) EXPECT_EQ(call.operation.rfind("Read", 0), 0u) << call.operation;
  };
  everySlot(Hux::CStringW());
  onlyReads();
  UserAccountInfo account;
  account.loginType = 100;
  account.loginName = u"ann@example.com";
  account.userId = u"u-1";
  accounts.Put(account, true);
  app_.AccountManager().SetMessengerJid(u"ann@chat.example.com", u"x-1");
  doubles_.propData.ClearCalls();
  everySlot(Hux::CStringW(u"a;b=c\r\n%s%n\x01"));

  EXPECT_TRUE(TakeUI().empty());
  EXPECT_TRUE(ws.calls().empty());
  onlyReads();
  UserAccountInfo stored;
  ASSERT_TRUE(accounts.ReadCurrentAccount(stored));
  EXPECT_EQ(stored.loginName, account.loginName);
  std::vector<UserAccountInfo> listed;
  accounts.ListAccounts(100, listed);
  EXPECT_EQ(listed.size(), 1u);
  app_.SetWebServiceForTesting(nullptr);
  Hux::HostInstallKeluAccountManager(nullptr);
}

}  // namespace
