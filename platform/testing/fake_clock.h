#pragma once
// A settable clock: wall and monotonic time move separately, wall also backwards.

#include <atomic>
#include <cstdint>

#include "hux/clock.h"
#include "hux/time.h"

namespace hux_test {

class FakeClock : public Hux::IClockSource {
 public:
  // Starts at 2026-01-05 09:00:00 UTC on the wall and 1 s on the monotonic clock.
  FakeClock();

  int64_t WallMicros() override { return wall_us_.load(); }
  int64_t MonotonicMicros() override { return mono_us_.load(); }

  Hux::Time Now() const;
  Hux::TimeTicks NowTicks() const;
  void SetNow(Hux::Time t);
  void SetTimeT(time_t t);
  void AdvanceWall(Hux::TimeDelta d);
  // Negative steps are ignored: the monotonic clock never goes back.
  void AdvanceMonotonic(Hux::TimeDelta d);
  // Both clocks by the same step.
  void Advance(Hux::TimeDelta d);

 private:
  std::atomic<int64_t> wall_us_;
  std::atomic<int64_t> mono_us_;
};

// Installs itself for its lifetime, restores the previous source after, and clears the server-time
// offset both ways so cases do not leak into each other.
class ScopedFakeClock : public FakeClock {
 public:
  ScopedFakeClock();
  ~ScopedFakeClock() override;
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

 private:
  Hux::IClockSource* previous_;
};

}  // namespace hux_test
