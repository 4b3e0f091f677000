#include "app/dnd_presence_keeper.h"

namespace {

constexpr Hux::TimeDelta kCheckGap = Hux::TimeDelta::FromSeconds(10);
constexpr Hux::TimeDelta kPresenceGap = Hux::TimeDelta::FromSeconds(20);

// A check runs again once its gap has passed, and at once when the clock went back or stood still.
bool CheckGateOpen(Hux::Time& last, Hux::Time now) {
  if (!last.is_null() && last < now && now - last < kCheckGap) return false;
  last = now;
  return true;
}

}  // namespace

void DndPresenceKeeper::Reset() {
  enterCheckTime_ = Hux::Time();
  presenceChangeTime_ = Hux::Time();
  leaveCheckTime_ = Hux::Time();
}

// After a clock change backwards the presence waits until the clock passes the stored time again.
void DndPresenceKeeper::ChangePresence(Host& host, int presence, Hux::Time now) {
  if (!presenceChangeTime_.is_null() && now - presenceChangeTime_ < kPresenceGap) return;
  host.SetPresence(presence);
  presenceChangeTime_ = now;
}

void DndPresenceKeeper::Enter(Host& host, Hux::Time now) {
  const int presence = host.GetPresence();
  if (presence == kPresenceDnd || presence == kPresenceNone) return;
  if (!CheckGateOpen(enterCheckTime_, now)) return;
  const int inPeriod = host.IsInDndPeriod();
  const int snooze = host.IsSnoozeActive();
  if (!inPeriod && !snooze) return;
  const int dndNow = host.IsDndNowActive();
  if (inPeriod && !snooze && dndNow) return;
  if (!dndNow) host.EndDndNow();
  ChangePresence(host, kPresenceDnd, now);
}

void DndPresenceKeeper::Leave(Host& host, Hux::Time now) {
  if (host.GetPresence() != kPresenceDnd) return;
  if (!CheckGateOpen(leaveCheckTime_, now)) return;
  const int inPeriod = host.IsInDndPeriod();
  const int snooze = host.IsSnoozeActive();
  const int dndNow = host.IsDndNowActive();
  if (snooze) return;
  if (inPeriod && !dndNow) return;
  ChangePresence(host, host.IsBusyInMeeting() ? kPresenceBusy : kPresenceAvailable, now);
}
