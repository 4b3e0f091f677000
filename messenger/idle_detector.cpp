/*
 * Turns the input-idle time into two one-time signals: the return value is 1 on going away, and
 * *back is 1 on coming back. Both checks stamp lastEvaluation_, so an unthrottled Check also
 * delays the next throttled one.
 */
#include "messenger/idle_detector.h"

namespace ns_kelu_messager {

namespace {
constexpr int64_t kThrottleMs = 2000;
constexpr int64_t kBackWithinMs = 200;
}  // namespace

int IdleDetector::CheckThrottled(int idleMinutes, int* back, int enabled) {
  if (back) *back = 0;
  Hux::Time now = Hux::Time::Now();
  if (!lastEvaluation_.is_null()) {
    int64_t since = (now - lastEvaluation_).InMilliseconds();
    if (since >= 0 && since < kThrottleMs) return 0;
  }
  lastEvaluation_ = now;
  return Evaluate(idleMinutes, back, enabled);
}

int IdleDetector::Check(int idleMinutes, int* back, int enabled) {
  if (back) *back = 0;
  lastEvaluation_ = Hux::Time::Now();
  return Evaluate(idleMinutes, back, enabled);
}

int IdleDetector::Evaluate(int idleMinutes, int* back, int enabled) {
  int64_t idleMs = source_ ? source_() : -1;
  if (idleMs < 0) return 0;
  // Five minutes means 300000 ms; widening before the multiplication avoids int overflow.
  if (!away_ && enabled && idleMs >= static_cast<int64_t>(idleMinutes) * 60000) {
    away_ = 1;
    return 1;
  }
  // Coming back ignores enabled, so switching detection off cannot leave the user stuck away.
  if (away_ && idleMs <= kBackWithinMs) {
    away_ = 0;
    if (back) *back = 1;
  }
  return 0;
}

}  // namespace ns_kelu_messager
