#pragma once
// Helpers for tests that start the stand-in meeting process: where it lies, what /proc tells of a process, and a
// private runtime folder for the channels.

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace process_test {

// The folder of the test program, where the stand-in "Corvel" is built too.
inline std::string BinDir() {
  if (const char* dir = getenv("KCHAT_BIN_DIR")) return dir;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.rfind('/'));
}

// NUL-separated entries of a /proc file ("cmdline", "environ").
inline std::vector<std::string> ReadProcList(int pid, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  std::vector<std::string> items;
  std::string item;
  while (std::getline(in, item, '\0')) items.push_back(item);
  return items;
}

// Points XDG_RUNTIME_DIR at `folder` (the channels' sockets go there) and restores it afterwards.
class ScopedRuntimeDir {
 public:
  explicit ScopedRuntimeDir(const std::string& folder) {
    if (const char* runtime = getenv("XDG_RUNTIME_DIR")) previous_ = runtime;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    if (previous_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
    }
  }
  ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
  ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

 private:
  std::string previous_;
};

}  // namespace process_test
