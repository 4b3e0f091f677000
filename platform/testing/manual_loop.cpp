/*
 * Drives the main message loop by hand on the calling thread, with a fake clock that moves from
 * one due timer to the next. The loop is reset when the object is made and when it goes.
 */
#include "platform/testing/manual_loop.h"

namespace hux_test {

ManualLoop::ManualLoop() : own_clock_(std::make_unique<ScopedFakeClock>()), clock_(own_clock_.get()) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CMessageLoop::Main()->BindToCurrentThread();
}

// The clock stays the caller's and must outlive this object.
ManualLoop::ManualLoop(FakeClock* clock) : clock_(clock) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CMessageLoop::Main()->BindToCurrentThread();
}

ManualLoop::~ManualLoop() {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CMessageLoop::Main()->UnbindFromCurrentThread();
}

void ManualLoop::RunFor(int64_t ms) {
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  const int64_t target = clock_->MonotonicMicros() + ms * 1000;
  loop->RunPendingTasks();
  for (;;) {
    int64_t due = loop->NextTimerDueMicros();
    // A negative due time ends the stepping. RunFor(50) with timers due at 20 and 70 ms runs the
    // first at 20, then moves on to 50.
    if (due < 0 || due > target) break;
    int64_t now = clock_->MonotonicMicros();
    if (due > now) clock_->Advance(Hux::TimeDelta::FromMicroseconds(due - now));
    loop->RunOneDueTimer(clock_->MonotonicMicros());
    loop->RunPendingTasks();
  }
  int64_t now = clock_->MonotonicMicros();
  if (target > now) clock_->Advance(Hux::TimeDelta::FromMicroseconds(target - now));
  loop->RunPendingTasks();
}

int ManualLoop::RunUntilIdle() { return Hux::CMessageLoop::Main()->RunPendingTasks(); }

}  // namespace hux_test
