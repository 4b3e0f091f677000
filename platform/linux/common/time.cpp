/*
 * Turns clock readings, calendar fields and text into one another. Time counts microseconds from
 * an epoch shifted from 1970 by kTimeTToMicrosecondsOffset, while CTime keeps whole seconds since
 * 1970, so Time has to take the offset off before it calls the C library. MM_Now follows the
 * server's time once MM_InitWithServerTime has run and the wall clock otherwise; that correction
 * is shared by all callers under one mutex.
 */
#include "hux/time.h"

#include <mutex>

#include "hux/clock.h"
#include "hux/string_convert.h"

namespace Hux {
namespace {

// The server's time at the last correction and the monotonic clock then: the server's now is counted on from there,
// so a step of the wall clock never moves it.
struct ServerClock {
  bool set = false;
  int64_t serverUs = 0;
  int64_t monotonicUs = 0;
};
std::mutex g_server_lock;
ServerClock g_server;

// Rounds down where plain division rounds towards zero, so times before 1970 keep a millisecond
// part of 0 to 999. One microsecond before 1970 gives second -1 and (-1 + 1000000) / 1000 = 999
// milliseconds.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Second 60 is let through for leap seconds, and the C library carries it into the next minute.
// day_of_week is not looked at.
bool FieldsValid(const Time::Exploded& e) {
  return e.month >= 1 && e.month <= 12 && e.day_of_month >= 1 && e.day_of_month <= 31 && e.hour >= 0 && e.hour <= 23 &&
         e.minute >= 0 && e.minute <= 59 && e.second >= 0 && e.second <= 60 && e.millisecond >= 0 &&
         e.millisecond <= 999;
}

struct tm ToTm(const Time::Exploded& e) {
  struct tm t {};
  t.tm_year = e.year - 1900;
  t.tm_mon = e.month - 1;
  t.tm_mday = e.day_of_month;
  t.tm_hour = e.hour;
  t.tm_min = e.minute;
  t.tm_sec = e.second;
  // A negative value lets mktime work out whether daylight saving time applies.
  t.tm_isdst = -1;
  return t;
}

void FromTm(const struct tm& t, int millisecond, Time::Exploded* out) {
  out->year = t.tm_year + 1900;
  out->month = t.tm_mon + 1;
  out->day_of_week = t.tm_wday;
  out->day_of_month = t.tm_mday;
  out->hour = t.tm_hour;
  out->minute = t.tm_min;
  out->second = t.tm_sec;
  out->millisecond = millisecond;
}

Time FromSeconds(time_t seconds, int millisecond) {
  return Time::FromInternalValue(static_cast<int64_t>(seconds) * 1000000 + millisecond * 1000LL +
                                 Time::kTimeTToMicrosecondsOffset);
}

template <typename CharT>
CStringT<CharT> FormatTm(const CharT* format, int maxChars, bool local, int64_t seconds) {
  if (!format || maxChars <= 0) return CStringT<CharT>();
  time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  if (!(local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts))) return CStringT<CharT>();
  std::string fmt;
  if constexpr (sizeof(CharT) == 1) {
    fmt = format;
  } else {
    fmt = Utf16ToUtf8(format);
  }
  if (fmt.empty()) return CStringT<CharT>();
  char buffer[1024];
  // strftime returns 0 when the text does not fit the buffer, and the result is then empty.
  size_t n = strftime(buffer, sizeof(buffer), fmt.c_str(), &parts);
  std::basic_string<CharT> text;
  if constexpr (sizeof(CharT) == 1) {
    text.assign(buffer, n);
  } else {
    text = Utf8ToUtf16(std::string_view(buffer, n));
  }
  // maxChars counts units of CharT, after the conversion from UTF-8.
  if (text.size() > static_cast<size_t>(maxChars)) text.resize(static_cast<size_t>(maxChars));
  return CStringT<CharT>(std::move(text));
}

}  // namespace

Time Time::Now() { return Time(ClockWallMicros() + kTimeTToMicrosecondsOffset); }

