#pragma once
// Wall-clock time (with a server-adjusted now that the monotonic clock counts on), durations, monotonic ticks and
// calendar helpers.

#include <cstdint>
#include <ctime>

#include "hux/cstring.h"
#include "hux/export.h"

namespace Hux {

class HUX_API TimeDelta {
 public:
  constexpr TimeDelta() = default;
  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) { return TimeDelta(ms * 1000); }
  static constexpr TimeDelta FromSeconds(int64_t s) { return TimeDelta(s * 1000000); }
  static constexpr TimeDelta FromMinutes(int64_t m) { return TimeDelta(m * 60 * 1000000); }
  static constexpr TimeDelta FromHours(int64_t h) { return TimeDelta(h * 3600 * 1000000); }
  static constexpr TimeDelta FromDays(int64_t d) { return TimeDelta(d * 86400 * 1000000); }

  // Whole units, truncated toward zero.
  constexpr int64_t InMicroseconds() const { return us_; }
  constexpr int64_t InMilliseconds() const { return us_ / 1000; }
  constexpr int64_t InSeconds() const { return us_ / 1000000; }
  constexpr int64_t InMinutes() const { return us_ / (60 * 1000000LL); }
  constexpr int64_t InHours() const { return us_ / (3600 * 1000000LL); }
  constexpr int64_t InDays() const { return us_ / (86400 * 1000000LL); }
  constexpr int64_t ToInternalValue() const { return us_; }

  constexpr TimeDelta operator+(TimeDelta o) const { return TimeDelta(us_ + o.us_); }
  constexpr TimeDelta operator-(TimeDelta o) const { return TimeDelta(us_ - o.us_); }
  constexpr TimeDelta operator-() const { return TimeDelta(-us_); }
  constexpr TimeDelta operator*(int64_t n) const { return TimeDelta(us_ * n); }
  TimeDelta& operator+=(TimeDelta o) {
    us_ += o.us_;
    return *this;
  }
  TimeDelta& operator-=(TimeDelta o) {
    us_ -= o.us_;
    return *this;
  }
  constexpr auto operator<=>(const TimeDelta&) const = default;

 private:
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// Microseconds since 1601-01-01 00:00:00 UTC; 0 is the null time (1970 is not null).
class HUX_API Time {
 public:
  // Calendar fields; month 1-12, day_of_week 0 = Sunday (ignored when building a time).
  struct Exploded {
    int year = 0;
    int month = 0;
    int day_of_week = 0;
    int day_of_month = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
  };

  // Microseconds between 1601-01-01 and 1970-01-01.
  static constexpr int64_t kTimeTToMicrosecondsOffset = 11644473600LL * 1000000;

  constexpr Time() = default;

  static Time Now();
  // The server-adjusted now: the time given to the last MM_InitWithServerTime plus the monotonic time since, so a
  // step of the wall clock leaves it alone; Now() before any.
  static Time MM_Now();
  static void MM_InitWithServerTime(Time serverTime);
  // Back to Now().
  static void MM_ClearServerTime();

  static constexpr Time FromInternalValue(int64_t us) { return Time(us); }
  constexpr int64_t ToInternalValue() const { return us_; }
  constexpr bool is_null() const { return us_ == 0; }

  // time_t 0 maps to the null time and back, so a stored 0 reads back as null.
  static Time FromTimeT(time_t t);
  time_t ToTimeT() const;

  // Null on fields that name no time.
  static Time FromLocalExploded(const Exploded& e);
  static Time FromUTCExploded(const Exploded& e);
  void UTCExplode(Exploded* out) const;
  void LocalExplode(Exploded* out) const;

  constexpr TimeDelta operator-(Time o) const { return TimeDelta::FromMicroseconds(us_ - o.us_); }
  constexpr Time operator+(TimeDelta d) const { return Time(us_ + d.InMicroseconds()); }
  constexpr Time operator-(TimeDelta d) const { return Time(us_ - d.InMicroseconds()); }
  Time& operator+=(TimeDelta d) {
    us_ += d.InMicroseconds();
    return *this;
  }
  Time& operator-=(TimeDelta d) {
    us_ -= d.InMicroseconds();
    return *this;
  }
  constexpr auto operator<=>(const Time&) const = default;

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// Monotonic microseconds; 0 is "not set".
class HUX_API TimeTicks {
 public:
  constexpr TimeTicks() = default;
  static TimeTicks Now();
  static constexpr TimeTicks FromInternalValue(int64_t us) { return TimeTicks(us); }
  constexpr int64_t ToInternalValue() const { return us_; }
  constexpr bool is_null() const { return us_ == 0; }

  constexpr TimeDelta operator-(TimeTicks o) const { return TimeDelta::FromMicroseconds(us_ - o.us_); }
  constexpr TimeTicks operator+(TimeDelta d) const { return TimeTicks(us_ + d.InMicroseconds()); }
  constexpr TimeTicks operator-(TimeDelta d) const { return TimeTicks(us_ - d.InMicroseconds()); }
  constexpr auto operator<=>(const TimeTicks&) const = default;

 private:
  constexpr explicit TimeTicks(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// Calendar seconds since 1970 with formatting in the process's zone or in UTC.
class HUX_API CTime {
 public:
  CTime() = default;
  explicit CTime(int64_t secondsSince1970) : t_(secondsSince1970) {}
  static CTime GetCurrentTime();
  // Wall seconds since 1970 (not a boot tick): stored start times are turned into minutes since 1970.
  static int64_t GetTickCount();

  int64_t GetTime() const { return t_; }
  // strftime in local time / UTC; the text is cut to maxChars characters.
  CStringW Format(const char16_t* format, int maxChars = 255) const;
  CStringA Format(const char* format, int maxChars = 255) const;
  CStringW FormatGmt(const char16_t* format, int maxChars = 255) const;
  CStringA FormatGmt(const char* format, int maxChars = 255) const;
  // False when the time cannot be broken down.
  bool GetLocalTm(struct tm* out) const;
  bool GetGmtTm(struct tm* out) const;

 private:
  int64_t t_ = 0;
};

class HUX_API CSeconds {
 public:
  explicit CSeconds(int64_t seconds) : s_(seconds) {}
  int64_t GetMinutes() const { return GetMinutes(s_); }
  // Whole minutes, truncated toward zero.
  static int64_t GetMinutes(int64_t seconds) { return seconds / 60; }

 private:
  int64_t s_;
};

}  // namespace Hux
