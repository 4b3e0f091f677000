/*
 * Keeps two atomic microsecond counters that move only when told to. The wall counter runs from
 * 1970 and is shifted to Hux::Time's own epoch in Now and back in SetNow. ScopedFakeClock makes
 * such a clock the process's source while it lives.
 */
#include "platform/testing/fake_clock.h"

namespace hux_test {
namespace {
constexpr int64_t kStartWallSince1970 = 1767603600LL * 1000000;  // 2026-01-05 09:00:00 UTC
constexpr int64_t kStartMonotonic = 1000000;
}  // namespace

FakeClock::FakeClock() : wall_us_(kStartWallSince1970), mono_us_(kStartMonotonic) {}

Hux::Time FakeClock::Now() const {
  return Hux::Time::FromInternalValue(wall_us_.load() + Hux::Time::kTimeTToMicrosecondsOffset);
}

Hux::TimeTicks FakeClock::NowTicks() const { return Hux::TimeTicks::FromInternalValue(mono_us_.load()); }

void FakeClock::SetNow(Hux::Time t) { wall_us_.store(t.ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset); }

void FakeClock::SetTimeT(time_t t) { wall_us_.store(static_cast<int64_t>(t) * 1000000); }

void FakeClock::AdvanceWall(Hux::TimeDelta d) { wall_us_.fetch_add(d.InMicroseconds()); }

void FakeClock::AdvanceMonotonic(Hux::TimeDelta d) {
  if (d.InMicroseconds() > 0) mono_us_.fetch_add(d.InMicroseconds());
}

// A step of -1 s sets only the wall clock back.
void FakeClock::Advance(Hux::TimeDelta d) {
  AdvanceWall(d);
  AdvanceMonotonic(d);
}

// SetClockSource hands back the source it replaces. Nested clocks must therefore end in reverse
// order.
ScopedFakeClock::ScopedFakeClock() : previous_(Hux::SetClockSource(this)) { Hux::Time::MM_ClearServerTime(); }

ScopedFakeClock::~ScopedFakeClock() {
  Hux::SetClockSource(previous_);
  Hux::Time::MM_ClearServerTime();
}

}  // namespace hux_test
