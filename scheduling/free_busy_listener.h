#pragma once
// Told when the user's busy-in-a-meeting state changes; the messenger listens to the meeting manager.

class IKeluFreeBusyListener {
 public:
  // source 2 is the meeting; busy 1 shows the user as busy.
  virtual int OnFreeBusyChanged(int source, int busy) = 0;  // 0

 protected:
  ~IKeluFreeBusyListener() = default;
};
