// Start-up, shut-down, the action mode and the idle tick of the application object.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_journal.h"
#include "app/pt_app.h"
#include "meetings/conf_instance_mgr.h"
#include "chat_transport/pt_data_helper.h"
#include "chat_transport/pt_xmpp_mgr.h"
#include "fake_clock.h"
#include "fake_web_service.h"
#include "fake_web_service_module.h"
#include "hux/command_line.h"
#include "hux/mb_message.h"
#include "hux/mb_messages.h"
#include "hux/mq_registry.h"
#include "hux/secret_store.h"
#include "maintenance/auto_upgrade_api.h"
#include "maintenance/auto_upgrade_sink.h"
#include "maintenance/p2p_helper.h"
#include "manual_loop.h"
#include "meetings/local_share_service.h"
#include "module/module_client.h"
#include "memory_app_prop_data.h"
#include "recording_ui_sink.h"
#include "scoped_data_dir.h"
#include "scoped_host_doubles.h"

// Starts the module on a fake clock, a manual loop and a fake web service, and checks how the
// application object starts, stops, runs single actions and does its timed work. The fixture
// attaches a journal, into which the application writes its steps, and Start delivers the
// after-init message; tests then move the loop forward and compare journal lines, UI lines and
// web-service calls. Fake time passes when a test runs the loop or moves the clock, so delays can
// be checked closely on both sides of their due time.
extern "C" Hux::IHuxMessageQueueClient* InitModule();
// Ends what InitModule made. A test that calls it itself sets client_ to null, or TearDown would
// end the module a second time.
extern "C" int TermModule(Hux::IHuxMessageQueueClient* client);

namespace {

// The host's upgrade module, registered before the start-up: it hands the test the auto-update manager's sink.
class UpgradeModule : public Hux::IHuxMessageQueueClient, public IQVAutoUpgradeAPI {
 public:
  void Op1(uintptr_t, uintptr_t, uintptr_t) override {}
  int OnMessage(const char*, uintptr_t, const Hux::HuxMQ_Msg*, uintptr_t) override { return 0; }
  const char* GetModuleId() override { return "com.kelunet.module.AutoUpgrade"; }
  void* QueryInterface(const char* classId) override {
    // The class has two bases, so the cast picks the right part of the object before the type is
    // lost in a void pointer.
    return classId && std::string(classId) == "kelunet.class.IQVAutoUpgradeAPI" ? static_cast<IQVAutoUpgradeAPI*>(this)
                                                                                : nullptr;
  }
  void Init(QVX_autoupgrade::IQVAutoUpgradeSink* s, int) override { sink = s; }
  void HandleCheckAnswer(const Hux::CStringW&, int, int) override {}
  void HandleDownloadResult(int, int) override {}
  void HandleValidationResult(const Hux::CStringW&, const Hux::CStringW&, int) override {}
  int ResumeFromWorkingDir(const Hux::CStringW&) override { return 1; }
  int IsTwoStageDownload() override { return 0; }

  QVX_autoupgrade::IQVAutoUpgradeSink* sink = nullptr;
};

class AppLifecycleTest : public testing::Test {
 protected:
  void SetUp() override {
    SetAppJournal(&journal_);
    Hux::HostInstallMessageQueueService(&registry_);
    wsModule_ = std::make_unique<hux_test::FakeWebServiceModule>(&ws_);
  }

  void TearDown() override {
    // The module ends first, while the queue service, the web service and the journal it uses are
    // still in place.
    if (client_) TermModule(client_);
    wsModule_.reset();
    Hux::HostInstallMessageQueueService(nullptr);
    Hux::CommandLine::Reset();
    SetAppJournal(nullptr);
  }

