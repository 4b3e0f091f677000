#pragma once
// The user's input-idle time, as the host program's machine can tell it. The host installs a source; without
// one (a test, a machine without a login session) the time is unknown and nothing is decided from it.

#include <cstdint>
#include <functional>

#include "hux/export.h"

namespace Hux {

// Milliseconds since the user's last input; -1 when unknown.
using UserIdleSource = std::function<int64_t()>;

// Installs the process's source; an empty one removes it.
HUX_API void HostInstallUserIdleSource(UserIdleSource source);
// The installed source's answer; -1 without a source.
HUX_API int64_t GetUserIdleMilliseconds();

// systemd-logind's idle hint of the caller's session over the system bus: the desktop marks the session idle
// once the user has left it for its own idle delay; the time counts from that mark (0 while the session is
// not idle). -1 when no bus, no logind or no session answers. The bus is opened once and kept; after a
// failure it is tried again at most every 30 seconds.
HUX_API int64_t ReadLogindIdleMilliseconds();

// The idle time logind's two session properties give at the monotonic time `nowUs` (microseconds, the
// system's CLOCK_MONOTONIC): 0 while not idle; a mark in the future or at 0 counts as unknown (-1).
HUX_API int64_t IdleFromLogindHint(bool idleHint, uint64_t idleSinceMonotonicUs, uint64_t nowUs);

}  // namespace Hux
