#pragma once
// With --cpu-marks the host says how much CPU its process has used (every thread, since the process began) at
// each step of its start, as "host: cpu <step> <ms>", so that the cost of a start can be split by step.

#include <ostream>

namespace kchat_host {

void EnableCpuMarks();
// Prints the mark when enabled; nothing otherwise.
void CpuMark(std::ostream& out, const char* step);

}  // namespace kchat_host