  void Start(std::vector<const char*> args = {"host"}) {
    // The action and background switches are read from here during the start-up, so the command
    // line is set before the module is made.
    Hux::CommandLine::Init(static_cast<int>(args.size()), args.data());
    client_ = InitModule();
    // Two casts, because the host's interface leads to the module client and from there to the
    // application.
    app_ = static_cast<CQVPTApp*>(static_cast<CQVPTAppModuleClient*>(client_));
    // The idle preload would spawn the real meeting process, which outlives the test retrying its connect.
    app_->ConfInstanceMgr().SetConfProgramFolder(u"/nonexistent/kchat-no-meeting-process");
    app_->SetUISink(&ui_);
    app_->UpdateUIProvider(&ui_);
    // Drops the steps from making the module, so the journal holds what the after-init message
    // sets going.
    journal_.clear();
    Send(Hux::kMBNameNotifyAfterInit, CQVMBMessage_NotifyAfterInit());
  }

  // Gives the message straight to the module client instead of through the registry, so the
  // handler has run when this returns and the client's answer comes back.
  template <typename Message>
  int Send(const char* name, const Message& message) {
    Hux::HuxMQ_Msg msg;
    message.FlattenToMsg(msg);
    return client_->OnMessage(name, 0, &msg, 0);
  }

  int Count(const std::string& step) const { return static_cast<int>(std::count(journal_.begin(), journal_.end(), step)); }

