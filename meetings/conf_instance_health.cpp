/*
 * Judges on each check whether a meeting process still counts as present and tells the caller,
 * through the result, whether to recover, reconnect or report a failed launch. CheckHealth hands
 * out a pending restart first, then looks for a lost channel or an ended process, and reaches the
 * time-outs only when it finds neither. A time-out returns the running answer unchanged until it
 * fires; all but the leave time-out then set givenUp_, which reduces later checks to the presence
 * test.
 */
#include "hux/log.h"
#include "hux/process.h"
#include "hux/time.h"
#include "meetings/conf_instance.h"
#include "meetings/ipc_listener.h"
#include "qv_webservice/conf_launch_param.h"
#include "qv_webservice/meeting_item.h"

namespace {

constexpr int64_t kMissedIntervalSeconds = 10;
constexpr int kHangIntervals = 4;
constexpr int kHangIntervalsAfterLongGap = 9;
constexpr int64_t kLongGapSeconds = 30;
constexpr int64_t kSelectionTimeoutSeconds = 30;
constexpr int64_t kLaunchTimeoutSeconds = 30;
constexpr int64_t kRecoveryGraceSeconds = 60;
constexpr int kErrorTimedOut = 4;
constexpr int64_t kItemOptionVideoOnBit = int64_t{1} << 2;

// Whole seconds from `since` to now; never true while the clock stands before `since`.
bool AtLeastSecondsSince(const Hux::Time& since, int64_t seconds) {
  Hux::Time now = Hux::Time::Now();
  if (now < since) return false;
  return (now - since).InSeconds() >= seconds;
}

}  // namespace

int CQVXConfInstance::CheckHealth(ConfCheckResult& result, int64_t leaveLimitSeconds) {
  result.recover = 0;
  result.launchFailed = 0;
  result.reconnect = restarting_;
  result.errorCode = 0;
  result.reason1 = reason1_;
  result.reason2 = reason2_;
  result.reason3 = reason3_;
  result.reason4 = reason4_;
  result.reason5 = reason5_;
  if (restartJoin_) {
    result.reconnect = 0;
    result.recover = 0;
  }
  // A restart is reported once.
  if (restarting_) {
    restarting_ = 0;
    reason1_ = reason2_ = reason3_ = reason4_ = reason5_ = 0;
  }
  // Saved before IsProcessRunning can overwrite state_ with kStateGone; ProcessGone needs the
  // earlier state to tell a crash in a meeting from an ordinary end.
  const int prevState = state_;
  // Once given up, the time-outs stay silent, so one hang is not reported again on every check.
  if (givenUp_) return IsChannelLost() ? 0 : IsProcessRunning();

  if (IsChannelLost()) {
    Hux::LogWarning("meetings", "meeting process %u lost: its channel was dropped", GetProcessId());
    state_ = kStateGone;
    ProcessGone(result, prevState);
    return 0;
  }
  if (!IsProcessRunning()) {
    // A process that ends right after its last status (a normal leave) must not read as a crash: its final
    // messages are handled on the next ticks before the end is judged.
    if (goneGraceChecks_ < kGoneGraceChecks && listener_ && listener_->HasUndeliveredMessages()) {
      ++goneGraceChecks_;
      return 1;
    }
    ProcessGone(result, prevState);
    return 0;
  }

  int r = 1;
  if (!leftAt_.is_null()) {
    r = LeaveTimeout(result, leaveLimitSeconds, r);
  } else if (!deadlockDetectionOff_ && !lastMessageAt_.is_null()) {
    r = MessageTimeout(result, prevState, r);
  }
  if (!leftAt_.is_null() && !selectedAt_.is_null() && selectAckAt_.is_null())
    r = SelectionTimeout(result, prevState, r);
  // A preloaded process may wait without a meeting, so its silence is no launch failure. Once
  // lastMessageAt_ is set, MessageTimeout takes over.
  const int action = GetActionType();
  if (!createdAt_.is_null() && action != 0 && action != kActionPreload && lastMessageAt_.is_null())
    r = LaunchTimeout(result, r);
  return r;
}

// Not a pure query: finding the process ended closes the handle and moves state_ to kStateGone. A
// process not yet started reads as running, so it is not taken for dead.
int CQVXConfInstance::IsProcessRunning() {
  Hux::CCriticalLock lock(lock_);
  if (!processStarted_) return 1;
  if (!processHandle_.IsValid()) return 0;
  int running = processHandle_.Running();
  if (running > 0) return 1;
  // A handle that names no process is only forgotten; an ended process also counts as gone.
  if (running == 0) state_ = kStateGone;
  processHandle_.Reset();
  process_.processHandle = -1;
  return 0;
}

int CQVXConfInstance::IsChannelLost() {
  Hux::CCriticalLock lock(lock_);
  return listener_ && listener_->IsLost() ? 1 : 0;
}

