#pragma once
// Memory benches measure each side in a process of its own: what one side allocated never shows in another's
// resident set. The child runs the work and hands back one line of text.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

// The calling process's resident set in MB, or -1.
inline double RssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// Runs `work` in a forked child and answers the line it returned; false when the child failed.
inline bool RunInChild(const std::function<std::string()>& work, std::string* reply) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const std::string line = work();
    if (write(pipeFds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  char buffer[256] = {};
  size_t got = 0;
  for (ssize_t n; got + 1 < sizeof buffer && (n = read(pipeFds[0], buffer + got, sizeof buffer - 1 - got)) > 0;)
    got += static_cast<size_t>(n);
  close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  reply->assign(buffer, got);
  return true;
}

}  // namespace bench
