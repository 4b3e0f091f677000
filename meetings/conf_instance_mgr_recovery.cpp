// The health walk over the meeting instances, and the recovery and reconnect of ended meeting processes.

#include "hux/random.h"
#include "meetings/conf_check_result.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "qv_webservice/conf_launch_param.h"

namespace {

// Checks the health of the meeting instances and brings ended meetings back. CheckInstances
// removes an ended instance and hands its launch parameters to Recover or ScheduleReconnect. A
// reconnect runs at once or waits in a RelaunchTimer, which a later CheckInstances pass fires.
// Both roads start the process through StartRelaunchInstance and remember the new instance as
// pending until it settles or ends. The parameters travel as raw pointers, so a path that starts
// no process must give them back through GiveBackLaunchParams.
constexpr int64_t kReconnectBaseDelayMs = 1500;
constexpr int64_t kReconnectExtraBaseDelayMs = 500;
constexpr uint32_t kReconnectRandomSpanMs = 5000;
constexpr int kRecoveryLimit = 3;
constexpr int kLaunchFailureLimit = 3;
// Reconnect action types by reason, and without one.
constexpr int kActionReconnect = 5;
constexpr int kActionReconnectReason1 = 7;
constexpr int kActionReconnectReason2 = 8;
constexpr int kActionReconnectReason3 = 10;
constexpr int kActionReconnectReason4 = 11;

// The cast to unsigned comes before the remainder, so a negative random number cannot give a
// negative delay. The result lies between 0 and 4999.
int64_t RandomSpanMs() { return static_cast<int64_t>(static_cast<uint32_t>(k_rand()) % kReconnectRandomSpanMs); }

Hux::CStringW MeetingIdOf(const ConfLaunchParam* params) {
  MeetingItem* item = params ? params->GetMeetingItem() : nullptr;
  return item ? item->GetMeetingId() : Hux::CStringW();
}

}  // namespace

// The delay is 1500 ms plus a random part, so 1500 to 6499 ms. An item that wants extra delay adds
// 500 ms and a second random part: random values 1000 and 2000 give 2500 + 2500 = 5000 ms.
RelaunchTimer::RelaunchTimer(ConfLaunchParam* params)
    : params_(params), start_(Hux::Time::Now()), delayMs_(kReconnectBaseDelayMs + RandomSpanMs()) {
  MeetingItem* item = params ? params->GetMeetingItem() : nullptr;
  if (item && item->WantsExtraReconnectDelay()) delayMs_ += kReconnectExtraBaseDelayMs + RandomSpanMs();
}

// A clock set back behind the start time makes the timer due at once instead of prolonging the
// wait.
bool RelaunchTimer::IsDue(const Hux::Time& now) const {
  return now < start_ || (now - start_).InMilliseconds() >= delayMs_;
}

void CQVXConfInstanceMgr::CheckInstances(const Hux::Time& now) {
  ConfCheckResult result;
  ConfLaunchParam* relaunchParams = nullptr;
  int wasStart = 0;
  uint32_t processId = 0;
  int alive = 1;
  for (size_t i = 0; i < instances_.size(); ++i) {
    CQVXConfInstance* instance = instances_[i].get();
    if (!instance) continue;
    // Cleared for each instance. After the loop, result and alive describe the instance that ended
    // the walk, or the last one checked.
    result = ConfCheckResult();
    alive = instance->CheckHealth(result, kTickLeaveLimitSeconds);
    // Fetched while the instance is still in the list, because it may be removed further down.
    if (result.recover || result.reconnect) {
      wasStart = instance->IsStartAction();
      relaunchParams = instance->GetLaunchParams(1);
    }
    if (result.diedBeforeStart) ++earlyDeathCount_;
    if (result.launchFailed) {
      ++launchFailureCount_;
      processId = instance->GetProcessId();
    }
    if (result.recover) ++recoveryCount_;
    if (!alive) BroadcastDeviceReady();
    if ((!result.launchFailed && (result.reconnect || result.recover)) || !alive) {
      // A relaunched instance that ends while pending counts as a failed attempt. The pointer is
      // cleared before the removal so that it does not outlive its list entry.
      if (instance == pendingReconnect_) {
        pendingReconnect_ = nullptr;
        if (sink_) sink_->OnConfReconnectResult(0);
      } else if (instance == pendingRecovery_) {
        pendingRecovery_ = nullptr;
        if (sink_) sink_->OnConfRelaunchResult(0);
      }
      RemoveInstanceAt(i);
      // Removal shifts the list under the index, so the walk stops and the remaining instances
      // wait for the next pass.
      break;
    }
    if (result.launchFailed) {
      // A hung process is only reported: it keeps its meeting, which a later check may still relaunch.
      if (relaunchParams) {
        instance->SetLaunchParams(relaunchParams);
        // Cleared because the instance has the parameters again; the release after the loop must
        // not touch them.
        relaunchParams = nullptr;
      }
      break;
    }
  }

  // A launch failure goes first, so a result that also asks for recovery is only reported in this
  // pass.
  if (result.launchFailed) {
    if (sink_) {
      int code = confState_ != kStateNone ? kLaunchErrorHungInMeeting : result.errorCode;
      sink_->OnConfLaunchError(code, static_cast<int>(processId));
    }
  } else if (result.recover) {
    Recover(relaunchParams, 0);
    // Recover has taken over the parameters, and clearing the pointer prevents a second release
    // below.
    relaunchParams = nullptr;
  } else if (result.reconnect) {
    // The first four reasons stay set until Relaunch consumes them. The fifth selects elevation,
    // not an action type.
    if (result.reason1) reconnectReason1_ = 1;
    if (result.reason2) reconnectReason2_ = 1;
    if (result.reason3) reconnectReason3_ = 1;
    if (result.reason4) reconnectReason4_ = 1;
    if (result.reason5) elevatedRelaunch_ = 1;
    int anyReason =
        reconnectReason1_ || reconnectReason2_ || reconnectReason3_ || reconnectReason4_ || elevatedRelaunch_;
    ScheduleReconnect(relaunchParams, wasStart, anyReason ? 1 : 0);
    relaunchParams = nullptr;
    // Reset only after ScheduleReconnect. The fifth reason forces an immediate relaunch, so
    // StartRelaunchInstance has read the flag by now.
    elevatedRelaunch_ = 0;
  }
  GiveBackLaunchParams(relaunchParams);

  if (relaunchTimer_ && relaunchTimer_->IsDue(now)) {
    std::unique_ptr<RelaunchTimer> timer = std::move(relaunchTimer_);
    ConfLaunchParam* params = timer->TakeLaunchParams();
    // If a meeting is active by the time the delay ends, the reconnect is dropped and its
    // parameters are given back.
    if (!GetActiveMeetingItem()) {
      Relaunch(params);
    } else {
      GiveBackLaunchParams(params);
    }
  }

  if (!alive && sink_) sink_->OnConfProcessEnded();
}

