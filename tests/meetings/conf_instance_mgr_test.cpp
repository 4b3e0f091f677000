/*
 * Exercises the manager from both sides. Toward the meeting process, commands are issued on the
 * manager and a test peer, connected to an instance's listener, parses what arrives. Toward the
 * application, reports are made as an instance would make them and the recording sink's lines are
 * compared. Idle passes run on the fake clock, while messages cross threads in real time, so loops
 * that wait for one use the steady clock as their limit. Several tests remove instances or tick
 * again from inside a sink callback to check that the manager copes with being re-entered.
 */
#include "meetings/conf_instance_mgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hux/message_loop.h"
#include "hux/timer.h"
#include "meetings/invitation_record.h"
#include "conf_instance_mgr_fixture.h"
#include "qvx_ipc/conf_messages.h"

namespace {

using Access = ConfInstanceMgrTestAccess;
using conf_test::ConfInstanceMgrTest;
using conf_test::kSilentPid;
using conf_test::MakeLaunchParams;
using ipc_test::TestPeer;

// Message numbers as the peer sees them; each must match the message class used to parse that
// message.
constexpr uint32_t kStartSetting = 10017;
constexpr uint32_t kActivateConf = 10021;
constexpr uint32_t kLeaveConf = 10022;
constexpr uint32_t kCustomMessage = 10055;

TEST_F(ConfInstanceMgrTest, TickDrainsEveryCallButWorksOnlyEvery500Ms) {
  // With no instance to take it, the request answers 0 and is kept; a later full pass sends it.
  EXPECT_EQ(mgr_->SendStartSettingToMeeting(7, 0, 2, 0), 0);
  EXPECT_EQ(Access::StartSettingPending(*mgr_), 1);
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  ConnectPeer(preload);

  // 100 ms on: a message from the process is handled, the pending setting waits.
  clock_.Advance(Hux::TimeDelta::FromMilliseconds(100));
  CQVMBMessage_NotifyEndSetting end;
  end.Set_Param(5);
  ASSERT_EQ(peer_.Send(end), 1);
  // The message arrives on another thread in real time, so this loop ticks until it is seen. The
  // fake clock stays at 100 ms throughout, which keeps these ticks from becoming full passes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (sink_.Of("OnEndSetting").empty() && std::chrono::steady_clock::now() < deadline) Tick();
  EXPECT_EQ(sink_.Of("OnEndSetting"), std::vector<std::string>{"OnEndSetting 5"});
  EXPECT_EQ(Access::StartSettingPending(*mgr_), 1);

  // 100 + 399 = 499 ms is one short of a full pass; the single millisecond below makes it 500 and
  // the kept setting goes out.
  clock_.Advance(Hux::TimeDelta::FromMilliseconds(399));
  Tick();
  EXPECT_EQ(Access::StartSettingPending(*mgr_), 1);
  clock_.Advance(Hux::TimeDelta::FromMilliseconds(1));
  Tick();
  EXPECT_EQ(Access::StartSettingPending(*mgr_), 0);
  int at = peer_.WaitFor(kStartSetting);
  ASSERT_GE(at, 0);
  CQVMBMessage_NotifyStartSetting got;
  ASSERT_TRUE(got.ParseMsg(peer_.At(at)));
  // The kept request has to arrive with its original arguments, 7 and 2.
  EXPECT_EQ(got.Get_Param(), 7u);
  EXPECT_EQ(got.Get_Tab(), 2u);
}

// A quiet meeting process leaves the idle pass to the half-second tick instead of asking for every pass; a
// message from it wakes the main loop (a sleeping idle timer is pulled in) and makes the pass due at once.
TEST_F(ConfInstanceMgrTest, AQuietProcessWaitsForTheTickAndAMessageFromItWakesTheLoop) {
  struct NoOp : Hux::CTimerProc {
    void OnTimer(uint64_t, unsigned, uintptr_t, uint32_t) override {}
  } proc;
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  // The main loop is shared by the whole test program, so timers from elsewhere are cleared before
  // and after.
  loop->ResetForTesting();
  const uintptr_t idle = loop->SetTimer(100, &proc);
  ASSERT_TRUE(loop->SetTimerFollowsWork(idle, true));
  // Puts the timer an hour away. That leaves a wide gap between a timer that still sleeps and one
  // that was pulled in.
  ASSERT_TRUE(loop->SetTimerNextDue(idle, int64_t{3600} * 1000 * 1000));
  const int64_t asleep = loop->NextTimerDueMicros();

  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  ConnectPeer(preload);
  EXPECT_EQ(mgr_->IdleDueIn(Hux::Time::Now()), Hux::TimeDelta::FromMilliseconds(500));
  clock_.Advance(Hux::TimeDelta::FromMilliseconds(200));
  // The wait is what remains of the 500 ms period: after 200 ms, 300 are left. The timer's due
  // time has not moved either, so connecting and staying quiet does not wake the loop.
  EXPECT_EQ(mgr_->IdleDueIn(Hux::Time::Now()), Hux::TimeDelta::FromMilliseconds(300));
  EXPECT_EQ(loop->NextTimerDueMicros(), asleep);

  CQVMBMessage_NotifyEndSetting end;
  end.Set_Param(5);
  ASSERT_EQ(peer_.Send(end), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // 3000 s earlier than the sleeping due time, which is about 600 s from now. Only a real wake-up
  // gets below it; ordinary delay does not.
  const int64_t pulled = asleep - int64_t{3000} * 1000 * 1000;
  // Waits for two effects, the queued message and the pulled timer, since they need not become
  // visible together. It must not tick while waiting, as that would drain the queue the next check
  // relies on.
  while ((!preload->GetListener()->HasQueuedMessages() || loop->NextTimerDueMicros() >= pulled) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(mgr_->IdleDueIn(Hux::Time::Now()), Hux::TimeDelta());
  EXPECT_LT(loop->NextTimerDueMicros(), pulled) << "the idle timer still sleeps";
  Tick();
  EXPECT_EQ(sink_.Of("OnEndSetting"), std::vector<std::string>{"OnEndSetting 5"});
  // Handling the message did not restart the period: the fake clock has not moved, so 300 ms still
  // remain.
  EXPECT_EQ(mgr_->IdleDueIn(Hux::Time::Now()), Hux::TimeDelta::FromMilliseconds(300));
  // The timer refers to a local object, so it has to be removed before the test returns.
  loop->KillTimer(idle);
  loop->ResetForTesting();
}

TEST_F(ConfInstanceMgrTest, ClockSetBackRunsTheWholeTickAtOnce) {
  mgr_->SendStartSettingToMeeting(3, 0, 0, 0);
  // 600 ms make this a full pass, but with no instance the setting stays pending. The pass also
  // starts a new period, so the tick 100 ms later sends nothing.
  clock_.Advance(Hux::TimeDelta::FromMilliseconds(600));
  Tick();  // full work, nothing to send it to
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  ConnectPeer(preload);
  clock_.Advance(Hux::TimeDelta::FromMilliseconds(100));
  Tick();
  EXPECT_EQ(Access::StartSettingPending(*mgr_), 1);
  // The wall clock now lies before the last pass. The elapsed time is negative and is treated as
  // due; otherwise the setting would wait for more than an hour.
  clock_.AdvanceWall(-Hux::TimeDelta::FromHours(1));
  Tick();
  EXPECT_EQ(Access::StartSettingPending(*mgr_), 0);
  EXPECT_GE(peer_.WaitFor(kStartSetting), 0);
}

TEST_F(ConfInstanceMgrTest, ATickStartedDuringATickReturnsAtOnce) {
  mgr_->SendStartSettingToMeeting(3, 0, 0, 0);
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  ConnectPeer(preload);
  // -1 means the callback has not run yet; the loop below uses it as its stop condition.
  int pendingInside = -1;
  // Runs inside a tick, while a message is being handled. The clock is moved on by a second so
  // that the inner tick would be due; that it still sends nothing shows it was turned away for
  // being nested.
  sink_.duringEndSetting = [&] {
    clock_.Advance(Hux::TimeDelta::FromSeconds(1));
    Tick();
    pendingInside = Access::StartSettingPending(*mgr_);
  };
  CQVMBMessage_NotifyEndSetting end;
  end.Set_Param(1);
  ASSERT_EQ(peer_.Send(end), 1);
  // Until the message arrives no tick is due; the one handling it is by the time it goes on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (pendingInside < 0 && std::chrono::steady_clock::now() < deadline) Tick();
  EXPECT_EQ(pendingInside, 1);
  EXPECT_EQ(Access::StartSettingPending(*mgr_), 0);  // the outer tick sent it
}

TEST_F(ConfInstanceMgrTest, AnInstanceRemovedWhileItsMessagesAreHandledGoesAfterwards) {
  CQVXConfInstance* live = Add(MakeLaunchParams(2), OwnPid());
  ConnectPeer(live);
  // Removes the instance from inside the handling of its own message. The manager must keep the
  // object alive until that handling is over, or the code returning from the callback would use
  // freed memory.
  sink_.duringEndSetting = [&] { mgr_->RemoveInstanceByProcessId(static_cast<int>(OwnPid())); };
  CQVMBMessage_NotifyEndSetting end;
  end.Set_Param(1);
  ASSERT_EQ(peer_.Send(end), 1);
  // With a second message there may still be one queued when the removal is asked for.
  ASSERT_EQ(peer_.Send(end), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (Access::Count(*mgr_) > 0 && std::chrono::steady_clock::now() < deadline) Tick();
  EXPECT_EQ(Access::Count(*mgr_), 0u);
  EXPECT_EQ(mgr_->FindLiveInstance(), nullptr);
  // Exactly one release: asking again from the second message must not give the parameters back
  // twice.
  EXPECT_EQ(sink_.Of("ReleaseLaunchParam").size(), 1u);
}

// A live meeting counts while its process runs: an idle preload never does, nor a live instance whose process
// is gone.
TEST_F(ConfInstanceMgrTest, ALiveInstanceCountsWhileItsProcessRuns) {
  EXPECT_EQ(mgr_->HasLiveInstanceWithFlag(), 0);
  Add(nullptr, OwnPid());
  EXPECT_EQ(mgr_->HasLiveInstanceWithFlag(), 0) << "an idle preload";
  Add(MakeLaunchParams(2), kSilentPid);
  EXPECT_EQ(mgr_->HasLiveInstanceWithFlag(), 0) << "no process behind it";
  // Instances are removed by process id, and the next one uses ours as well, so the preload goes
  // first to keep the id unambiguous.
  mgr_->RemoveInstanceByProcessId(static_cast<int>(OwnPid()));
  Add(MakeLaunchParams(2), OwnPid());
  EXPECT_EQ(mgr_->HasLiveInstanceWithFlag(), 1);
}

TEST_F(ConfInstanceMgrTest, CommandsAndBroadcastsSendTheirMessages) {
  CQVXConfInstance* live = Add(MakeLaunchParams(2), OwnPid());
  ConnectPeer(live);
  VTLSPromptRecord cert;
  // The cases capture this record by reference, so it has to outlive the table.
  cert.requestID = "req";
  struct Case {
    std::string name;
    std::function<int()> call;
    int result;
    uint32_t message;  // 0: nothing is sent
  };
  const std::vector<Case> cases = {
      {"network", [&] { return mgr_->BroadcastNetworkSwitch(2); }, 1, 10061},
      {"login info",
       [&] {
         mgr_->BroadcastPTLoginInfo(1, 5, 1, u"cred", 6);
         return 1;
       },
       1, 10028},
      {"proxy", [&] { return mgr_->BroadcastProxyAuth(u"proxy", 8080, u"u", u"p", 0); }, 1, 10032},
      {"image", [&] { return mgr_->BroadcastMeetingImageDownloaded(u"url", u"/p", 3); }, 1, 10056},
      {"vtls",
       [&] {
         mgr_->BroadcastVTLSConfirm(cert, 1, 0);
         return 1;
       },
       1, 30002},
      {"invite window", [&] { return mgr_->SendInviteWindowStatus(1, 2, 3, 4); }, 1, 10040},
      {"invitation sent", [&] { return mgr_->SendInvitationSent("<x/>"); }, 1, 10025},
      {"call out", [&] { return mgr_->StartCallOut(u"123", u"Ann", 1, 0); }, 1, 10039},
      {"call out without name", [&] { return mgr_->StartCallOut(u"123", u"", 1, 0); }, 0, 0},
  };
  for (const Case& c : cases) {
    // Remembers how many messages the peer already has, so that the wait below cannot be satisfied
    // by one from an earlier case.
    size_t from = peer_.Count();
    EXPECT_EQ(c.call(), c.result) << c.name;
    if (c.message) {
      EXPECT_GE(peer_.WaitFor(c.message, from), 0) << c.name;
    }
  }
  // A message that must not come cannot be waited for. The pause gives a wrongly sent call-out
  // time to arrive; the one counted belongs to the case that has a name.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(peer_.CountOf(10039, 0, peer_.Count()), 1u);

  // Key/value commands.
  struct KeyCase {
    std::function<void()> call;
    std::string key;
    std::string value;
  };
  // All three commands travel as message 10027, so only the parsed key and value tell them apart.
  for (const KeyCase& c :
       {KeyCase{[&] { mgr_->EndCallOut(); }, "conf.callout.inprogress", "'end"},
        KeyCase{[&] { mgr_->SendLogitechDeviceCommand(1); }, "com.kelu.app.logitech_device_cmd", "accept"},
        KeyCase{[&] { mgr_->SendLogitechDeviceCommand(2); }, "com.kelu.app.logitech_device_cmd", "decline"}}) {
    size_t from = peer_.Count();
    c.call();
    int at = peer_.WaitFor(10027, from);
    ASSERT_GE(at, 0) << c.value;
    CQVMBMessage_UpdateKeyValueInfo got;
    ASSERT_TRUE(got.ParseMsg(peer_.At(at)));
    EXPECT_EQ(conf_test::U8(got.Get_Key()), c.key);
    EXPECT_EQ(conf_test::U8(got.Get_Value()), c.value);
  }
}

TEST_F(ConfInstanceMgrTest, QueriesAnswerForTheLiveMeetingAndNotThePreload) {
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  ConnectPeer(preload);
  ConfLaunchParam* params = MakeLaunchParams(2);
  // This record is what makes IsInComputerAudio answer 1 further down.
  params->SetRecord(u"recordkey.in.computer.audio", u"1", u"lcp.record.section.confagent");
  CQVXConfInstance* live = Add(params, kSilentPid);
  live->SetCallInNumber(u"111");
  live->SetSharing(1);

  EXPECT_EQ(mgr_->FindPreloadedInstance(), preload);
  EXPECT_EQ(mgr_->FindLiveInstance(), live);
  EXPECT_EQ(mgr_->GetActiveMeetingId(), Hux::CStringW(u"mid"));
  EXPECT_EQ(mgr_->GetActiveMeetingNumber(), 123456);
  // Compares pointers, not contents: the manager hands out the instance's own item, so callers
  // must not keep it once the instance is gone.
  EXPECT_EQ(mgr_->GetActiveMeetingItem(), params->GetMeetingItem());
  EXPECT_EQ(mgr_->GetActiveLaunchParams(), params);
  // An empty id stands for the live meeting, while an unknown id finds nothing instead of falling
  // back to it.
  EXPECT_EQ(mgr_->GetMeetingItemById(u""), params->GetMeetingItem());
  EXPECT_EQ(mgr_->GetMeetingItemById(u"mid"), params->GetMeetingItem());
  EXPECT_EQ(mgr_->GetMeetingItemById(u"other"), nullptr);
  EXPECT_EQ(mgr_->GetConfPassword(u"mid", 0), Hux::CStringW(u"pw"));
  // The id does not match here but the number does, so either one is enough to find the password.
  EXPECT_EQ(mgr_->GetConfPassword(u"x", 123456), Hux::CStringW(u"pw"));
  Hux::CStringW callIn, tollFree;
  EXPECT_EQ(mgr_->GetCallInNumbers(callIn, tollFree), 1);
  EXPECT_EQ(callIn, Hux::CStringW(u"111"));
  EXPECT_EQ(mgr_->IsLiveMeetingSharing(), 1);
  EXPECT_EQ(mgr_->IsInComputerAudio(), 1);
  // Seen from the preload the live instance is another one; seen from the live instance the
  // preload does not count. Null answers 0 although a live instance exists.
  EXPECT_EQ(mgr_->HasOtherLiveInstance(preload), 1);
  EXPECT_EQ(mgr_->HasOtherLiveInstance(live), 0);
  EXPECT_EQ(mgr_->HasOtherLiveInstance(nullptr), 0);
  // A custom message goes to the live process, which has not connected: nothing reaches the preload.
  EXPECT_EQ(mgr_->SendCustomMessage(9, "x", 1), 0);

  // Only the preload is left.
  mgr_->RemoveInstanceByProcessId(static_cast<int>(kSilentPid));
  ASSERT_EQ(Access::Count(*mgr_), 1u);
  EXPECT_EQ(sink_.Of("ReleaseLaunchParam").size(), 1u);
  EXPECT_EQ(mgr_->FindLiveInstance(), nullptr);
  EXPECT_EQ(mgr_->GetActiveMeetingId(), Hux::CStringW());
  EXPECT_EQ(mgr_->GetActiveMeetingNumber(), 0);
  EXPECT_EQ(mgr_->GetActiveMeetingItem(), nullptr);
  EXPECT_EQ(mgr_->GetActiveLaunchParams(), nullptr);
  EXPECT_EQ(mgr_->GetMeetingItemById(u""), nullptr);
  EXPECT_EQ(mgr_->GetCallInNumbers(callIn, tollFree), 0);
  EXPECT_EQ(mgr_->IsLiveMeetingSharing(), 0);
  EXPECT_EQ(mgr_->IsInComputerAudio(), 0);
  int status = -1;
  EXPECT_EQ(mgr_->GetActiveCallOutState(status), 0);
  EXPECT_EQ(mgr_->LeaveLiveMeeting(u"", u"r"), 0);
  // With the live instance gone the same call now goes to the preload and succeeds.
  EXPECT_EQ(mgr_->SendCustomMessage(9, "x", 1), 1);
  EXPECT_GE(peer_.WaitFor(kCustomMessage), 0);
  // An instance can take the setting at once, so the answer is 1 and nothing is kept for a later
  // pass.
  EXPECT_EQ(mgr_->SendStartSettingToMeeting(4, 1, 1, 0), 1);
  EXPECT_GE(peer_.WaitFor(kStartSetting), 0);
  EXPECT_EQ(Access::StartSettingPending(*mgr_), 0);
}

// The application's conference status goes to the live meeting process's instance, else to the preloaded one; a
// handler that removes the instance meanwhile leaves it whole until the status is handled.
TEST_F(ConfInstanceMgrTest, ApplicationStatusReachesTheLiveElseThePreloadedInstance) {
  // With no instance at all the status has nowhere to go and the answer is 0.
  EXPECT_EQ(mgr_->CallActiveConfOp3(u"", 0, 12), 0);
  CQVXConfInstance* preload = Add(nullptr);
  CQVXConfInstance* live = Add(MakeLaunchParams(2), kSilentPid);
  EXPECT_EQ(mgr_->CallActiveConfOp3(u"", 0, 12), 1);
  EXPECT_EQ(live->IsInMeeting(), 1);
  EXPECT_EQ(preload->IsInMeeting(), 0);
  EXPECT_EQ(sink_.Of("OnConfStateChanged"), std::vector<std::string>{"OnConfStateChanged 2"});

  // The removal happens while status 13, the end of the meeting, is still being handled. The
  // post-meeting page is expected once all the same, which needs the instance intact after the
  // callback.
  sink_.duringStateChanged = [&] { mgr_->RemoveInstanceByProcessId(static_cast<int>(kSilentPid)); };
  EXPECT_EQ(mgr_->CallActiveConfOp3(u"", 0, 13), 1);
  // Cleared so that the status sent to the preload below does not run the removal again.
  sink_.duringStateChanged = nullptr;
  EXPECT_EQ(sink_.Of("OpenPostMeetingUrl").size(), 1u);
  ASSERT_EQ(Access::Count(*mgr_), 1u);

  // Only the preload is left, so status 3 reaches it and it becomes the joining instance.
  EXPECT_EQ(mgr_->CallActiveConfOp3(u"", 0, 3), 1);
  EXPECT_EQ(preload->IsJoining(), 1);
}

TEST_F(ConfInstanceMgrTest, ExternalStateNotifiesOnlyWhenTheCombinedStateChanges) {
  mgr_->SetExternalConfState(1);
  // Repeating a state is silent, so the four calls give three lines.
  mgr_->SetExternalConfState(1);
  mgr_->SetExternalConfState(2);
  mgr_->SetExternalConfState(0);
  EXPECT_EQ(sink_.Of("OnConfStateChanged"),
            (std::vector<std::string>{"OnConfStateChanged 1", "OnConfStateChanged 2", "OnConfStateChanged 0"}));

  sink_.lines.clear();
  CQVXConfInstance* live = Add(MakeLaunchParams(2));
  live->OnConferenceStatus(u"", 0, 12);  // in a meeting
  EXPECT_EQ(sink_.Of("OnConfStateChanged"), std::vector<std::string>{"OnConfStateChanged 2"});
  // The meeting holds the combined state at 2, so an external 1 or 0 changes nothing the
  // application can see. In these steps the combined state equals the larger of the two.
  mgr_->SetExternalConfState(1);
  mgr_->SetExternalConfState(0);
  EXPECT_EQ(sink_.Of("OnConfStateChanged").size(), 1u);
  EXPECT_EQ(mgr_->GetConfBusyState(), 2);

  // Ending the meeting with the external state at 1 leaves the combined state at 1.
  mgr_->SetExternalConfState(1);
  live->OnConferenceStatus(u"", 0, 13);
  EXPECT_EQ(sink_.Of("OnConfStateChanged").back(), "OnConfStateChanged 1");
  // Also clears the external state, otherwise the combined state would stay at 1.
  mgr_->LeaveAllMeetings();
  EXPECT_EQ(sink_.Of("OnConfStateChanged").back(), "OnConfStateChanged 0");
  EXPECT_EQ(mgr_->GetConfBusyState(), 0);
}

TEST_F(ConfInstanceMgrTest, ActivateFindsByNumberOrTheLiveMeeting) {
  CQVXConfInstance* live = Add(MakeLaunchParams(2), OwnPid());
  ConnectPeer(live);
  // Number 0 and an empty id are refused outright, even with a live meeting present, and nothing
  // is sent.
  EXPECT_EQ(mgr_->ActivateConf(0, u"r"), 0);
  EXPECT_EQ(mgr_->ActivateConfById(u"", u"r"), 0);
  EXPECT_EQ(peer_.Count(), 0u);
  // No meeting has number 999, so the live one is activated in its place.
  EXPECT_EQ(mgr_->ActivateConf(999, u"any live"), 1);
  int at = peer_.WaitFor(kActivateConf);
  ASSERT_GE(at, 0);
  CQVMBMessage_NotifyActivateConf got;
  ASSERT_TRUE(got.ParseMsg(peer_.At(at)));
  EXPECT_EQ(got.Get_Reason(), Hux::CStringW(u"any live"));
  EXPECT_EQ(mgr_->ActivateConfById(u"mid", u"r"), 1);

  // Status 13 ends the meeting but keeps the instance in the list. The fallback no longer applies
  // to it, so 999 now fails while its own number still works.
  live->OnConferenceStatus(u"", 0, 13);  // ended: found only by its own number or id
  EXPECT_EQ(mgr_->ActivateConf(999, u"r"), 0);
  EXPECT_EQ(mgr_->ActivateConf(123456, u"r"), 1);
  EXPECT_EQ(mgr_->ActivateConfById(u"other", u"r"), 0);
}

TEST_F(ConfInstanceMgrTest, LeaveLiveMeetingWithoutIdLeavesWhateverIsLive) {
  CQVXConfInstance* live = Add(MakeLaunchParams(2), OwnPid());
  ConnectPeer(live);
  // An id that does not match is refused; here only an empty id means whichever meeting is live.
  EXPECT_EQ(mgr_->LeaveLiveMeeting(u"other", u"r"), 0);
  EXPECT_EQ(mgr_->LeaveLiveMeeting(u"", u"empty"), 1);
  int at = peer_.WaitFor(kLeaveConf);
  ASSERT_GE(at, 0);
  CQVMBMessage_NotifyLeaveConf got;
  ASSERT_TRUE(got.ParseMsg(peer_.At(at)));
  EXPECT_EQ(got.Get_Reason(), Hux::CStringW(u"empty"));
  EXPECT_EQ(mgr_->LeaveLiveMeeting(u"mid", u"named"), 1);
  // Searches from just past the first leave message, so that one cannot be counted twice.
  EXPECT_GE(peer_.WaitFor(kLeaveConf, at + 1), 0);
}

TEST_F(ConfInstanceMgrTest, LeaveAllMeetingsSkipsThePreloadAndDropsPendingWork) {
  CQVXConfInstance* preload = Add(nullptr, OwnPid());
  ConnectPeer(preload);
  CQVXConfInstance* live = Add(MakeLaunchParams(2));
  // Sets up a recovery that would report its result on status 12. After LeaveAllMeetings that same
  // status must report nothing.
  Access::SetPendingRecovery(*mgr_, live);
  size_t before = peer_.Count();
  mgr_->LeaveAllMeetings();
  live->OnConferenceStatus(u"", 0, 12);
  EXPECT_TRUE(sink_.Of("OnConfRelaunchResult").empty());
  // The preload is connected, so a leave message sent to it by mistake would arrive within this
  // pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(peer_.CountOf(kLeaveConf, before, peer_.Count()), 0u);
}

TEST_F(ConfInstanceMgrTest, PendingRelaunchSettlesOnTheInstancesOwnReports) {
  CQVXConfInstance* recovered = Add(MakeLaunchParams(6));
  CQVXConfInstance* reconnected = Add(MakeLaunchParams(5));
  Access::SetPendingRecovery(*mgr_, recovered);
  Access::SetPendingReconnect(*mgr_, reconnected);
  recovered->OnConferenceStatus(u"", 0, 3);  // starting: still waiting
  // A full second makes this a complete pass, which must not settle either slot by itself.
  clock_.Advance(Hux::TimeDelta::FromSeconds(1));
  Tick();  // the tick reports for no instance
  EXPECT_TRUE(sink_.Of("OnConfRelaunchResult").empty());
  recovered->OnConferenceStatus(u"", 0, 12);
  reconnected->OnConferenceStatus(u"", 0, 13);
  // The slot was emptied when status 12 reported success, so the later end adds no second result.
  recovered->OnConferenceStatus(u"", 0, 13);
  EXPECT_EQ(sink_.Of("OnConfRelaunchResult"), std::vector<std::string>{"OnConfRelaunchResult 1"});
  EXPECT_EQ(sink_.Of("OnConfReconnectResult"), std::vector<std::string>{"OnConfReconnectResult 0"});
}

TEST_F(ConfInstanceMgrTest, StartLoginAlsoLeavesTheLiveMeeting) {
  CQVXConfInstance* live = Add(MakeLaunchParams(2), OwnPid());
  ConnectPeer(live);
  mgr_->OnStartLogin(u"r", u"mid", u"pw", u"key", u"second", 7);
  // The application hears a different name, OnStartLoginWithMeeting, for this report. The live
  // meeting is also told to leave, with reason "8".
  EXPECT_EQ(sink_.lines, std::vector<std::string>{"OnStartLoginWithMeeting r mid pw key second 7"});
  int at = peer_.WaitFor(kLeaveConf);
  ASSERT_GE(at, 0);
  CQVMBMessage_NotifyLeaveConf got;
  ASSERT_TRUE(got.ParseMsg(peer_.At(at)));
  EXPECT_EQ(got.Get_Reason(), Hux::CStringW(u"8"));
}

TEST_F(ConfInstanceMgrTest, InstanceReportsAreRelayedToTheApplication) {
  // Calls go through the interface an instance holds, so the table tests the relay without needing
  // an instance.
  IQVXConfInstanceSink& in = *mgr_;
  // The test keeps ownership; two cases pass the same raw pointer to the release call and merely
  // check that it is reported.
  auto item = std::make_unique<QV_webservice::LaunchMeetingItem>();
  struct Case {
    std::string name;
    std::function<void()> call;
    std::vector<std::string> lines;  // what the application hears
  };
  const std::vector<Case> cases = {
      {"invite", [&] { in.OnInviteFBBuddy(u"m", 5, 6, 7); }, {"OnInviteFBBuddy m 5 6 7"}},
      {"call command", [&] { in.OnCallCommand(u"m", 3); }, {"OnCallCommand m 3"}},
      {"participants", [&] { in.OnConfPListChanged(u"m", 2, u"u", u"n"); }, {"OnConfPListChanged m 2 u n"}},
      {"start setting", [&] { in.OnStartSetting(4); }, {"OnStartSetting 4"}},
      {"end setting", [&] { in.OnEndSetting(5); }, {"OnEndSetting 5"}},
      {"client log", [&] { in.OnAddClientLog(9, u"p1", u"p2", u"p3", u"p4", u"p5", 1); }, {"OnAddClientLog 9 p1 p2 p3 p4 p5 1"}},
      {"confirm leave", [&] { in.OnConfirmConfLeave(u"r", 1, 2, 3); }, {"OnConfirmConfLeave r 1 2 3"}},
      {"key value", [&] { in.OnUnhandledKeyValue(u"k", u"v"); }, {"OnUnhandledKeyValue k v"}},
      {"proxy", [&] { EXPECT_EQ(in.OnPromptProxyAuth(1, u"s", 80, u"d"), 7); }, {"OnPromptProxyAuth 1 s 80 d"}},
      {"recording", [&] { in.OnStartRecording(1, u"t", u"p"); }, {"OnStartRecording 1 t p"}},
      {"save chat", [&] { in.OnSaveChat(1, u"t", u"p"); }, {"OnSaveChat 1 t p"}},
      {"upgrade", [&] { in.OnUpgradeAccount(u"x"); }, {"OnUpgradeAccount x"}},
      {"force update", [&] { in.OnJoinFailForForceUpdate(8, u"pw"); }, {"OnJoinFailForForceUpdate 8 pw"}},
      {"picture", [&] { in.OnUserUploadPicture(u"/p"); }, {"OnUserUploadPicture /p"}},
      {"name", [&] { in.OnUserUpdateName(u"A", u"B"); }, {"OnUserUpdateName A B"}},
      {"params updated", [&] { in.OnLaunchConfParamUpdated(); }, {"OnLaunchConfParamUpdated"}},
      {"custom", [&] { in.OnCustomMessage(3, "ab", 2); }, {"OnCustomMessage 3 ab"}},
      {"vtls",
       [&] {
         VTLSCertInfo info;
         info.requestID = "req";
         info.cert_HOST = "host";
         // The manager's sink receives a name of its own, OnConfVTLSPrompt, and the host reaches
         // it along with the request id.
         in.OnVTLSPrompt(info);
       },
       {"OnConfVTLSPrompt req host"}},
      {"sip media", [&] { in.OnSIPCallMediaInfo(1, 0, 1, 0, 1, u"s", u"S", u"m", u"M"); }, {"OnSIPCallMediaInfo 10101 s S m M"}},
      {"log text", [&] { in.LogConfText(u"t"); }, {"LogConfText t"}},
      {"item back", [&] { in.ReleaseMeetingItemOrPoolItem(item.get(), 0); }, {"ReleaseMeetingItem"}},
      {"pool item back", [&] { in.ReleaseMeetingItemOrPoolItem(item.get(), 1); }, {"ReleaseMeetingItem"}},
      {"no item", [&] { in.ReleaseMeetingItemOrPoolItem(nullptr, 0); }, {}},
      {"params back", [&] { in.ReleaseLaunchParam(new ConfLaunchParam()); }, {"ReleaseLaunchParam"}},
      {"no params", [&] { in.ReleaseLaunchParam(nullptr); }, {}},
      {"create params", [&] { EXPECT_EQ(in.CreateLaunchParam(), nullptr); }, {"CreateLaunchParam"}},
      {"web invitation",
       [&] {
         int reason = 0;
         // Result and reason both come from the application's sink, so this checks that the answer
         // travels back as well as the call going out.
         EXPECT_EQ(in.SendWebInvitation(u"m", u"a@b", reason), 1);
         EXPECT_EQ(reason, 3);
       },
       {"SendWebInvitation m a@b"}},
      {"call invitation",
       [&] {
         InvitationRecord record(u"jid", u"topic", 1);
         int reason = 0;
         EXPECT_EQ(in.SendCallInvitation(record, reason), 1);
         EXPECT_EQ(reason, 4);
       },
       {"SendCallInvitation"}},
      {"joined", [&] { in.OnConfJoined(u"m", u"5", 1); }, {"OnConfJoined m 5 1"}},
      {"ended url", [&] { in.OnConfEndedUrl(u"m", u"5", u"https://after"); }, {"OpenPostMeetingUrl m 5 https://after"}},
      {"event 46", [&] { in.OnConfEvent46(5, u"u", u"d"); }, {"OnConfEvent46 5 u d"}},
      {"base64",
       [&] {
         Hux::CStringA out;
         EXPECT_EQ(in.DecodeBase64Text("YQ==", out), 1);
         EXPECT_EQ(out.str(), "decoded");
       },
       {"DecodeBase64Text YQ=="}},
      {"resolve", [&] { EXPECT_EQ(in.ResolveMeetingString(u"t"), 42); }, {"ResolveMeetingString t"}},
      {"media handler", [&] { EXPECT_EQ(in.GetMediaAPIResponseHandler(), nullptr); }, {"GetMediaAPIResponseHandler"}},
      {"protector",
       [&] {
         // The answer is set here and no line is expected, so the returned text is the only proof
         // of the relay.
         sink_.dataProtectorPassword = u"secret";
         Hux::CStringW out;
         in.GetDataProtectorPassword(out);
         EXPECT_EQ(out, Hux::CStringW(u"secret"));
       },
       {}},
      {"state", [&] { in.OnConfStateChanged(nullptr, 1); }, {"OnConfStateChanged 1"}},
      {"status event", [&] { in.PostConfStatusEvent(5); }, {}},
      {"flag event", [&] { in.PostConfFlagEvent(7); }, {}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a line left by an earlier one cannot hide a missing call.
    sink_.lines.clear();
    c.call();
    EXPECT_EQ(sink_.lines, c.lines) << c.name;
  }
  // The status and flag events go to the host's UI sink instead, which is why their cases expect
  // no lines. It is not cleared between cases, so both show here in order; the flag value 7
  // arrives as 1.
  EXPECT_EQ(host_.ui.Lines(), (std::vector<std::string>{"OnPTAppEvent 24 5", "OnPTAppEvent 50 1"}));

  // Without the application's sink nothing is relayed and every answer is empty.
  mgr_->Term();
  sink_.lines.clear();
  int reason = 0;
  Hux::CStringA decoded;
  // Starts with text so that the check can tell an emptied result from one left untouched.
  Hux::CStringW password = u"old";
  in.OnStartSetting(1);
  in.OnConfStateChanged(nullptr, 2);
  EXPECT_EQ(in.OnPromptProxyAuth(1, u"s", 1, u"d"), 0);
  EXPECT_EQ(in.SendWebInvitation(u"m", u"e", reason), 0);
  EXPECT_EQ(in.DecodeBase64Text("YQ==", decoded), 0);
  in.GetDataProtectorPassword(password);
  EXPECT_EQ(password, Hux::CStringW());
  // With no sink to take the parameters the manager has to free them itself.
  in.ReleaseLaunchParam(new ConfLaunchParam());  // freed here, not leaked
  EXPECT_TRUE(sink_.lines.empty());
}

TEST_F(ConfInstanceMgrTest, ClientGUIDIsReadOnceOrCreatedAndStored) {
  // Init already made one and stored it.
  Hux::CStringW stored = props_.Get(u"KeluChat", u"com.kelu.client.GUID");
  // 36 characters are 32 hexadecimal digits and four hyphens, so the stored form has no braces.
  EXPECT_EQ(stored.GetLength(), 36u);
  EXPECT_EQ(mgr_->GetClientGUID(), stored);

  props_.Set(u"KeluChat", u"com.kelu.client.GUID", u"KEPT");
  // A second manager that has not been through Init. It finds the stored value on first use and
  // takes it as it is, without checking its form.
  CQVXConfInstanceMgr other;
  EXPECT_EQ(other.GetClientGUID(), Hux::CStringW(u"KEPT"));
  props_.Set(u"KeluChat", u"com.kelu.client.GUID", u"CHANGED");
  // The value read first is kept in memory, so a later change in the store does not reach this
  // manager.
  EXPECT_EQ(other.GetClientGUID(), Hux::CStringW(u"KEPT"));
}

TEST_F(ConfInstanceMgrTest, PoolNeverAsksForItemsHoweverLongTheManagerRuns) {
  // 40 steps of 30 s make 20 minutes of fake time, and every step is long enough for a full pass.
  // Since no items were ever requested, clearing the pool afterwards has none to give back.
  for (int i = 0; i < 40; ++i) {
    clock_.Advance(Hux::TimeDelta::FromSeconds(30));
    Tick();
  }
  mgr_->ClearPreScheduledPool();
  mgr_->ClearPreScheduledPoolAtLogin();
  EXPECT_TRUE(sink_.Of("RequestPreScheduledConfs").empty());
  EXPECT_TRUE(sink_.Of("ReleaseMeetingItem").empty());
}

}  // namespace