  std::vector<std::string> journal_;
  hux_test::ScopedFakeClock clock_;
  // Built on the clock above, so the order of the two members matters.
  hux_test::ManualLoop loop_{&clock_};
  Hux::CHuxMessageQueueRegistry registry_;
  hux_test::FakeWebService ws_;
  std::unique_ptr<hux_test::FakeWebServiceModule> wsModule_;
  hux_test::RecordingUISink ui_;
  Hux::IHuxMessageQueueClient* client_ = nullptr;
  CQVPTApp* app_ = nullptr;
  // Outlives the module, which keeps talking to it until it ends in TearDown.
  UpgradeModule upgrade_;
};

TEST_F(AppLifecycleTest, StartUpRunsItsStepsInOrderAndEndsWithEvent69) {
  Start();
  const std::vector<std::string> expected = {"start timer",
                                             "read action switch",
                                             "no pending action",
                                             "set invitation sink",
                                             "load data-helper settings",
                                             "load settings",
                                             "clear fake version",
                                             "mark video process exit",
                                             "set client-action domain and sink",
                                             "init sign-in helper",
                                             "get message-queue service",
                                             "connect web service",
                                             "init meeting manager",
                                             "init auto-update manager",
                                             "give plug-in updaters the web service",
                                             "init meeting-process manager",
                                             "give address-book helper the web service",
                                             "register own idle handler",
                                             "register chat idle handlers",
                                             "run launch actions",
                                             "replay client action",
                                             "init P2P helper",
                                             "init ping list",
                                             "report start mode",
                                             "start notification manager",
                                             "start messenger",
                                             "start local share and media bridge",
                                             "post started event"};
  // The whole journal is compared, so an added, missing or moved step fails the test.
  EXPECT_EQ(journal_, expected);
  // Registration with the web service, in its order.
  std::vector<int> places;
  // Calls to the other interfaces are left out, because they may lie between the registration
  // calls.
  for (const auto& call : ws_.calls())
    if (call.iface == 0) places.push_back(call.place);
  const std::vector<int> registration = {30, 12, 18, 25, 28, 35};
  ASSERT_GE(places.size(), registration.size());
  EXPECT_EQ(std::vector<int>(places.begin(), places.begin() + 6), registration);
  ASSERT_FALSE(ui_.Lines().empty());
  EXPECT_EQ(ui_.Lines().back(), "OnPTAppEvent 69 0");
  EXPECT_EQ(app_->GetWebService(), static_cast<QV_webservice::IQVWebServiceAPI*>(&ws_));
}

// The password protecting the web service's stored data comes from the per-user random secret: stable across
// runs, never empty, and not the user's public identity.
TEST_F(AppLifecycleTest, DataProtectorPasswordIsThePerUserSecret) {
  hux_test::ScopedHostDoubles hosts;
  Start();
  const Hux::CStringW first = ws_.data_protector_password();
  EXPECT_EQ(first.GetLength(), 64);
  EXPECT_NE(first, app_->GetWindowsUserSid());
  EXPECT_EQ(app_->GetDataProtectorPassword(), first);
  // The new data folder makes the store opened next hold a secret of its own.
  hux_test::ScopedDataDir otherUser;
  auto otherSecrets = Hux::SecretStore::OpenDefault();
  ASSERT_NE(otherSecrets, nullptr);
  Hux::HostInstallSecretStore(otherSecrets.get());
  EXPECT_NE(app_->GetDataProtectorPassword(), first) << "another user's secret gives another password";
  // Without a secret store the password is empty rather than some fixed text.
  Hux::HostInstallSecretStore(nullptr);
  EXPECT_TRUE(app_->GetDataProtectorPassword().IsEmpty());
  Hux::HostInstallSecretStore(hosts.secrets.get());
}

TEST_F(AppLifecycleTest, IdleHandlersAreRegisteredInTickOrder) {
  Start();
  const auto& handlers = app_->GetIdleHandlers();
  ASSERT_EQ(handlers.size(), 7u);
  // The first four places were taken during the earlier start-up steps; the application follows,
  // then the messenger and its data helper. The casts matter, since the list holds the handler
  // part of each object.
  EXPECT_EQ(handlers[4], static_cast<Hux::IQVIdleHandler*>(app_));
  EXPECT_EQ(handlers[5], static_cast<Hux::IQVIdleHandler*>(app_->GetPTXmppMgr()));
  EXPECT_EQ(handlers[6], static_cast<Hux::IQVIdleHandler*>(app_->GetDataHelper()));
}

TEST_F(AppLifecycleTest, ShutDownStopsInOrderAndForgetsTheWebService) {
  Start();
  journal_.clear();
  EXPECT_EQ(Send(Hux::kMBNameNotifyBeforeTerm, CQVMBMessage_NotifyBeforeTerm()), 0);
  // The web service is stopped early but forgotten only near the end: the steps between, such as
  // releasing the requests made to it, come while the pointer is still set. The messenger stops
  // after that, and the local share goes last.
  const std::vector<std::string> expected = {"stop timer",
                                             "no pending action",
                                             "clear meeting-manager messenger link",
                                             "clear invitation sink",
                                             "cancel link crawls",
                                             "stop web service",
                                             "stop notification manager",
                                             "save ping list",
                                             "stop P2P helper",
                                             "remove own idle handler",
                                             "stop meeting-process manager",
                                             "detach address-book helper",
                                             "remove chat idle handlers",
                                             "report stop to UI provider",
                                             "flush configuration context",
                                             "stop auto-update manager",
                                             "uninit IPC window",
                                             "uninit sign-in helper",
                                             "release web-service requests",
                                             "detach client data",
                                             "clear client-action sink",
                                             "release meeting lists",
                                             "forget web service",
                                             "stop messenger",
                                             "release avatar cache index",
                                             "destroy local share"};
  EXPECT_EQ(journal_, expected);
  EXPECT_EQ(app_->GetWebService(), nullptr);
  EXPECT_TRUE(app_->GetIdleHandlers().empty());
  EXPECT_EQ(ws_.CountCalls(0, 17), 1);
}

TEST_F(AppLifecycleTest, NoMessageQueueServiceEndsStartUpEarly) {
  Hux::HostInstallMessageQueueService(nullptr);
  Start();
  EXPECT_EQ(journal_.back(), "no message-queue service");
  // Only the settings load, which runs before the services, reaches the UI (its forced save, event 17).
  ASSERT_EQ(ui_.Lines().size(), 1u);
  // A prefix test: the event's value after 17 is left open.
  EXPECT_EQ(ui_.Lines()[0].rfind("OnPTAppEvent 17 ", 0), 0u);
  EXPECT_TRUE(app_->GetIdleHandlers().empty());
}

TEST_F(AppLifecycleTest, ActionNamesAreCaseSensitive) {
  // Differs from the real action uploadMemlog by one letter's case, and so starts the application
  // normally.
  Start({"host", "--action=uploadmemlog"});
  EXPECT_EQ(app_->HasPendingAction(), 0);
  EXPECT_EQ(Count("enter action mode"), 0);
  EXPECT_FALSE(loop_.quit_requested());
}

TEST_F(AppLifecycleTest, UpdateInstallOptionQuitsAtOnceAndShutDownOnlyLeaves) {
  Start({"host", "--action=updateInstallOption"});
  EXPECT_EQ(Count("enter action mode"), 1);
  EXPECT_TRUE(loop_.quit_requested());
  // Place 18 belongs to the normal registration, so no call there shows that the start-up stopped
  // before it.
  EXPECT_EQ(ws_.CountCalls(0, 18), 0) << "no manager is contacted";
  journal_.clear();
  Send(Hux::kMBNameNotifyBeforeTerm, CQVMBMessage_NotifyBeforeTerm());
  EXPECT_EQ(journal_, (std::vector<std::string>{"stop timer", "leave action mode"}));
}

TEST_F(AppLifecycleTest, UploadMemlogQuitsOnlyAfterTheLastUploadResult) {
  Start({"host", "--action=uploadMemlog"});
  // The one upload request; its ID in the fake is req-1, and the application waits for that
  // result.
  ASSERT_EQ(ws_.CountCalls(6, 3), 1);
  EXPECT_FALSE(loop_.quit_requested());
  app_->OnActionUploadResult(u"not-ours");
  EXPECT_FALSE(loop_.quit_requested());
  app_->OnActionUploadResult(u"req-1");
  EXPECT_TRUE(loop_.quit_requested());
}

TEST_F(AppLifecycleTest, TwoUploadsQuitAfterBothResultsInAnyOrder) {
  ws_.SetMemoryLogUploads(2);
  Start({"host", "--action=uploadMemlog"});
  // Results are matched by ID and not merely counted, so after two for req-2 the first upload is
  // still awaited.
  app_->OnActionUploadResult(u"req-2");
  app_->OnActionUploadResult(u"req-2");  // a repeated result counts once
  EXPECT_FALSE(loop_.quit_requested());
  app_->OnActionUploadResult(u"req-1");
  EXPECT_TRUE(loop_.quit_requested());
}

TEST_F(AppLifecycleTest, UploadMemlogWithNothingToUploadQuitsAtOnce) {
  // With 0 no upload is under way and no result would come to end the action, so the quit has to
  // happen in the start-up itself.
  ws_.SetAnswer(6, 3, 0);
  Start({"host", "--action=uploadMemlog"});
  EXPECT_TRUE(loop_.quit_requested());
}

TEST_F(AppLifecycleTest, StartModeFollowsStoredJoinThenBackgroundSwitch) {
  // The first number of the mode is 1 for a stored join, whatever the background switch says,
  // otherwise 3 with the switch and 0 without. A stored start changes nothing.
  const struct {
    const char16_t* action;  // null: none stored
    bool background;
    const char* mode;
  } cases[] = {
      {nullptr, false, "0 2 0"},   {nullptr, true, "3 2 0"}, {u"join", true, "1 2 0"},
      {u"join", false, "1 2 0"}, {u"start", true, "3 2 0"}, {u"start", false, "0 2 0"},
  };
  for (const auto& c : cases) {
    // A new store for each case, installed before the start, so one case's stored action cannot
    // reach the next.
    hux_test::MemoryAppPropData props;
    Hux::HostInstallKeluAppPropData(&props);
    if (c.action) props.WriteText(u"com.kelu.client.launchAction", c.action, u"KeluChat", 0);
    if (c.background) {
      Start({"host", "--background=true"});
    } else {
      Start();
    }
    auto args = ui_.ArgsOf("ReportAppState");
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), c.mode) << (c.action ? "stored action" : "none") << " " << c.background;
    // Ended inside the round because the store of this case is destroyed with it, and the next
    // round starts a new module.
    TermModule(client_);
    client_ = nullptr;
    Hux::CommandLine::Reset();
    ui_.Clear();
    Hux::HostInstallKeluAppPropData(nullptr);
  }
}

