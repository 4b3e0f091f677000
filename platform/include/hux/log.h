#pragma once
// The one platform logger. Lines go to <data>/logs/kchat.log (size-capped, one rotated copy) and, when
// KCHAT_LOG is set in the environment, to stderr as well. Thread-safe.
//
// Log what a user would otherwise never see (a store that cannot open, a refused peer, a socket that
// cannot be made). Never a secret, a token or a URL query.

#include <string>
#include <string_view>

#include "hux/export.h"
#include "hux/format.h"

namespace Hux {

enum class LogLevel { kInfo = 0, kWarning = 1, kError = 2 };

// `area` names the part that logs ("ipc", "msgdb"); `message` is one line (line breaks become blanks).
HUX_API void LogLine(LogLevel level, std::string_view area, std::string_view message);

template <typename... Args>
void LogError(std::string_view area, const char* fmt, const Args&... args) {
  LogLine(LogLevel::kError, area, FormatA(fmt, args...).str());
}
template <typename... Args>
void LogWarning(std::string_view area, const char* fmt, const Args&... args) {
  LogLine(LogLevel::kWarning, area, FormatA(fmt, args...).str());
}
template <typename... Args>
void LogInfo(std::string_view area, const char* fmt, const Args&... args) {
  LogLine(LogLevel::kInfo, area, FormatA(fmt, args...).str());
}

// The file's size cap in bytes (default 1 MiB); past it the file moves to kchat.log.1 and a new one starts.
HUX_API void SetLogFileCap(size_t bytes);
// Path of the current log file (empty when no data folder can be found).
HUX_API std::string GetLogFilePath();

// Tests: every line logged in this process since the last call (kept only while capturing is on).
HUX_API void SetLogCapture(bool on);
HUX_API std::string TakeCapturedLog();

}  // namespace Hux
