/*
 * Checks what the manager does when a meeting process dies, asks for a restart or falls silent.
 * Tests add instances with a chosen process state, feed them status codes, advance the fake clock
 * and run idle passes, then compare the lines the application's sink received. The fixture's
 * program folder does not exist, so a relaunch succeeds only where an idle preload can take it
 * over; elsewhere the expected lines include the failure. The RelaunchTimer tests check the delay
 * arithmetic alone, with scripted random draws.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "conf_instance_mgr_fixture.h"
#include "hux/process.h"
#include "hux/string_convert.h"
#include "qv_webservice/conf_launch_param.h"
#include "scoped_random.h"

namespace {

using Access = ConfInstanceMgrTestAccess;
using conf_test::kSilentPid;
using conf_test::MakeLaunchParams;

constexpr uint32_t kDeviceReady = 10029;

class ConfRecoveryTest : public conf_test::ConfInstanceMgrTest {
 protected:
  // Moves the fake clock first and then runs a single idle pass. However large the step, the
  // manager gets one pass, not one for each 500 ms that went by.
  void TickAfter(int64_t ms) {
    clock_.Advance(Hux::TimeDelta::FromMilliseconds(ms));
    Tick();
  }
};

// The expected delays are 1500 ms plus the remainder of the draw divided by 5000. A draw of 7001
// leaves 2001 and gives 3501 ms; 4999 gives the longest wait, 6499 ms.
TEST(RelaunchTimerTest, WaitsItsRandomDelayAndTreatsAClockSetBackAsDue) {
  hux_test::ScopedFakeClock clock;
  struct Case {
    int draw;
    int64_t delayMs;
  };
  // The draw counts as unsigned: -1 is 4294967295, whose remainder is 2295.
  for (const Case& c : {Case{0, 1500}, Case{7001, 3501}, Case{4999, 6499}, Case{-1, 3795}}) {
    hux_test::ScopedRandom random({c.draw});
    RelaunchTimer timer(nullptr);
    EXPECT_EQ(timer.GetDelayMs(), c.delayMs) << c.draw;
    Hux::Time start = clock.Now();
    // One millisecond short is not due and the exact delay is. A time even one microsecond before
    // the start counts as due, so a clock set back cannot leave a reconnect waiting for the clock
    // to catch up.
    EXPECT_FALSE(timer.IsDue(start + Hux::TimeDelta::FromMilliseconds(c.delayMs - 1))) << c.draw;
    EXPECT_TRUE(timer.IsDue(start + Hux::TimeDelta::FromMilliseconds(c.delayMs))) << c.draw;
    EXPECT_TRUE(timer.IsDue(start - Hux::TimeDelta::FromMicroseconds(1))) << c.draw;
  }
}

// A webinar's item asks for the longer wait: a second draw adds 500 ms and up to 5 s more.
TEST(RelaunchTimerTest, AWebinarWaitsLonger) {
  hux_test::ScopedFakeClock clock;
  struct Case {
    const char16_t* webinarToken;
    int64_t delayMs;
  };
  // Both cases script the same two draws. Without a token only the first counts, 1500 + 7 = 1507
  // ms; with one the second adds 500 + 4001, which makes 6008 ms.
  for (const Case& c : {Case{u"", 1507}, Case{u"wt-1", 1507 + 500 + 4001}}) {
    hux_test::ScopedRandom random({7, 4001});
    ConfLaunchParam params;
    auto item = std::make_unique<QV_webservice::LaunchMeetingItem>();
    item->SetWebinarToken(c.webinarToken);
    params.SetMeetingItem(std::move(item));
    EXPECT_EQ(RelaunchTimer(&params).GetDelayMs(), c.delayMs) << Hux::ToUtf8String(c.webinarToken);
  }
}

TEST_F(ConfRecoveryTest, AGoneProcessIsRemovedAndReported) {
  CQVXConfInstance* preload = Add(nullptr, kSilentPid);  // started, its process already gone
  CQVXConfInstance* live = Add(MakeLaunchParams(2), OwnPid());
  ConnectPeer(live);
  Access::SetPendingReconnect(*mgr_, preload);
  // Only 100 ms have passed, so the dead process is not noticed yet. The next step brings the
  // total to 500 ms and the check runs.
  TickAfter(100);
  EXPECT_EQ(Access::Count(*mgr_), 2u);
  TickAfter(400);
  EXPECT_EQ(Access::Count(*mgr_), 1u);
  EXPECT_EQ(mgr_->FindLiveInstance(), live);
  // The preload was put in the reconnect slot, so its end settles that reconnect as failed before
  // the process end is reported. The final 1 comes from the other instance, which is still
  // joining.
  EXPECT_EQ(sink_.lines,
            (std::vector<std::string>{"OnConfReconnectResult 0", "OnConfProcessEnded", "OnConfStateChanged 1"}));
  EXPECT_GE(peer_.WaitFor(kDeviceReady), 0);
}

TEST_F(ConfRecoveryTest, OnlyTheFirstInstanceThatNeedsAttentionIsHandledPerTick) {
  Add(nullptr, kSilentPid);
  Add(nullptr, kSilentPid + 1);
  // Both processes are gone by now, yet one pass removes only one of them; the other has to wait
  // for the next due pass.
  TickAfter(500);
  EXPECT_EQ(Access::Count(*mgr_), 1u);
  TickAfter(500);
  EXPECT_EQ(Access::Count(*mgr_), 0u);
  EXPECT_EQ(sink_.Of("OnConfProcessEnded").size(), 2u);
}

TEST_F(ConfRecoveryTest, AMeetingThatEndsUnexpectedlyIsRecoveredTwiceThenNotAgain) {
  const std::vector<std::string> relaunched = {"OnConfRelaunchBegin",    "OnConfRelaunchNote 0 2",
                                               "ReleaseLaunchParam",     "OnConfRelaunchFailed mid 2 2",
                                               "OnConfRelaunchResult 0", "OnConfProcessEnded"};
  const std::vector<std::string> refused = {"OnConfRelaunchBegin", "OnConfRelaunchNote 0 2", "ReleaseLaunchParam",
                                            "OnConfProcessEnded"};
  // Rounds 1 and 2 each try a relaunch, which fails for want of a program. Round 3 is refused, so
  // its lines have no relaunch failure or result. Round 4 is tried again, which shows that the
  // refusal starts the count afresh.
  for (int round = 1; round <= 4; ++round) {
    sink_.lines.clear();
    Add(MakeLaunchParams(2), kSilentPid + round);  // joining when its process goes
    TickAfter(500);
    EXPECT_EQ(Access::Count(*mgr_), 0u) << round;
    EXPECT_EQ(sink_.lines, round == 3 ? refused : relaunched) << round;
  }
}

TEST_F(ConfRecoveryTest, ARestartOfAStartedMeetingReconnectsAtOnce) {
  CQVXConfInstance* started = Add(MakeLaunchParams(1));
  // Status 19 is the restart request. The instance has no process id and so counts as running,
  // which keeps this on the reconnect path rather than the recovery of a dead process.
  started->OnConferenceStatus(u"", 0, 19);
  sink_.lines.clear();
  TickAfter(500);
  EXPECT_EQ(Access::Count(*mgr_), 0u);
  EXPECT_EQ(sink_.lines,
            (std::vector<std::string>{"PostConfEvent5", "ReleaseLaunchParam", "OnConfRelaunchFailed mid 2 2",
                                      "OnConfReconnectResult 0", "OnConfStateChanged 0"}));
}

TEST_F(ConfRecoveryTest, ARestartWithAReasonReconnectsAtOnce) {
  CQVXConfInstance* joined = Add(MakeLaunchParams(2));
  // Status 17 ahead of the restart supplies the reason. Without it a meeting of action type 2
  // would wait out its random delay, as the next test shows.
  joined->OnConferenceStatus(u"", 0, 17);
  joined->OnConferenceStatus(u"", 0, 19);
  sink_.lines.clear();
  TickAfter(500);
  EXPECT_EQ(sink_.Of("OnConfReconnectResult"), std::vector<std::string>{"OnConfReconnectResult 0"});
}

TEST_F(ConfRecoveryTest, ARestartOfAJoinedMeetingWaitsItsDelayAndStaysStarting) {
  hux_test::ScopedRandom random({2000});  // 3.5 s
  CQVXConfInstance* joined = Add(MakeLaunchParams(2));
  joined->OnConferenceStatus(u"", 0, 19);
  sink_.lines.clear();
  TickAfter(500);
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"PostConfEvent5"});
  EXPECT_EQ(mgr_->GetConfBusyState(), 1);
  // The delay starts at the tick above. Six more ticks make 3000 ms of the 3500, so nothing new
  // may appear; the seventh reaches it and the reconnect is tried.
  for (int i = 0; i < 6; ++i) TickAfter(500);
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"PostConfEvent5"});
  TickAfter(500);
  EXPECT_EQ(sink_.lines,
            (std::vector<std::string>{"PostConfEvent5", "ReleaseLaunchParam", "OnConfRelaunchFailed mid 2 2",
                                      "OnConfReconnectResult 0", "OnConfStateChanged 0"}));
}

TEST_F(ConfRecoveryTest, ADelayedReconnectIsDroppedWhileAnotherMeetingIsLive) {
  hux_test::ScopedRandom random({0});  // 1.5 s
  CQVXConfInstance* joined = Add(MakeLaunchParams(2));
  joined->OnConferenceStatus(u"", 0, 19);
  TickAfter(500);
  Add(MakeLaunchParams(2));
  sink_.lines.clear();
  for (int i = 0; i < 3; ++i) TickAfter(500);
  // The three ticks use up the 1.5 s delay. The waiting parameters are given back, but no relaunch
  // failure or reconnect result is reported, because the reconnect was never tried.
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"ReleaseLaunchParam"});
  EXPECT_EQ(mgr_->GetConfBusyState(), 1);  // the other meeting is joining
}

TEST_F(ConfRecoveryTest, AHungProcessIsReportedAndKeepsItsMeeting) {
  CQVXConfInstance* first = Add(MakeLaunchParams(2));  // never speaks
  TickAfter(30000);
  // The second number is the process id, 0 here because the instance was added without one.
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"OnConfLaunchError 4 0", "OnConfStateChanged 1"}));
  EXPECT_EQ(Access::Count(*mgr_), 1u);
  EXPECT_EQ(mgr_->GetActiveMeetingItem(), first->GetMeetingItem());
  EXPECT_NE(first->GetMeetingItem(), nullptr);

  // With a meeting under way the report says so.
  sink_.lines.clear();
  Add(MakeLaunchParams(2));
  TickAfter(30000);
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"OnConfLaunchError 3 0"});
  EXPECT_EQ(Access::Count(*mgr_), 2u);
}

// A meeting whose process stops talking is reported with its process id and keeps its parameters, so a later
// check can still relaunch it.
TEST_F(ConfRecoveryTest, AHungMeetingIsReportedWithItsProcessAndKeepsItsParameters) {
  CQVXConfInstance* hung = Add(MakeLaunchParams(2), OwnPid());
  // Marks the process as one that has spoken, unlike the silent one in the test above; status 12
  // then puts it in a meeting.
  hung->OnAnyMessage(u"", u"");
  hung->OnConferenceStatus(u"", 0, 12);
  TickAfter(500);
  sink_.lines.clear();
  // Stops at the first report, within at most 60 s of fake time, so the test does not depend on
  // the exact limit.
  for (int i = 0; i < 6 && sink_.Of("OnConfLaunchError").empty(); ++i) TickAfter(10000);
  EXPECT_EQ(sink_.Of("OnConfLaunchError"),
            std::vector<std::string>{"OnConfLaunchError 3 " + std::to_string(OwnPid())});
  EXPECT_TRUE(sink_.Of("ReleaseLaunchParam").empty());
  EXPECT_EQ(Access::Count(*mgr_), 1u);
  ASSERT_NE(hung->GetMeetingItem(), nullptr);
  EXPECT_EQ(hung->GetMeetingItem()->GetMeetingNumber(), 123456);
}

// Leaving every meeting drops a waiting delayed reconnect: it never runs.
TEST_F(ConfRecoveryTest, LeaveAllMeetingsDropsTheDelayedReconnect) {
  hux_test::ScopedRandom random({0});  // 1.5 s
  CQVXConfInstance* joined = Add(MakeLaunchParams(2));
  joined->OnConferenceStatus(u"", 0, 19);
  TickAfter(500);
  mgr_->LeaveAllMeetings();
  sink_.lines.clear();
  // Six ticks cover 3 s, twice the delay, so a reconnect still waiting would have run by now.
  for (int i = 0; i < 6; ++i) TickAfter(500);
  EXPECT_TRUE(sink_.Of("OnConfRelaunchFailed").empty());
  EXPECT_TRUE(sink_.Of("OnConfReconnectResult").empty());
  EXPECT_EQ(mgr_->GetConfBusyState(), 0);
}

TEST_F(ConfRecoveryTest, TermDoesNotHangOnAnInstanceWhoseProcessNeverStarted) {
  // Added without a listener at all, while the next one has a listener but no process. Term has to
  // get past both; a wait without a limit would show up as a test that does not finish.
  Access::Add(*mgr_, std::make_unique<CQVXConfInstance>(MakeLaunchParams(2)));
  Add(nullptr, kSilentPid);
  mgr_->Term();
  EXPECT_EQ(Access::Count(*mgr_), 0u);
}

TEST_F(ConfRecoveryTest, TermLetsEveryInstanceGoWithoutEndingAProcess) {
  Hux::SpawnedProcess child;
  // A real child is needed here, since the test must see that a running process outlives Term.
  ASSERT_EQ(Hux::SpawnProcess("/bin/sleep", {"sleep", "30"}, {}, &child), 1);
  LaunchResult launched;
  launched.processHandle = child.pidfd;
  launched.processId = static_cast<uint32_t>(child.pid);
  auto running = std::make_unique<CQVXConfInstance>(MakeLaunchParams(2));
  running->CreateListener(launched);
  Access::Add(*mgr_, std::move(running));
  Add(nullptr, kSilentPid);
  Add(MakeLaunchParams(1), kSilentPid + 1);

  auto begin = std::chrono::steady_clock::now();
  mgr_->Term();
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(Access::Count(*mgr_), 0u);
  // Measured on the real steady clock, as the fake one stands still during Term.
  EXPECT_GE(took, std::chrono::milliseconds(30));
  // Signal 0 is not delivered; the call only tells whether the process id still exists.
  EXPECT_EQ(::kill(child.pid, 0), 0);
  // Three instances were added, but the preload has no parameters to give back.
  EXPECT_EQ(sink_.Of("ReleaseLaunchParam").size(), 2u);
  // The sink is gone.
  sink_.lines.clear();
  mgr_->SetExternalConfState(1);
  EXPECT_TRUE(sink_.lines.empty());

  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
}

}  // namespace

namespace {

TEST_F(ConfRecoveryTest, ARecoveryAdoptsTheIdlePreloadAndSettlesWhenItsMeetingRuns) {
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  Add(MakeLaunchParams(2), kSilentPid);  // joining when its process goes
  TickAfter(500);
  // No ReleaseLaunchParam appears: the dead instance's parameters pass to the preload, which
  // thereby becomes the live instance.
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"OnConfRelaunchBegin", "OnConfRelaunchNote 0 2",
                                                   "OnConfProcessEnded", "OnConfStateChanged 1"}));
  EXPECT_EQ(mgr_->FindLiveInstance(), preload);
  EXPECT_EQ(preload->GetActionType(), CQVXConfInstance::kActionRecovery);
  sink_.lines.clear();
  // Status 12, in a meeting, is what settles the recovery as successful; adopting the preload
  // alone reports no result.
  preload->OnConferenceStatus(u"", 0, 12);
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{"OnConfRelaunchResult 1", "OnConfStateChanged 2"}));
}

TEST_F(ConfRecoveryTest, AnElevatedReconnectStartsANewProcessEvenWithAPreload) {
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  CQVXConfInstance* joined = Add(MakeLaunchParams(2));
  // Status 60 before the restart makes this reconnect an elevated one, which must not use the
  // running preload.
  joined->OnConferenceStatus(u"", 0, 60);
  joined->OnConferenceStatus(u"", 0, 19);
  sink_.lines.clear();
  TickAfter(500);
  // No program to start here, so the new process fails; the preload stays idle.
  EXPECT_EQ(sink_.Of("OnConfRelaunchFailed"), std::vector<std::string>{"OnConfRelaunchFailed mid 2 2"});
  EXPECT_EQ(mgr_->FindPreloadedInstance(), preload);

  // The next reconnect, without the fifth reason, takes the preload.
  CQVXConfInstance* started = Add(MakeLaunchParams(1));
  started->OnConferenceStatus(u"", 0, 19);
  sink_.lines.clear();
  TickAfter(500);
  // With the preload adopting the meeting, no parameters are released and no result is reported
  // yet.
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"PostConfEvent5"});
  EXPECT_EQ(mgr_->FindPreloadedInstance(), nullptr);
  EXPECT_EQ(preload->GetActionType(), 5);
}

}  // namespace