TEST_F(AppLifecycleTest, AppEventZeroPostsEvent42AndNetworkStateZeroResetsRetries) {
  Start();
  ui_.Clear();
  CQVMBMessage_NotifyAppEvent event;
  // Event 1 is ignored; 0 is the one that becomes UI event 42.
  event.Set_EventID(1);
  Send(Hux::kMBNameAppEvent, event);
  EXPECT_TRUE(ui_.Lines().empty());
  event.Set_EventID(0);
  Send(Hux::kMBNameAppEvent, event);
  EXPECT_EQ(ui_.Lines(), (std::vector<std::string>{"OnPTAppEvent 42 0"}));

  app_->ScheduleTokenRefresh(0);
  loop_.RunFor(6100);
  ASSERT_EQ(app_->GetTokenRefreshRetryCount(), 1);
  CQVMBMessage_NotifyNetworkStateChanged network;
  // State 1 leaves the counter; state 0 puts it back to 0, which also returns the next waits to
  // the short ones.
  network.Set_State(1);
  Send(Hux::kMBNameNetworkState, network);
  EXPECT_EQ(app_->GetTokenRefreshRetryCount(), 1);
  network.Set_State(0);
  Send(Hux::kMBNameNetworkState, network);
  EXPECT_EQ(app_->GetTokenRefreshRetryCount(), 0);
}

