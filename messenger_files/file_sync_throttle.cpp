/*
 * Remembers when each kind and text last went through and refuses a repeat inside the interval of
 * the class asked for. The stored time is shared by all classes.
 */
#include "messenger_files/file_sync_throttle.h"

namespace ns_kelu_messager {
namespace {

constexpr int64_t kHalfSecondMs = 500;
constexpr int64_t kHalfHourMs = 30 * 60 * 1000;
constexpr int64_t kWindowMinutes = 30;

}  // namespace

FileSyncThrottle::FileSyncThrottle()
    : intervals_{{0, kHalfSecondMs}, {1, kHalfHourMs}, {2, kHalfSecondMs}, {3, kHalfHourMs}} {}

bool FileSyncThrottle::Allow(const FileSyncThrottleKey& key) {
  if (!key.IsValid()) return false;
  const Hux::Time now = Hux::Time::Now();
  auto& times = records_[key.kind];
  auto last = times.find(key.text);
  auto interval = intervals_.find(key.throttleClass);
  if (last != times.end() && !last->second.is_null() && interval != intervals_.end()) {
    const int64_t elapsedMs = (now - last->second).InMilliseconds();
    // A clock set back (elapsed 0 or less) never holds a request back.
    if (elapsedMs / 60000 <= kWindowMinutes && elapsedMs > 0 && elapsedMs < interval->second) return false;
  }
  // Refused calls never get here, so they do not extend the wait: with class 1, passing at minute
  // 0 and refused at 20, a call at 30 passes.
  times[key.text] = now;
  return true;
}

}  // namespace ns_kelu_messager
