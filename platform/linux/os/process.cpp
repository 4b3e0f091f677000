/*
 * Starts child processes and tracks them through pidfds, descriptors that keep naming one process
 * even after its numeric id is reused. A started child is handed back as id plus descriptor, and
 * the descriptor can then be asked without blocking whether the process still runs. Starting a
 * client goes instead through a starter function installed by the host and kept under its own
 * mutex.
 */
#include "hux/process.h"

#include <errno.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

extern char** environ;

namespace Hux {

namespace {

// The glibc wrapper is declared without C linkage in C++; the system call is used directly.
int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::string VarName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

int SpawnProcess(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv, SpawnedProcess* out) {
  *out = SpawnedProcess();
  if (path.empty()) {
    out->error = ENOENT;
    return 0;
  }
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    // An extra entry replaces the inherited one of the same name: with A=1 inherited and A=2
    // extra, the child gets only A=2.
    for (const std::string& extra : extraEnv) replaced = replaced || VarName(extra) == VarName(entry);
    if (!replaced) env.push_back(std::move(entry));
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());

  std::vector<std::string> argvText = args.empty() ? std::vector<std::string>{path} : args;
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    // posix_spawn returns the error number itself rather than through errno.
    out->error = rc;
    return 0;
  }
  // The child cannot be reaped before we open its descriptor, so the id still names it.
  int fd = OpenPidfd(pid);
  if (fd < 0) {
    out->error = errno;
    // Without a descriptor the child could not be handed back, so it is ended and reaped here.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 0;
  }
  out->pid = pid;
  out->pidfd = fd;
  return 1;
}

namespace {

std::mutex& StarterMutex() {
  static std::mutex m;
  return m;
}

ClientStarter& Starter() {
  static ClientStarter starter;
  return starter;
}

}  // namespace

void HostInstallClientStarter(ClientStarter starter) {
  std::lock_guard<std::mutex> lock(StarterMutex());
  Starter() = std::move(starter);
}

int CreateKeluProcessWithParameters(const std::vector<std::string>& args) {
  ClientStarter starter;
  {
    std::lock_guard<std::mutex> lock(StarterMutex());
    starter = Starter();
  }
  // Called on a copy outside the lock, so the starter may itself install another; with none
  // installed the result is 0.
  return starter ? starter(args) : 0;
}

int OpenProcessHandle(int pid) { return pid > 0 ? OpenPidfd(pid) : -1; }

int IsProcessRunning(int pidfd) {
  if (pidfd < 0) return -1;
  siginfo_t info;
  memset(&info, 0, sizeof(info));
  // With WNOHANG, si_pid stays zero while the child runs. Once it has ended this call also reaps
  // it, so later calls take the poll path below.
  if (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0) return info.si_pid == 0 ? 1 : 0;
  if (errno == EBADF) return -1;
  // Not our child (or already reaped): the descriptor turns readable once the process ended.
  pollfd p{pidfd, POLLIN, 0};
  int n = poll(&p, 1, 0);
  if (n < 0) return 1;
  if (n > 0 && (p.revents & POLLNVAL)) return -1;
  return n == 0 ? 1 : 0;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    Reset(other.fd_);
    other.fd_ = -1;
  }
  return *this;
}

void ProcessHandle::Reset(int pidfd) {
  // Passing the descriptor already held keeps it open.
  if (fd_ >= 0 && fd_ != pidfd) ::close(fd_);
  fd_ = pidfd;
}

}  // namespace Hux
