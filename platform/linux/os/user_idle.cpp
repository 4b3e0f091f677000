#include "hux/user_idle.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <cstring>
#include <mutex>

#include "hux/log.h"

namespace Hux {
namespace {

// After the bus or logind failed to answer, the next try waits this long: the idle rule asks every 2 s.
constexpr uint64_t kRetryAfterUs = 30ull * 1000 * 1000;
// logind answers at once; a bus that stalls must not hold the main thread.
constexpr uint64_t kCallTimeoutUs = 500ull * 1000;

std::mutex& SourceMutex() {
  static std::mutex mutex;
  return mutex;
}

UserIdleSource& Source() {
  static UserIdleSource source;
  return source;
}

uint64_t MonotonicNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The system bus, opened once; only the thread that reads the idle time uses it.
struct LogindBus {
  std::mutex mutex;
  sd_bus* bus = nullptr;
  uint64_t retryAtUs = 0;
  bool failureLogged = false;

  void Failed(const char* what, int error, uint64_t nowUs) {
    if (bus) bus = sd_bus_flush_close_unref(bus);
    retryAtUs = nowUs + kRetryAfterUs;
    if (failureLogged) return;
    failureLogged = true;
    LogInfo("idle", "the user's idle time is unknown (%s: %s)", what, std::strerror(error < 0 ? -error : error));
  }
};

LogindBus& Logind() {
  static LogindBus* logind = new LogindBus();  // kept to the end of the process
  return *logind;
}

}  // namespace

void HostInstallUserIdleSource(UserIdleSource source) {
  std::lock_guard<std::mutex> lock(SourceMutex());
  Source() = std::move(source);
}

int64_t GetUserIdleMilliseconds() {
  UserIdleSource source;
  {
    std::lock_guard<std::mutex> lock(SourceMutex());
    source = Source();
  }
  if (!source) return -1;
  const int64_t ms = source();
  return ms < 0 ? -1 : ms;
}

int64_t IdleFromLogindHint(bool idleHint, uint64_t idleSinceMonotonicUs, uint64_t nowUs) {
  if (!idleHint) return 0;
  if (idleSinceMonotonicUs == 0 || idleSinceMonotonicUs > nowUs) return -1;
  return static_cast<int64_t>((nowUs - idleSinceMonotonicUs) / 1000u);
}

int64_t ReadLogindIdleMilliseconds() {
  LogindBus& logind = Logind();
  std::lock_guard<std::mutex> lock(logind.mutex);
  const uint64_t now = MonotonicNowUs();
  if (!logind.bus) {
    if (now < logind.retryAtUs) return -1;
    const int r = sd_bus_open_system(&logind.bus);
    if (r < 0) {
      logind.bus = nullptr;
      logind.Failed("no system bus", r, now);
      return -1;
    }
    sd_bus_set_method_call_timeout(logind.bus, kCallTimeoutUs);
  }
  // "auto": the caller's own session, else the user's graphical one.
  static constexpr const char* kService = "org.freedesktop.login1";
  static constexpr const char* kPath = "/org/freedesktop/login1/session/auto";
  static constexpr const char* kInterface = "org.freedesktop.login1.Session";
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int hint = 0;
  uint64_t since = 0;
  int r = sd_bus_get_property_trivial(logind.bus, kService, kPath, kInterface, "IdleHint", &error, 'b', &hint);
  if (r >= 0) {
    r = sd_bus_get_property_trivial(logind.bus, kService, kPath, kInterface, "IdleSinceHintMonotonic", &error, 't',
                                    &since);
  }
  sd_bus_error_free(&error);
  if (r < 0) {
    logind.Failed("no login session answered", r, MonotonicNowUs());
    return -1;
  }
  return IdleFromLogindHint(hint != 0, since, MonotonicNowUs());
}

}  // namespace Hux
