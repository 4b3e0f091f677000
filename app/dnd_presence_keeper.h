#pragma once
// Keeps the chat presence in line with the do-not-disturb settings: do-not-disturb while a period or a
// snooze is active, available (or busy in a meeting) afterwards. The checks are gated in time so a
// presence the user sets by hand is overridden at most every 20 seconds.

#include "hux/time.h"

class DndPresenceKeeper {
 public:
  // Presence values of the messenger.
  static constexpr int kPresenceNone = 0;
  static constexpr int kPresenceBusy = 2;
  static constexpr int kPresenceAvailable = 3;
  static constexpr int kPresenceDnd = 4;

  // What the checks read and change.
  class Host {
   public:
    virtual int GetPresence() = 0;
    virtual void SetPresence(int presence) = 0;
    virtual int IsInDndPeriod() = 0;
    virtual int IsSnoozeActive() = 0;
    virtual int IsDndNowActive() = 0;
    virtual void EndDndNow() = 0;
    virtual int IsBusyInMeeting() = 0;

   protected:
    ~Host() = default;
  };

  void Enter(Host& host, Hux::Time now);
  void Leave(Host& host, Hux::Time now);
  // The next checks run (and may change the presence) at once.
  void Reset();

 private:
  void ChangePresence(Host& host, int presence, Hux::Time now);

  Hux::Time enterCheckTime_;
  Hux::Time presenceChangeTime_;
  Hux::Time leaveCheckTime_;
};
