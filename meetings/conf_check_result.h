#pragma once
// What one health check of a meeting process found; the caller clears it before the check.

#include <cstdint>

struct ConfCheckResult {
  int32_t recover = 0;
  int32_t reconnect = 0;
  int32_t diedBeforeStart = 0;
  int32_t launchFailed = 0;
  int32_t reason1 = 0;
  int32_t reason2 = 0;
  int32_t reason3 = 0;
  int32_t reason4 = 0;
  int32_t reason5 = 0;
  int32_t errorCode = 0;
};
