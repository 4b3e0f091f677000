/*
 * Checks how a conference instance judges the health of its process. Launch parameters, status
 * numbers and messages feed the instance, and CheckHealth then weighs them against the wall clock
 * and the process handle and fills a ConfCheckResult. A return of 1 means keep watching and 0
 * means the process is gone or no longer watched, while the record says what to do about it:
 * recover, reconnect, or count the launch as failed. Time is faked, so long silences cost nothing,
 * but exits are real: children are spawned and their handles polled. In most tests Message comes
 * last in the set-up, since it marks the moment from which silence is measured.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "conf_instance_doubles.h"
#include "fake_clock.h"
#include "hux/app_context.h"
#include "hux/process.h"
#include "meetings/conf_instance.h"
#include "memory_app_context.h"
#include "qv_webservice/conf_launch_param.h"
#include "scoped_data_dir.h"

namespace {

using conf_test::FakeInstanceHost;
using conf_test::MakeLaunchParams;
using conf_test::RecordingInstanceSink;
using Hux::TimeDelta;

// Folds the whole record into one text, so a single comparison also catches fields that were set
// by mistake.
std::string Describe(const ConfCheckResult& r) {
  return "recover " + std::to_string(r.recover) + " reconnect " + std::to_string(r.reconnect) + " died " +
         std::to_string(r.diedBeforeStart) + " failed " + std::to_string(r.launchFailed) + " reasons " +
         std::to_string(r.reason1) + std::to_string(r.reason2) + std::to_string(r.reason3) + std::to_string(r.reason4) +
         std::to_string(r.reason5) + " error " + std::to_string(r.errorCode);
}

// Owns the clock, sink and spawned children the instances rely on. Instances are local to each
// test and so are gone before these members are destroyed.
class ConfHealthTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Only children not yet reaped by a check are still ours to end.
    for (pid_t pid : children_) {
      siginfo_t info{};
      // WNOWAIT only looks and leaves the child unreaped. The call fails for a child already
      // reaped, whose pid may belong to another process by now and must not be killed; a child
      // still running gives 0 and is ended below.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  std::unique_ptr<CQVXConfInstance> Make(ConfLaunchParam* params) {
    auto instance = std::make_unique<CQVXConfInstance>(params);
    instance->SetSink(&sink_);
    return instance;
  }

  // One check as the manager runs it: a cleared record first.
  int Check(CQVXConfInstance& instance, int64_t leaveLimit = 25) {
    result_ = ConfCheckResult();
    return instance.CheckHealth(result_, leaveLimit);
  }

  // A message from the process: the handler operation is followed by OnAnyMessage, as the listener does.
  static void Message(CQVXConfInstance& instance) { instance.OnAnyMessage(Hux::CStringW(), Hux::CStringW()); }

  void Advance(int64_t ms) { clock_.AdvanceWall(TimeDelta::FromMilliseconds(ms)); }

  // Checks every 500 ms until the process is declared hung; the milliseconds of silence then, or -1.
  int64_t SilenceUntilHung(CQVXConfInstance& instance, int64_t firstStepMs = 500) {
    int64_t silent = 0;
    // Only the first step can differ; it stands for one late check before the regular rhythm of
    // 500 ms. After 300000 ms of silence the search ends with -1.
    for (int64_t step = firstStepMs; silent < 300000; step = 500) {
      Advance(step);
      silent += step;
      Check(instance);
      if (result_.launchFailed) return silent;
    }
    return -1;
  }

  LaunchResult Spawn(const std::string& path, const std::vector<std::string>& args) {
    Hux::SpawnedProcess spawned;
    // A non-fatal check, since a function that returns a value cannot use the ASSERT macros.
    EXPECT_EQ(Hux::SpawnProcess(path, args, {}, &spawned), 1);
    // Remembered so that TearDown can end the child even when the test stops halfway.
    if (spawned.pid > 0) children_.push_back(spawned.pid);
    LaunchResult launched;
    // The pidfd serves as the process handle: it turns readable when the process exits, without
    // the exit being collected.
    launched.processHandle = spawned.pidfd;
    launched.processId = static_cast<uint32_t>(spawned.pid);
    return launched;
  }

  // Waits (real time) until the process's handle turns readable: it has exited.
  static bool WaitExited(const LaunchResult& launched) {
    pollfd p{launched.processHandle, POLLIN, 0};
    // Polling leaves the child unreaped, so the health check under test is still the one to
    // collect it. The wait is limited to 10 seconds.
    return ::poll(&p, 1, 10000) == 1;
  }

  // A started process that has already exited.
  void StartExited(CQVXConfInstance& instance) {
    LaunchResult launched = Spawn("/bin/true", {"true"});
    // A failure here only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end
    // the test as well.
    ASSERT_TRUE(WaitExited(launched));
    instance.CreateListener(launched);
  }

  hux_test::ScopedFakeClock clock_;
  hux_test::ScopedDataDir dir_;
  FakeInstanceHost host_;
  RecordingInstanceSink sink_;
  ConfCheckResult result_;
  std::vector<pid_t> children_;
};

TEST_F(ConfHealthTest, LaunchTimeOutAtThirtySecondsOfSilence) {
  struct Case {
    int action;  // -1: no launch parameters
    bool fires;
  };
  // Actions 1, 2 and 6 are timed; actions 12 and 0 and an instance without parameters may stay
  // silent.
  for (const Case& c : std::vector<Case>{{2, true}, {6, true}, {1, true}, {12, false}, {0, false}, {-1, false}}) {
    SCOPED_TRACE("action " + std::to_string(c.action));
    auto instance = Make(c.action >= 0 ? MakeLaunchParams(c.action) : nullptr);
    // One millisecond below the limit; the next step reaches exactly 30000 and must already fire.
    Advance(29999);
    EXPECT_EQ(Check(*instance), 1);
    EXPECT_EQ(result_.launchFailed, 0);
    Advance(1);
    EXPECT_EQ(Check(*instance), 1);
    EXPECT_EQ(Describe(result_), c.fires ? "recover 0 reconnect 0 died 0 failed 1 reasons 00000 error 4"
                                         : "recover 0 reconnect 0 died 0 failed 0 reasons 00000 error 0");
    if (!c.fires) continue;
    // Given up: only the process is polled, and no new meeting is handed over.
    Advance(60000);
    EXPECT_EQ(Check(*instance), 1);
    EXPECT_EQ(result_.launchFailed, 0);
    ConfLaunchParam* refused = MakeLaunchParams(2);
    EXPECT_EQ(instance->AdoptLaunchParams(refused), 0);
    // Parameters that were refused still belong to the caller, while adopted ones pass to the
    // instance and are not deleted here.
    delete refused;
    EXPECT_EQ(instance->GetState(), 4);
    // A process that speaks again is watched from scratch.
    Message(*instance);
    ConfLaunchParam* adopted = MakeLaunchParams(2);
    EXPECT_EQ(instance->AdoptLaunchParams(adopted), 1);
  }
}

TEST_F(ConfHealthTest, ClockBeforeTheStoredTimeNeverCountsAsElapsed) {
  auto instance = Make(MakeLaunchParams(2));
  // The start time now lies an hour ahead, so the elapsed time is negative and must not be taken
  // for a huge one.
  clock_.AdvanceWall(TimeDelta::FromHours(-1));
  EXPECT_EQ(Check(*instance), 1);
  EXPECT_EQ(result_.launchFailed, 0);

  Message(*instance);
  clock_.AdvanceWall(TimeDelta::FromHours(-1));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Check(*instance), 1);
  // The message was stamped an hour ahead of the present clock, so 40 seconds forward still leave
  // it in the future.
  Advance(40000);
  EXPECT_EQ(Check(*instance), 1);
  EXPECT_EQ(result_.launchFailed, 0);
}

TEST_F(ConfHealthTest, SilentProcessIsDeclaredHungAfterFourMissedIntervals) {
  struct Case {
    const char* name;
    int action;           // -1: preloaded process
    uint32_t status;      // conference status before the silence, 0 none
    bool restartRequest;  // status 14 as well
    bool stopped;         // the process said it stops
    std::string expected;
  };
  // Silence leads to different outcomes: a joining or running meeting is recovered, a process
  // without a meeting counts as died, and a stopped one is only given up. Error 4 appears only
  // while still joining, and an open restart request adds the reconnect.
  const std::vector<Case> cases = {
      {"joining", 2, 0, false, false, "recover 1 reconnect 0 died 0 failed 1 reasons 00000 error 4"},
      {"joining with a restart request", 2, 0, true, false,
       "recover 1 reconnect 1 died 0 failed 1 reasons 00000 error 4"},
      {"in a meeting", 2, 12, false, false, "recover 1 reconnect 0 died 0 failed 1 reasons 00000 error 0"},
      {"preloaded", -1, 0, false, false, "recover 0 reconnect 0 died 1 failed 1 reasons 00000 error 0"},
      {"stopped", 2, 0, false, true, "recover 0 reconnect 0 died 0 failed 1 reasons 00000 error 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto instance = Make(c.action >= 0 ? MakeLaunchParams(c.action) : nullptr);
    if (c.restartRequest) instance->OnConferenceStatus(u"", 0, 14);
    if (c.status) instance->OnConferenceStatus(u"", 0, c.status);
    if (c.stopped) instance->OnConfStop(0, u"");
    // Comes after the statuses, because the silence is counted from the last message.
    Message(*instance);
    // Four intervals are counted at 10, 20, 30 and 40 s; the check after that gives up.
    EXPECT_EQ(SilenceUntilHung(*instance), 40500);
    EXPECT_EQ(Describe(result_), c.expected);
    // Once: the next checks only poll.
    Advance(500);
    EXPECT_EQ(Check(*instance), 1);
    EXPECT_EQ(result_.launchFailed, 0);
    // Speaking again restarts the count.
    Message(*instance);
    EXPECT_EQ(SilenceUntilHung(*instance), 40500);
  }
}

TEST_F(ConfHealthTest, LongGapBetweenChecksRaisesTheLimitToNineIntervals) {
  auto instance = Make(MakeLaunchParams(2));
  Message(*instance);
  // One check 30 s late counts once and marks the long gap; eight more intervals follow at 10 s each.
  EXPECT_EQ(SilenceUntilHung(*instance, 30000), 110500);
  EXPECT_EQ(result_.errorCode, 4);

  // 29.5 s late is no long gap.
  auto other = Make(MakeLaunchParams(2));
  Message(*other);
  // The limit stays at four: intervals are counted at 29.5, 39.5, 49.5 and 59.5 s, and the check
  // at 60 s gives up.
  EXPECT_EQ(SilenceUntilHung(*other, 29500), 60000);
}

TEST_F(ConfHealthTest, HungMeetingWithStartedVideoClearsTheVideoBit) {
  auto* params = MakeLaunchParams(2);
  // Three bits are set so the test can see that only one is taken away: 0x7 without 0x4 leaves
  // 0x3.
  params->GetMeetingItem()->SetOptionWord(0x7);
  auto instance = Make(params);
  instance->OnKeyValueUpdate(u"com.kelu.conf.initVideoDeviceState", u"start");
  instance->OnConferenceStatus(u"", 0, 12);
  Message(*instance);
  ASSERT_EQ(SilenceUntilHung(*instance), 40500);
  EXPECT_EQ(result_.recover, 1);
  EXPECT_EQ(instance->GetMeetingItem()->GetOptionWord(), 0x3);
}

TEST_F(ConfHealthTest, LeaveLimitAtItsBoundary) {
  struct Case {
    int64_t limit;
    uint32_t leaveStatus;
  };
  for (const Case& c : std::vector<Case>{{25, 13}, {8, 13}, {25, 19}, {8, 19}}) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + " status " + std::to_string(c.leaveStatus));
    auto instance = Make(MakeLaunchParams(2));
    // A child that keeps running, so the 0 further down can only come from the leave limit and not
    // from an exit.
    LaunchResult launched = Spawn("/bin/sleep", {"sleep", "60"});
    instance->CreateListener(launched);
    instance->OnConferenceStatus(u"", 0, c.leaveStatus);
    Message(*instance);
    const int leftState = instance->GetState();
    // The limit is in seconds and the clock in milliseconds: for 25 this stops at 24999, and one
    // more millisecond reaches the limit.
    Advance(c.limit * 1000 - 1);
    EXPECT_EQ(Check(*instance, c.limit), 1);
    // The two statuses may lead to different states, so the state is compared with the one noted
    // before the wait.
    EXPECT_EQ(instance->GetState(), leftState);
    Advance(1);
    EXPECT_EQ(Check(*instance, c.limit), 0);
    EXPECT_EQ(instance->GetState(), 9);
    EXPECT_EQ(result_.errorCode, 0);
    // The process is no longer watched.
    EXPECT_EQ(instance->GetProcessHandle(), -1);
    EXPECT_EQ(Check(*instance, c.limit), 0);
    instance->Close();
  }
}

TEST_F(ConfHealthTest, DeadlockDetectionOffKeepsOnlyTheLaunchAndSelectionTimeOuts) {
  hux_test::MemoryAppContext context;
  context.WriteString(u"com.kelu.test.disable_deadlock_detect", u"yes", u"CorvelChat");
  // The host keeps a pointer to this local object, so it is withdrawn at the end of the test,
  // before the object is destroyed.
  Hux::HostInstallAppContext(&context);

  // Silent for ten minutes: never hung.
  auto silent = Make(MakeLaunchParams(2));
  Message(*silent);
  EXPECT_EQ(SilenceUntilHung(*silent), -1);
  // Left ten minutes ago: still watched.
  auto left = Make(MakeLaunchParams(2));
  left->OnConferenceStatus(u"", 0, 13);
  Message(*left);
  Advance(600000);
  // 600 seconds against a limit of 8, and the instance is still watched, because the leave limit
  // is off along with the hang detection.
  EXPECT_EQ(Check(*left, 8), 1);
  EXPECT_EQ(left->GetState(), 6);
  // The launch time-out still fires.
  auto launching = Make(MakeLaunchParams(2));
  Advance(30000);
  Check(*launching);
  EXPECT_EQ(Describe(result_), "recover 0 reconnect 0 died 0 failed 1 reasons 00000 error 4");

  // The selection time-out runs while the process has left a meeting and the selection is not acknowledged.
  auto preloaded = Make(nullptr);
  preloaded->OnConferenceStatus(u"", 0, 19);
  Message(*preloaded);
  ConfCheckResult ignored;
  // Takes the one-time restart report out of the way, so that the comparison below sees the
  // time-out alone.
  preloaded->CheckHealth(ignored, 25);  // reports the restart once
  ASSERT_EQ(preloaded->AdoptLaunchParams(MakeLaunchParams(2)), 1);
  // Counted from the adoption just above; the limit is 30000 ms and the next millisecond reaches
  // it.
  Advance(29999);
  EXPECT_EQ(Check(*preloaded), 1);
  EXPECT_EQ(result_.launchFailed, 0);
  Advance(1);
  EXPECT_EQ(Check(*preloaded), 1);
  EXPECT_EQ(Describe(result_), "recover 0 reconnect 0 died 0 failed 1 reasons 00000 error 4");

  // Acknowledged in time: no selection time-out.
  auto acked = Make(nullptr);
  acked->OnConferenceStatus(u"", 0, 19);
  Message(*acked);
  ASSERT_EQ(acked->AdoptLaunchParams(MakeLaunchParams(2)), 1);
  // The acknowledgement ends the selection timing, so twice the limit passes without a failure.
  acked->OnReceivedSelectMe(u"ok");
  Advance(60000);
  Check(*acked);
  EXPECT_EQ(result_.launchFailed, 0);

  Hux::HostInstallAppContext(nullptr);
}

TEST_F(ConfHealthTest, SelectionWithoutALeaveIsNotTimed) {
  auto preloaded = Make(nullptr);
  Message(*preloaded);
  ASSERT_EQ(preloaded->AdoptLaunchParams(MakeLaunchParams(2)), 1);
  // Just below the first 10-second interval, so nothing is counted yet. The second check comes
  // 39.999 s after the selection, past the 30-second limit, yet adds only one late interval, so
  // neither time-out may fire.
  Advance(9999);
  Check(*preloaded);
  Advance(30000);
  Check(*preloaded);
  EXPECT_EQ(result_.launchFailed, 0);
}

TEST_F(ConfHealthTest, ProcessThatExitedIsReportedByWhatItWasDoing) {
  struct Case {
    const char* name;
    int action;           // -1: preloaded process
    uint32_t status;      // conference status before the exit, 0 none
    bool restartRequest;  // status 14 before it
    int64_t diesAfterMs;
    std::string expected;
  };
  // An exit is never reported as a failed launch here, unlike a hang. A recovery launch (action 6)
  // that dies within its first 60 seconds is not recovered again, which would otherwise loop; at
  // exactly 60000 ms it is. Ended or stopped meetings bring at most a reconnect, and only after
  // status 14.
  const std::vector<Case> cases = {
      {"joining", 2, 0, false, 5000, "recover 1 reconnect 0 died 0 failed 0 reasons 00000 error 0"},
      {"in a meeting", 1, 12, false, 5000, "recover 1 reconnect 0 died 0 failed 0 reasons 00000 error 0"},
      {"recovery launch dying early", 6, 0, false, 20000,
       "recover 0 reconnect 0 died 0 failed 0 reasons 00000 error 0"},
      {"recovery launch dying at 59 s", 6, 12, false, 59999,
       "recover 0 reconnect 0 died 0 failed 0 reasons 00000 error 0"},
      {"recovery launch dying at 60 s", 6, 12, false, 60000,
       "recover 1 reconnect 0 died 0 failed 0 reasons 00000 error 0"},
      {"preloaded", -1, 0, false, 5000, "recover 0 reconnect 0 died 1 failed 0 reasons 00000 error 0"},
      {"announced", -1, 0, false, 5000, "recover 0 reconnect 0 died 1 failed 0 reasons 00000 error 0"},
      {"ended", 2, 13, false, 5000, "recover 0 reconnect 0 died 0 failed 0 reasons 00000 error 0"},
      {"ended after a restart request", 2, 13, true, 5000,
       "recover 0 reconnect 1 died 0 failed 0 reasons 00000 error 0"},
      {"stopped", 2, 0, true, 5000, "recover 0 reconnect 1 died 0 failed 0 reasons 00000 error 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto instance = Make(c.action >= 0 ? MakeLaunchParams(c.action) : nullptr);
    ASSERT_NO_FATAL_FAILURE(StartExited(*instance));
    if (c.restartRequest) instance->OnConferenceStatus(u"", 0, 14);
    if (c.status) instance->OnConferenceStatus(u"", 0, c.status);
    if (std::string(c.name) == "announced") instance->OnConfStart(0, u"", u"");
    if (std::string(c.name) == "stopped") instance->OnConfStop(0, u"");
    Message(*instance);
    // The child is long dead, but the instance learns of it only at the next check, so this
    // advance sets the time of death it sees.
    Advance(c.diesAfterMs);
    EXPECT_EQ(Check(*instance), 0);
    EXPECT_EQ(Describe(result_), c.expected);
    EXPECT_EQ(instance->GetState(), 9);
    EXPECT_EQ(instance->GetProcessHandle(), -1);
    instance->Close();
  }
}

TEST_F(ConfHealthTest, RecoveryGraceCountsFromTheSelection) {
  auto instance = Make(nullptr);
  ASSERT_NO_FATAL_FAILURE(StartExited(*instance));
  Message(*instance);
  Advance(100000);
  ASSERT_EQ(instance->AdoptLaunchParams(MakeLaunchParams(6)), 1);
  // The process is 120 seconds old but was selected only 20 seconds ago. Counted from its start it
  // would be past the 60-second grace and recovered.
  Advance(20000);
  EXPECT_EQ(Check(*instance), 0);
  EXPECT_EQ(result_.recover, 0);
  instance->Close();
}

TEST_F(ConfHealthTest, LostMeetingWithNothingToRejoinIsNotRecovered) {
  struct Case {
    const char* name;
    int recover;
  };
  // Either join text or a meeting number is enough on its own; without all three there is nothing
  // to rejoin with.
  for (const Case& c : std::vector<Case>{{"nothing", 0}, {"join text 1", 1}, {"join text 2", 1}, {"number", 1}}) {
    SCOPED_TRACE(c.name);
    auto* params = new ConfLaunchParam();
    params->SetActionType(2);
    std::string name = c.name;
    if (name == "join text 1") params->SetJoinText1(u"https://join.example/j/1");
    if (name == "join text 2") params->SetJoinText2(u"t");
    if (name == "number") {
      params->SetMeetingItem(std::make_unique<QV_webservice::LaunchMeetingItem>());
      params->GetMeetingItem()->SetMeetingNumber(42);
    }
    auto instance = Make(params);
    ASSERT_NO_FATAL_FAILURE(StartExited(*instance));
    Message(*instance);
    EXPECT_EQ(Check(*instance), 0);
    EXPECT_EQ(result_.recover, c.recover);
    instance->Close();
  }
}

TEST_F(ConfHealthTest, RestartAndReasonsAreReportedOnce) {
  auto instance = Make(MakeLaunchParams(2));
  instance->OnConferenceStatus(u"", 0, 15);
  instance->OnConferenceStatus(u"", 0, 17);
  instance->OnConferenceStatus(u"", 0, 60);
  Message(*instance);
  EXPECT_EQ(Check(*instance), 1);
  // The three statuses together set reasons 1, 3 and 5, which are reported here without a
  // reconnect.
  EXPECT_EQ(Describe(result_), "recover 0 reconnect 0 died 0 failed 0 reasons 10101 error 0");
  instance->OnConferenceStatus(u"", 0, 19);
  Message(*instance);
  EXPECT_EQ(Check(*instance), 1);
  // Status 19 asks for the restart. The reasons are still held from before and go out with it, and
  // the following check shows that both are then cleared.
  EXPECT_EQ(Describe(result_), "recover 0 reconnect 1 died 0 failed 0 reasons 10101 error 0");
  EXPECT_EQ(Check(*instance), 1);
  EXPECT_EQ(Describe(result_), "recover 0 reconnect 0 died 0 failed 0 reasons 00000 error 0");

  // A restart that rejoins through a restart of the computer is not reconnected here.
  auto rejoin = Make(MakeLaunchParams(2));
  // Has to come before status 19, whose reconnect it suppresses.
  rejoin->OnConferenceStatus(u"", 0, 50);
  rejoin->OnConferenceStatus(u"", 0, 19);
  Message(*rejoin);
  Check(*rejoin);
  EXPECT_EQ(result_.reconnect, 0);
}

TEST_F(ConfHealthTest, RealChildIsRunningUntilItExits) {
  auto instance = Make(MakeLaunchParams(2));
  LaunchResult launched = Spawn("/bin/sleep", {"sleep", "60"});
  ASSERT_GE(launched.processHandle, 0);
  // Before the process is started it counts as running.
  EXPECT_EQ(instance->IsProcessRunning(), 1);
  instance->CreateListener(launched);
  instance->OnConferenceStatus(u"", 0, 12);
  Message(*instance);
  EXPECT_EQ(instance->IsProcessRunning(), 1);
  EXPECT_EQ(Check(*instance), 1);
  EXPECT_EQ(instance->GetState(), 5);

  ASSERT_EQ(::kill(static_cast<pid_t>(launched.processId), SIGKILL), 0);
  // Waits for the exit to become visible, since the signal returns before the process is gone.
  ASSERT_TRUE(WaitExited(launched));
  EXPECT_EQ(Check(*instance), 0);
  EXPECT_EQ(result_.recover, 1);
  EXPECT_EQ(instance->GetState(), 9);
  EXPECT_EQ(instance->GetProcessHandle(), -1);
  // The child was reaped by the poll.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(launched.processId), nullptr, WNOHANG), -1);
  instance->Close();
}

TEST_F(ConfHealthTest, InvalidHandleCountsAsGoneWithoutChangingState) {
  auto instance = Make(MakeLaunchParams(2));
  LaunchResult launched;
  launched.processHandle = 1 << 20;  // beyond any descriptor table
  // The test's own pid is certainly alive, so the answer 0 can only come from the unusable handle.
  launched.processId = static_cast<uint32_t>(::getpid());
  instance->CreateListener(launched);
  EXPECT_EQ(instance->IsProcessRunning(), 0);
  // IsProcessRunning only asks; the move to state 9 seen in other tests belongs to CheckHealth.
  EXPECT_EQ(instance->GetState(), 4);
  instance->Release();
}

TEST_F(ConfHealthTest, AfterCloseTheProcessCountsGone) {
  auto instance = Make(MakeLaunchParams(2));
  LaunchResult launched = Spawn("/bin/sleep", {"sleep", "60"});
  instance->CreateListener(launched);
  Message(*instance);
  EXPECT_EQ(Check(*instance, 8), 1);
  // The child was running at the check above; from here on the instance has no handle, and that
  // alone makes the next check return 0.
  instance->Close();
  EXPECT_EQ(instance->GetProcessHandle(), -1);
  EXPECT_EQ(Check(*instance, 8), 0);
}

}  // namespace
