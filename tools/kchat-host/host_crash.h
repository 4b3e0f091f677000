#pragma once
// The "crash" command: kills the process of the current meeting (the newest meeting process this host started
// that is not an idle preload) and reports the meeting process the module starts in its place.

#include <iosfwd>

// Runs on the input thread: it waits for the relaunch without holding up the main loop.
void RunCrashCommand(std::ostream& out, int waitMs = 10000);