TEST_F(AppLifecycleTest, TokenRefreshFiresFromSixWholeSeconds) {
  Start();
  app_->ScheduleTokenRefresh(0);
  loop_.RunFor(5900);
  EXPECT_EQ(Count("refresh token"), 0);
  loop_.RunFor(100);  // T + 6.0 s: six whole seconds exceed five
  EXPECT_EQ(Count("refresh token"), 1);
  loop_.RunFor(10000);
  EXPECT_EQ(Count("refresh token"), 1) << "a scheduled refresh fires once";
}

// The sink's request and a meeting's expired session arm the same retry the idle tick fires.
TEST_F(AppLifecycleTest, SinkAndSessionExpiryArmTheTickedRefresh) {
  Start();
  ASSERT_NE(ws_.sink(), nullptr);
  ws_.sink()->OnTokenRefreshRequest();
  ws_.sink()->OnTokenRefreshRequest();  // an armed retry keeps its time
  // Long enough for a short wait or a minute's, so a second armed retry would show up as a second
  // refresh.
  loop_.RunFor(70000);
  EXPECT_EQ(Count("refresh token"), 1);
  app_->OnUnhandledKeyValue(u"com.kelu.ipc.conf.event", u"com.kelu.ipc.conf.event.sessionexpired");
  // Six seconds are enough, because the counter stands at 1 and the wait is a short one.
  loop_.RunFor(6000);
  EXPECT_EQ(Count("refresh token"), 2);
}

TEST_F(AppLifecycleTest, EveryFourthRetryWaitsAMinute) {
  Start();
  // Three short retries bring the counter to 3, the value that makes the next wait a minute.
  for (int i = 0; i < 3; ++i) {
    app_->ScheduleTokenRefresh(0);
    loop_.RunFor(6000);
  }
  ASSERT_EQ(app_->GetTokenRefreshRetryCount(), 3);
  app_->ScheduleTokenRefresh(0);
  // 60.9 s is 60 whole seconds and not yet due; 200 ms more makes it 61, which exceeds 60.
  loop_.RunFor(60900);
  EXPECT_EQ(Count("refresh token"), 3);
  loop_.RunFor(200);
  EXPECT_EQ(Count("refresh token"), 4);
}

