#pragma once
// The one source of time for the process. Every time type reads it, so tests can move time exactly.

#include <cstdint>

#include "hux/export.h"

namespace Hux {

class HUX_API IClockSource {
 public:
  virtual ~IClockSource() = default;
  // Wall clock: microseconds since 1970-01-01 UTC. May jump, also backwards.
  virtual int64_t WallMicros() = 0;
  // Monotonic clock: microseconds since an arbitrary start; never goes backwards.
  virtual int64_t MonotonicMicros() = 0;
  // Whether the monotonic clock moves with the system's: then a wait for a timer may last until it is due.
  // A clock moved by hand may jump at any moment, so waits are cut short to notice it.
  virtual bool MonotonicFollowsSystem() { return false; }
};

// Installs a clock source (not owned); null restores the system clock. Returns the previous source
// (null when it was the system clock).
HUX_API IClockSource* SetClockSource(IClockSource* source);

HUX_API int64_t ClockWallMicros();
HUX_API int64_t ClockMonotonicMicros();
// True for the system clock and for a source whose monotonic clock follows it.
HUX_API bool ClockMonotonicFollowsSystem();

}  // namespace Hux
