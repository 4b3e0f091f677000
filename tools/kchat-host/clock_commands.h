#pragma once
// The host's own clock: the computer's, with the wall time moved ahead or back by a set amount, as on a device whose
// clock is wrong or is set while the host runs. Waits keep their length: only the wall time moves.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// The farthest the wall time may be moved either way: a year.
constexpr int64_t kMaxClockAheadSeconds = 31536000;

// From now on the wall time runs `seconds` ahead of the computer's (negative: behind). The first call installs the
// host's clock in place of the system's; false for a value past the bounds.
bool SetHostClockAhead(int64_t seconds);

// "clock-ahead <seconds>"; false when the words do not fit.
bool RunClockCommand(const std::vector<std::string>& words, std::ostream& out);
