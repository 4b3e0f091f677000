/*
 * Gives the program a time source whose wall time is the computer's plus a settable offset, while
 * monotonic time passes through unchanged. The first accepted value creates and registers it;
 * later ones replace the offset, so shifts do not add up.
 */
#include "tools/kchat-host/clock_commands.h"

#include <atomic>
#include <ctime>
#include <ostream>

#include "hux/clock.h"
#include "hux/number.h"

namespace {

class HostClock : public Hux::IClockSource {
 public:
  int64_t WallMicros() override { return SystemMicros(CLOCK_REALTIME) + aheadMicros_.load(); }
  int64_t MonotonicMicros() override { return SystemMicros(CLOCK_MONOTONIC); }
  bool MonotonicFollowsSystem() override { return true; }
  // At the bound of 31536000 seconds the product is 31536000000000, far inside int64_t.
  void SetAhead(int64_t seconds) { aheadMicros_.store(seconds * 1000000); }

 private:
  static int64_t SystemMicros(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Nanoseconds are cut to whole microseconds: 5 s and 1999 ns give 5000001.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  std::atomic<int64_t> aheadMicros_{0};
};

}  // namespace

bool SetHostClockAhead(int64_t seconds) {
  // Tested before the static below, so a refused value installs no clock.
  if (seconds < -kMaxClockAheadSeconds || seconds > kMaxClockAheadSeconds) return false;
  // Kept for the whole process: detached threads may read the clock while it ends.
  static HostClock* const clock = [] {
    auto* made = new HostClock;
    Hux::SetClockSource(made);
    return made;
  }();
  clock->SetAhead(seconds);
  return true;
}

bool RunClockCommand(const std::vector<std::string>& words, std::ostream& out) {
  int64_t seconds = 0;
  if (words.size() != 2 || !Hux::StringToInt64(words[1], &seconds) || !SetHostClockAhead(seconds)) return false;
  out << "host: clock-ahead " << seconds << " -> 1" << std::endl;
  return true;
}
