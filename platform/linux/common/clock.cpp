/*
 * Reads wall and monotonic time in microseconds from the system, or from a replacement source
 * while one is set. The source is not owned and is called without a lock, so it must outlive any
 * call under way.
 */
#include "hux/clock.h"

#include <atomic>
#include <ctime>

namespace Hux {
namespace {

std::atomic<IClockSource*> g_source{nullptr};

int64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

// Returns the previous source, so a caller can put it back; null restores the system clocks.
IClockSource* SetClockSource(IClockSource* source) { return g_source.exchange(source); }

int64_t ClockWallMicros() {
  IClockSource* s = g_source.load();
  return s ? s->WallMicros() : ReadClock(CLOCK_REALTIME);
}

int64_t ClockMonotonicMicros() {
  IClockSource* s = g_source.load();
  return s ? s->MonotonicMicros() : ReadClock(CLOCK_MONOTONIC);
}

bool ClockMonotonicFollowsSystem() {
  IClockSource* s = g_source.load();
  return !s || s->MonotonicFollowsSystem();
}

}  // namespace Hux
