#pragma once
// The host's side of the add-in bridge: a second host hands its switches to the running one.

#include <iosfwd>
#include <vector>

// The listener name the host opens the application's bridge with.
inline constexpr char16_t kHostBridgeName[] = u"kchat-host";

// When a host already serves this data folder, sends it the switches as one IPC command (code from "action":
// join 1, start 2, schedule 4, else 3) and answers true after printing "host: forwarded <code> <text>".
bool ForwardToRunningHost(std::ostream& out, const std::vector<const char*>& moduleArgs);
