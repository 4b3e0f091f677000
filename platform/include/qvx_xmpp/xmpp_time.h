#pragma once
// The time type of the XMPP records. The records and the codec use only FromTimeT and ToTimeT, so
// they build against the common library's Hux::Time and, until that header is in the tree, against
// the small stand-in below.

#include <cstdint>

#if __has_include("hux/time.h")
#include "hux/time.h"
#else
namespace Hux {

// Microseconds since 1601-01-01 UTC; 0 is the null time.
class Time {
 public:
  Time() = default;
  static Time FromTimeT(int64_t seconds) {
    Time t;
    t.us_ = seconds == 0 ? 0 : (seconds + kEpochDeltaSeconds) * 1000000;
    return t;
  }
  int64_t ToTimeT() const { return us_ == 0 ? 0 : us_ / 1000000 - kEpochDeltaSeconds; }
  bool is_null() const { return us_ == 0; }
  friend bool operator==(const Time& a, const Time& b) { return a.us_ == b.us_; }

 private:
  static constexpr int64_t kEpochDeltaSeconds = 11644473600LL;
  int64_t us_ = 0;
};

}  // namespace Hux
#endif