// Every fourth retry (counter 3, 7, 11, ...) waits a minute, the others five seconds.
TEST_F(AppLifecycleTest, RetryWaitsFollowTheCounter) {
  Start();
  for (int counter = 0; counter < 12; ++counter) {
    const bool longWait = counter % 4 == 3;
    app_->ScheduleTokenRefresh(0);
    // Both waits are checked from either side of their due second: 5.9 and 6.1 s, or 60.9 and 61.1
    // s. With 12 rounds the long wait comes at counters 3, 7 and 11.
    loop_.RunFor(longWait ? 60900 : 5900);
    ASSERT_EQ(app_->GetTokenRefreshRetryCount(), counter) << "fired early at " << counter;
    loop_.RunFor(200);
    ASSERT_EQ(app_->GetTokenRefreshRetryCount(), counter + 1) << "not fired at " << counter;
  }
}

TEST_F(AppLifecycleTest, ClockMovedBackCountsAsDue) {
  Start();
  app_->ScheduleTokenRefresh(0);
  // The armed time now lies 30 s ahead of the clock. A negative age counts as due, otherwise the
  // refresh would come half a minute late.
  clock_.AdvanceWall(Hux::TimeDelta::FromSeconds(-30));
  loop_.RunFor(100);
  EXPECT_EQ(Count("refresh token"), 1);
}

TEST_F(AppLifecycleTest, DelayedGoogleSignInRunsOnceAfterMoreThanTwoSeconds) {
  Start();
  app_->ArmDelayedGoogleSignIn();
  // 2.9 s counts as 2 whole seconds, not more than 2; at 3.1 s the count is 3.
  loop_.RunFor(2900);
  EXPECT_EQ(Count("delayed Google sign-in"), 0);
  loop_.RunFor(200);
  EXPECT_EQ(Count("delayed Google sign-in"), 1);
  loop_.RunFor(5000);
  EXPECT_EQ(Count("delayed Google sign-in"), 1);
}

// Counts the idle passes; it never asks for one itself.
class CountingIdleHandler : public Hux::IQVIdleHandler {
 public:
  void OnIdle() override { ++passes; }
  // Reports nothing due, so adding this handler does not shorten the timer it measures.
  Hux::TimeDelta IdleDueIn(Hux::Time) override { return Hux::kIdleNothingDue; }
  int passes = 0;
};

// With no work coming in, the idle timer passes about once a second rather than every 100 ms, yet a duty
// armed between two passes runs at its own due time, not at the next second's pass.
TEST_F(AppLifecycleTest, QuietIdlePassesComeOnceASecondAndArmedDutiesRunWhenDue) {
  Start();
  CountingIdleHandler counter;
  app_->AddIdleHandle(&counter);
  loop_.RunFor(2000);  // what the start-up set going settles
  counter.passes = 0;
  loop_.RunFor(10000);
  EXPECT_GE(counter.passes, 9) << "the managers' duties are still checked each second";
  EXPECT_LE(counter.passes, 11);

  struct Duty {
    const char* journal;
    std::function<void()> arm;
    int64_t dueMs;
  };
  // The due times are the first whole second beyond each wait: 6 s for more than 5, 3 s for more
  // than 2.
  const Duty duties[] = {
      {"refresh token", [&] { app_->ScheduleTokenRefresh(0); }, 6000},
      {"delayed Google sign-in", [&] { app_->ArmDelayedGoogleSignIn(); }, 3000},
  };
  for (const Duty& duty : duties) {
    SCOPED_TRACE(duty.journal);
    // A duty served by the quiet passes alone would come a good part of a second late and miss the
    // 10 ms window below.
    loop_.RunFor(450);  // between two of the quiet passes
    duty.arm();
    loop_.RunFor(duty.dueMs - 10);
    EXPECT_EQ(Count(duty.journal), 0);
    loop_.RunFor(10);
    EXPECT_EQ(Count(duty.journal), 1);
    journal_.clear();
  }
  // The handler is a local, while the application lives until TearDown and would keep the pointer.
  app_->RemoveIdleHandle(&counter);
}

