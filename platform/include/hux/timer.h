#pragma once
// Window-less repeating timer: the thread's message loop keeps a map from timer id to object and
// calls the object's callback on that thread.

#include <cstdint>
#include <memory>

#include "hux/export.h"

namespace Hux {

constexpr unsigned int kWmTimer = 0x0113;

class HUX_API CTimerProc {
 public:
  virtual ~CTimerProc() = default;
  // Called with window 0, kWmTimer, the timer id and the monotonic tick in milliseconds.
  virtual void OnTimer(uint64_t hwnd, unsigned int message, uintptr_t timerId, uint32_t tickMs) = 0;
};

class HUX_API CTimer : public CTimerProc {
 public:
  CTimer();
  ~CTimer() override;
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Starts on the calling thread's loop and returns the id; 0 on a thread without a loop.
  // Starting a running timer restarts it with the new period.
  uintptr_t Start(unsigned int periodMs);
  // Harmless when not running.
  void Stop();
  // See CMessageLoop::SetTimerFollowsWork and SetTimerNextDue; false when not running.
  bool FollowLoopWork(bool follows);
  bool SetNextDue(int64_t delayMicros);
  uintptr_t GetTimerId() const { return id_; }

 private:
  struct LoopRef;
  uintptr_t id_ = 0;
  std::unique_ptr<LoopRef> loop_;
};

}  // namespace Hux
