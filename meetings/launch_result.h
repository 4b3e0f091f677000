#pragma once
// The result of starting a meeting process.

#include <cstdint>

struct LaunchResult {
  // A process file descriptor (pidfd) of the started process, or -1.
  int processHandle = -1;
  uint32_t processId = 0;
  // errno of a failed start.
  int launchError = 0;
  int startedElevated = 0;
};