TEST_F(AppLifecycleTest, MeetingLaunchedEventsWaitForAUISinkAndComeOnce) {
  Start();
  app_->SetUISink(nullptr);
  app_->RequestMeetingLaunchedEvents();
  // Several ticks pass with no sink; the request must survive them and be answered once one is
  // set.
  loop_.RunFor(300);
  ui_.Clear();
  app_->SetUISink(&ui_);
  loop_.RunFor(300);
  EXPECT_EQ(ui_.Lines(), (std::vector<std::string>{"OnPTAppEvent 7 0", "OnPTAppEvent 12 0"}));
}

}  // namespace

namespace {

TEST_F(AppLifecycleTest, UpdateTextsComeFromTheAutoUpdateManager) {
  Start();
  ws_.ClearCalls();
  EXPECT_TRUE(app_->GetUpdateVersion().IsEmpty());
  EXPECT_TRUE(app_->GetUpdateReleaseNotes().IsEmpty());
  EXPECT_EQ(ws_.CountCalls(0, 45), 1) << "empty release notes are asked for";
  int ready = -1;
  app_->StartUpdate(ready, 0, 0);
  EXPECT_EQ(ready, 0);
}

// A ready package is started at once unless the caller asks (b nonzero) for a new version check.
TEST_F(AppLifecycleTest, StartUpdateWithAReadyPackage) {
  constexpr int kVersionCheck = 11;
  // Registered before the start, because the auto-update manager looks for the module while it is
  // initialised.
  ASSERT_TRUE(registry_.RegisterModule(&upgrade_));
  Start();
  ASSERT_NE(upgrade_.sink, nullptr);
  // Reports version 9.9.9 as downloaded, which makes a package ready for both calls below.
  ASSERT_EQ(upgrade_.sink->OnPackageDownloaded(u"9.9.9", u"notes", u"/pkg/setup", 0), 1);
  ws_.ClearCalls();
  int ready = -1;
  EXPECT_EQ(app_->StartUpdate(ready, 3, 0), 1);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(ws_.CountCalls(hux_test::kWsMaintenance, kVersionCheck), 0) << "a ready package needs no check";
  ready = -1;
  EXPECT_EQ(app_->StartUpdate(ready, 3, 1), 1);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(ws_.CountCalls(hux_test::kWsMaintenance, kVersionCheck), 1) << "b nonzero asks the manager again";
}

}  // namespace

namespace {

TEST_F(AppLifecycleTest, AppGoneWithoutBeforeTermTakesTheLocalShareServiceWithIt) {
  Start();
  // Checks that the start made the service, without which the last check would prove nothing.
  ASSERT_NE(localshare_service::CLocalShareService::GetInstance(), nullptr);
  TermModule(client_);
  client_ = nullptr;
  // A later application would otherwise reach the freed one through the service.
  EXPECT_EQ(localshare_service::CLocalShareService::GetInstance(), nullptr);
}

TEST_F(AppLifecycleTest, AppGoneWithoutBeforeTermStopsTheP2PThreadBeforeItsPingListGoes) {
  Start();
  // The start leaves the P2P thread to the loop: UI event 69 is told without it.
  EXPECT_FALSE(app_->P2PHelper().IsRunning());
  EXPECT_EQ(ui_.Lines().back(), "OnPTAppEvent 69 0");
  loop_.RunUntilIdle();
  ASSERT_TRUE(app_->P2PHelper().IsRunning());
  // The thread asks the ping list for servers every half second: it must be gone before the list is.
  bool runningAfterList = true;
  // Looks at the thread at the moment of the step, which the finished journal could not tell. The
  // flag starts true, so the test also fails if the list's deletion is not reported.
  SetAppJournalObserver([&](const std::string& step) {
    if (step == "delete ping list") runningAfterList = app_->P2PHelper().IsRunning();
  });
  TermModule(client_);
  client_ = nullptr;
  // The observer refers to a local and to app_, which no longer points to a live application.
  SetAppJournalObserver(nullptr);
  EXPECT_FALSE(runningAfterList);
}

}  // namespace
