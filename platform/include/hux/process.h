#pragma once
// Starting a program as an argument vector (no shell) and watching it through a process file descriptor.

#include <functional>
#include <string>
#include <vector>

#include "hux/export.h"

namespace Hux {

struct SpawnedProcess {
  int pidfd = -1;
  int pid = 0;
  // errno of a failed start.
  int error = 0;
};

// Starts `path` with `args` (args[0] is the name the program sees) and the inherited environment, where each
// "NAME=value" of `extraEnv` replaces or adds that variable. 1 started, 0 not.
HUX_API int SpawnProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, SpawnedProcess* out);

// Starting the client program itself (a new instance, e.g. for one of its actions) is the host's: the host
// installs how. The arguments follow the program's own name. 1 started, 0 not.
using ClientStarter = std::function<int(const std::vector<std::string>& args)>;
// Replaces the host's starter; an empty one removes it.
HUX_API void HostInstallClientStarter(ClientStarter starter);
// Through the installed starter; 0 without one (nothing is started then).
HUX_API int CreateKeluProcessWithParameters(const std::vector<std::string>& args);

// A process file descriptor of any process (also one that is not our child), or -1.
HUX_API int OpenProcessHandle(int pid);

// 1 while the process runs, 0 once it ended (a child of ours is reaped then), -1 for a handle that names no
// process. A failed query is no proof of an end: it answers 1.
HUX_API int IsProcessRunning(int pidfd);

// Owns one process file descriptor: closed when replaced or destroyed.
class HUX_API ProcessHandle {
 public:
  ProcessHandle() = default;
  // Takes ownership of `pidfd` (-1: none).
  explicit ProcessHandle(int pidfd) : fd_(pidfd) {}
  ~ProcessHandle() { Reset(); }
  ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  int fd() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  // Closes the held descriptor and takes `pidfd`.
  void Reset(int pidfd = -1);
  // As IsProcessRunning; -1 without a descriptor.
  int Running() const { return IsProcessRunning(fd_); }

 private:
  int fd_ = -1;
};

}  // namespace Hux