void CQVXConfInstance::ProcessGone(ConfCheckResult& result, int prevState) {
  if (prevState == kStateJoining || prevState == kStateInMeeting) {
    result.recover = 1;
    if (GetActionType() == kActionRecovery) {
      // A recovery launch that dies at once is not relaunched again.
      const Hux::Time& since = !selectedAt_.is_null() ? selectedAt_ : createdAt_;
      // Recovery is allowed again only 60 s after selection, or after creation if nothing was
      // selected: a process lost after 20 s gives 0, after 75 s gives 1.
      result.recover = !since.is_null() && AtLeastSecondsSince(since, kRecoveryGraceSeconds) ? 1 : 0;
    }
    if (result.recover && launchParams_ && GetMeetingId().IsEmpty() && GetMeetingNumber() == 0 &&
        launchParams_->GetJoinText1().IsEmpty() && launchParams_->GetJoinText2().IsEmpty()) {
      // Nothing to rejoin.
      result.recover = 0;
    }
  } else if (prevState <= 3) {
    result.diedBeforeStart = 1;
  } else if (restartRequested_) {
    result.reconnect = 1;
  }
}

int CQVXConfInstance::LeaveTimeout(ConfCheckResult& result, int64_t limitSeconds, int r) {
  if (!AtLeastSecondsSince(leftAt_, limitSeconds) || deadlockDetectionOff_) return r;
  result.errorCode = 0;
  state_ = kStateGone;
  // The instance stops watching the process; the handle is closed rather than leaked.
  Hux::CCriticalLock lock(lock_);
  processHandle_.Reset();
  process_.processHandle = -1;
  return 0;
}

// The count is tested before it grows, so the verdict comes one check late: with a check each
// second and no messages, intervals are counted at 10, 20, 30 and 40 s and the hang is reported at
// 41 s.
int CQVXConfInstance::MessageTimeout(ConfCheckResult& result, int prevState, int r) {
  if (missedIntervals_ >= (longGapSeen_ ? kHangIntervalsAfterLongGap : kHangIntervals)) {
    Hux::LogWarning("meetings", "meeting process %u hangs: no message for %d intervals", GetProcessId(),
                    missedIntervals_);
    givenUp_ = 1;
    result.launchFailed = 1;
    if (prevState <= 3) result.diedBeforeStart = 1;
    if (restartRequested_) result.reconnect = 1;
    result.errorCode = state_ == kStateJoining ? kErrorTimedOut : 0;
    // A hung process still exists, so the answer stays 1 and launchFailed carries the verdict.
    r = 1;
    if (prevState == kStateJoining || prevState == kStateInMeeting) {
      result.recover = 1;
      MeetingItem* item = GetMeetingItem();
      if (videoDeviceState_ == u"start" && item) item->SetOptionWord(item->GetOptionWord() & ~kItemOptionVideoOnBit);
    }
  }
  if (AtLeastSecondsSince(lastMessageAt_, kMissedIntervalSeconds)) {
    const bool longGap = AtLeastSecondsSince(lastMessageAt_, kLongGapSeconds);
    ++missedIntervals_;
    // Restarting the clock counts each interval once; otherwise every later check would add one. A
    // 30 s gap therefore means this step was not run for a while or the clock jumped, and raises
    // the limit from 4 to 9.
    lastMessageAt_ = Hux::Time::Now();
    if (longGap) longGapSeen_ = 1;
  }
  return r;
}

int CQVXConfInstance::SelectionTimeout(ConfCheckResult& result, int prevState, int r) {
  if (!AtLeastSecondsSince(selectedAt_, kSelectionTimeoutSeconds)) return r;
  Hux::LogWarning("meetings", "meeting process %u did not acknowledge its meeting within %d s", GetProcessId(),
                  static_cast<int>(kSelectionTimeoutSeconds));
  givenUp_ = 1;
  result.launchFailed = 1;
  selectAckAt_ = Hux::Time::Now();
  if (prevState <= 3) result.diedBeforeStart = 1;
  if (restartRequested_) result.reconnect = 1;
  result.errorCode = kErrorTimedOut;
  return 1;
}

int CQVXConfInstance::LaunchTimeout(ConfCheckResult& result, int r) {
  if (!AtLeastSecondsSince(createdAt_, kLaunchTimeoutSeconds)) return r;
  Hux::LogWarning("meetings", "meeting process %u sent nothing within %d s of its start", GetProcessId(),
                  static_cast<int>(kLaunchTimeoutSeconds));
  givenUp_ = 1;
  result.launchFailed = 1;
  // Stamped although nothing arrived, so that CheckHealth's condition for this time-out no longer
  // holds.
  lastMessageAt_ = Hux::Time::Now();
  result.errorCode = kErrorTimedOut;
  return 1;
}
