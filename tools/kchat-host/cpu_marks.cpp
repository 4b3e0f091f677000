/*
 * Prints the process's CPU time in milliseconds at named steps, once EnableCpuMarks has set the
 * flag; nothing here clears it again.
 */
#include "tools/kchat-host/cpu_marks.h"

#include <time.h>

#include <atomic>
#include <cstdio>

namespace kchat_host {

namespace {
std::atomic<bool> g_enabled{false};
}  // namespace

void EnableCpuMarks() { g_enabled = true; }

void CpuMark(std::ostream& out, const char* step) {
  if (!g_enabled) return;
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return;
  char ms[32];
  // Seconds and nanoseconds are combined: 1 s and 250000000 ns print as "1250.000".
  std::snprintf(ms, sizeof ms, "%.3f", static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6);
  out << "host: cpu " << step << " " << ms << std::endl;
}

}  // namespace kchat_host