void CQVXConfInstanceMgr::Recover(ConfLaunchParam* launchParams, int fromFailure) {
  if (!launchParams || !sink_) {
    GiveBackLaunchParams(launchParams);
    return;
  }
  // Recovery is off unless the sink raises this value.
  int allow = 0;
  sink_->OnConfRelaunchBegin(allow);
  const Hux::CStringW meetingId = MeetingIdOf(launchParams);
  sink_->OnConfRelaunchNote(0, kRelaunchKind + fromFailure);
  if (fromFailure && launchFailureCount_ >= kLaunchFailureLimit) {
    launchFailureCount_ = 0;
    allow = 0;
  } else if (recoveryCount_ >= kRecoveryLimit) {
    recoveryCount_ = 0;
    allow = 0;
  }
  if (!allow) {
    GiveBackLaunchParams(launchParams);
    return;
  }
  launchParams->SetActionType(CQVXConfInstance::kActionRecovery);
  int outCode = 0;
  pendingRecovery_ = StartRelaunchInstance(launchParams, outCode);
  if (pendingRecovery_) return;
  GiveBackLaunchParams(launchParams);
  if (!sink_) return;
  sink_->OnConfRelaunchFailed(meetingId, kRelaunchKind, outCode);
  sink_->OnConfRelaunchResult(0);
  if (outCode == kLaunchPreloadRefused) sink_->OnConfLaunchError(kLaunchErrorPreloadRefused, 0);
}

void CQVXConfInstanceMgr::ScheduleReconnect(ConfLaunchParam* launchParams, int wasStart, int anyReason) {
  if (!launchParams) return;
  if (sink_) sink_->PostConfEvent5();
  // Starts and reconnects with a reason run immediately; only a plain join waits for the random
  // delay.
  if (wasStart || anyReason) {
    Relaunch(launchParams);
    return;
  }
  // Gives back the parameters of a reconnect still waiting, which the new timer replaces.
  DeleteRelaunchTimer();
  relaunchTimer_ = std::make_unique<RelaunchTimer>(launchParams);
}

void CQVXConfInstanceMgr::Relaunch(ConfLaunchParam* launchParams) {
  if (!launchParams || !sink_) {
    GiveBackLaunchParams(launchParams);
    return;
  }
  int action = kActionReconnect;
  // The first reason in this order wins: reasons 2 and 3 together give action 8. All four are then
  // cleared, so reason 3 does not carry over to the next relaunch.
  if (reconnectReason1_) {
    action = kActionReconnectReason1;
  } else if (reconnectReason2_) {
    action = kActionReconnectReason2;
  } else if (reconnectReason3_) {
    action = kActionReconnectReason3;
  } else if (reconnectReason4_) {
    action = kActionReconnectReason4;
  }
  reconnectReason1_ = reconnectReason2_ = reconnectReason3_ = reconnectReason4_ = 0;
  launchParams->SetActionType(action);
  const Hux::CStringW meetingId = MeetingIdOf(launchParams);
  int outCode = 0;
  pendingReconnect_ = StartRelaunchInstance(launchParams, outCode);
  if (pendingReconnect_) return;
  GiveBackLaunchParams(launchParams);
  if (!sink_) return;
  sink_->OnConfRelaunchFailed(meetingId, kRelaunchKind, outCode);
  sink_->OnConfReconnectResult(0);
  if (outCode == kLaunchPreloadRefused) sink_->OnConfLaunchError(kLaunchErrorPreloadRefused, 0);
}

CQVXConfInstance* CQVXConfInstanceMgr::StartRelaunchInstance(ConfLaunchParam* launchParams, int& outCode) {
  return CreateAndStartInstance(launchParams, elevatedRelaunch_, outCode);
}

// The parameters go back to the sink that created them, or are deleted directly when there is no
// sink.
void CQVXConfInstanceMgr::GiveBackLaunchParams(ConfLaunchParam* launchParams) {
  if (!launchParams) return;
  if (sink_) {
    sink_->ReleaseLaunchParam(launchParams);
  } else {
    delete launchParams;
  }
}

void CQVXConfInstanceMgr::DeleteRelaunchTimer() {
  if (!relaunchTimer_) return;
  GiveBackLaunchParams(relaunchTimer_->TakeLaunchParams());
  relaunchTimer_.reset();
}
