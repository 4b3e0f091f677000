#pragma once
// The host program run as a child of a bench, as a user's shell starts it: posix_spawn, its standard output and
// error read through one pipe, its standard input a pipe the bench writes (or /dev/null). A bench that reads
// the host's lines gives each wait a limit, so a host that never says what it waits for ends the bench with a
// reason instead of a hang.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline void HostRequire(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s failed\n", program_invocation_short_name, what);
  std::exit(1);
}

// A fresh folder under the temporary folder, named after `prefix`, removed with everything in it at the end.
struct ScratchFolder {
  explicit ScratchFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    HostRequire(::mkdtemp(tmpl.data()) != nullptr, "a bench folder");
    path = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path path;
};

inline void WriteTextFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  HostRequire(static_cast<bool>(out), "write a file");
}

// kchat-host, built beside the bench.
inline const std::string& HostProgram() {
  static const std::string host =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kchat-host").string();
  return host;
}

// Runs the host with `args`; `input` (when not null) receives its standard input's write end. Its standard
// output comes back through `output`.
inline pid_t SpawnHost(const std::vector<std::string>& args, int* input, int* output) {
  int out[2], in[2] = {-1, -1};
  HostRequire(pipe(out) == 0 && (!input || pipe(in) == 0), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  HostRequire(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0, "spawn the host");
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (input) {
    close(in[0]);
    *input = in[1];
  }
  *output = out[0];
  return pid;
}

// The CPU of the ended process in ms; its output read to the end first. The host must end with 0.
inline double ReapHost(pid_t pid, int output) {
  char buffer[4096];
  while (read(output, buffer, sizeof buffer) > 0) {
  }
  close(output);
  int status = 0;
  rusage usage{};
  HostRequire(wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0,
              "the host's exit");
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The host's output, a line at a time.
class HostLines {
 public:
  explicit HostLines(int fd) : fd_(fd) {}

  // The next line (without its end) within `limit`; false at the end of the output or when the time is up.
  bool Next(std::string* line, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line->assign(buffer_, 0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

}  // namespace bench
