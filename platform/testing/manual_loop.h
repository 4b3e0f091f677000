#pragma once
// Drives the main message loop on the test thread under a fake clock: nothing waits, time moves only
// when the test says so.

#include <cstdint>
#include <memory>

#include "hux/message_loop.h"
#include "platform/testing/fake_clock.h"

namespace hux_test {

class ManualLoop {
 public:
  // With its own fake clock, installed for the loop's lifetime.
  ManualLoop();
  // With a fake clock the test installed (not owned).
  explicit ManualLoop(FakeClock* clock);
  ~ManualLoop();
  ManualLoop(const ManualLoop&) = delete;
  ManualLoop& operator=(const ManualLoop&) = delete;

  FakeClock& clock() { return *clock_; }
  Hux::CMessageLoop* loop() { return Hux::CMessageLoop::Main(); }

  // Moves both clocks forward by ms, stopping at each timer's due time to fire it; posted tasks run
  // as they come, before the next timer.
  void RunFor(int64_t ms);
  // Runs posted tasks (and those they post) without moving time; returns how many ran.
  int RunUntilIdle();

  bool quit_requested() const { return Hux::CMessageLoop::Main()->quit_requested(); }
  int exit_code() const { return Hux::CMessageLoop::Main()->exit_code(); }

 private:
  std::unique_ptr<ScopedFakeClock> own_clock_;
  FakeClock* clock_;
};

}  // namespace hux_test