Time Time::MM_Now() {
  ServerClock server;
  {
    // Copied under the lock, so the server time and its monotonic base come from the same
    // correction.
    std::lock_guard<std::mutex> lock(g_server_lock);
    server = g_server;
  }
  if (!server.set) return Now();
  // With a server time of 5000 taken at monotonic 100, a reading of 350 gives 5000 + 250 = 5250.
  return Time(server.serverUs + (ClockMonotonicMicros() - server.monotonicUs));
}

void Time::MM_InitWithServerTime(Time serverTime) {
  std::lock_guard<std::mutex> lock(g_server_lock);
  g_server = {true, serverTime.us_, ClockMonotonicMicros()};
}

void Time::MM_ClearServerTime() {
  std::lock_guard<std::mutex> lock(g_server_lock);
  g_server = ServerClock();
}

Time Time::FromTimeT(time_t t) {
  // 0 maps to a default Time, not to the start of 1970; ToTimeT gives 0 for a null Time in turn.
  if (t == 0) return Time();
  return Time(static_cast<int64_t>(t) * 1000000 + kTimeTToMicrosecondsOffset);
}

time_t Time::ToTimeT() const {
  if (is_null()) return 0;
  return static_cast<time_t>(FloorDiv(us_ - kTimeTToMicrosecondsOffset, 1000000));
}

Time Time::FromLocalExploded(const Exploded& e) {
  if (!FieldsValid(e)) return Time();
  struct tm t = ToTm(e);
  t.tm_wday = -1;  // mktime sets it only on success; -1 is also a valid result
  time_t seconds = mktime(&t);
  if (t.tm_wday < 0) return Time();
  return FromSeconds(seconds, e.millisecond);
}

Time Time::FromUTCExploded(const Exploded& e) {
  if (!FieldsValid(e)) return Time();
  struct tm t = ToTm(e);
  t.tm_isdst = 0;
  return FromSeconds(timegm(&t), e.millisecond);
}

// out is left as it was when the C library cannot convert the second.
void Time::UTCExplode(Exploded* out) const {
  if (!out) return;
  int64_t since1970 = us_ - kTimeTToMicrosecondsOffset;
  time_t seconds = static_cast<time_t>(FloorDiv(since1970, 1000000));
  int ms = static_cast<int>((since1970 - static_cast<int64_t>(seconds) * 1000000) / 1000);
  struct tm t {};
  if (gmtime_r(&seconds, &t)) FromTm(t, ms, out);
}

void Time::LocalExplode(Exploded* out) const {
  if (!out) return;
  int64_t since1970 = us_ - kTimeTToMicrosecondsOffset;
  time_t seconds = static_cast<time_t>(FloorDiv(since1970, 1000000));
  int ms = static_cast<int>((since1970 - static_cast<int64_t>(seconds) * 1000000) / 1000);
  struct tm t {};
  if (localtime_r(&seconds, &t)) FromTm(t, ms, out);
}

TimeTicks TimeTicks::Now() { return TimeTicks(ClockMonotonicMicros()); }

CTime CTime::GetCurrentTime() { return CTime(GetTickCount()); }

// Counts whole seconds of the wall clock, not milliseconds since start, so it can go back when the
// clock is set.
int64_t CTime::GetTickCount() { return FloorDiv(ClockWallMicros(), 1000000); }

CStringW CTime::Format(const char16_t* format, int maxChars) const { return FormatTm(format, maxChars, true, t_); }
CStringA CTime::Format(const char* format, int maxChars) const { return FormatTm(format, maxChars, true, t_); }
CStringW CTime::FormatGmt(const char16_t* format, int maxChars) const { return FormatTm(format, maxChars, false, t_); }
CStringA CTime::FormatGmt(const char* format, int maxChars) const { return FormatTm(format, maxChars, false, t_); }

bool CTime::GetLocalTm(struct tm* out) const {
  time_t t = static_cast<time_t>(t_);
  return out && localtime_r(&t, out) != nullptr;
}

bool CTime::GetGmtTm(struct tm* out) const {
  time_t t = static_cast<time_t>(t_);
  return out && gmtime_r(&t, out) != nullptr;
}

}  // namespace Hux
