/*
 * Formats log lines with a UTC time, level and area, then sends them to a size-capped file and,
 * when asked, to a memory buffer and stderr. One mutex guards the cap, the capture state and the
 * file work, so lines from different threads do not mix and rotation cannot overlap a write within
 * the process.
 */
#include "hux/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "hux/data_dir.h"

namespace Hux {
namespace {

std::mutex g_mutex;
size_t g_cap = 1u << 20;
bool g_capture = false;
std::string g_captured;

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kInfo: return "info";
    case LogLevel::kWarning: return "warning";
    case LogLevel::kError: return "error";
  }
  return "?";
}

std::string LogFolder() {
  std::string data = GetDataDirectoryUtf8();
  return data.empty() ? std::string() : data + "/logs";
}

// Must be called with g_mutex held, since it reads g_cap and may rename the file.
void AppendToFile(const std::string& line) {
  std::string folder = LogFolder();
  if (folder.empty() || !CreatePrivateDirectories(folder)) return;
  std::string path = folder + "/kchat.log";
  struct stat st {};
  // Rotates before the write that would pass the cap, replacing any earlier .1 file, so one old
  // file is kept. A line longer than the cap is still written whole to a new file.
  if (::stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) + line.size() > g_cap)
    ::rename(path.c_str(), (path + ".1").c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return;
  const char* p = line.data();
  size_t left = line.size();
  // write may accept only part of the line, so the rest is sent in further rounds.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

void LogLine(LogLevel level, std::string_view area, std::string_view message) {
  char stamp[32] = "";
  time_t now = ::time(nullptr);
  struct tm tm {};
  if (::gmtime_r(&now, &tm)) ::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string line;
  line.reserve(message.size() + area.size() + 48);
  line.append(stamp).append(" ").append(LevelName(level)).append(" [").append(area).append("] ");
  // Line breaks in the message become spaces so it cannot spread over several log lines.
  for (char c : message) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');

  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_capture) g_captured += line;
  AppendToFile(line);
  // Only the presence of the variable counts, not its value.
  if (std::getenv("KCHAT_LOG")) std::fwrite(line.data(), 1, line.size(), stderr);
}

void SetLogFileCap(size_t bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cap = bytes;
}

std::string GetLogFilePath() {
  std::string folder = LogFolder();
  return folder.empty() ? folder : folder + "/kchat.log";
}

void SetLogCapture(bool on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_capture = on;
  // Switching either way drops what was captured, so take the text before turning capture off.
  g_captured.clear();
}

std::string TakeCapturedLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string out;
  // The swap empties the buffer but leaves capture running.
  out.swap(g_captured);
  return out;
}

}  // namespace Hux
