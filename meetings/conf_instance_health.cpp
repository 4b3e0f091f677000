#include "meetings/conf_instance.h"

// Placeholder until the watch over silent and dead processes lands: a process counts as present.
int CQVXConfInstance::CheckHealth(ConfCheckResult& result, int64_t) {
  result = ConfCheckResult();
  return IsProcessRunning();
}

int CQVXConfInstance::IsProcessRunning() { return 1; }
