/*
 * Finds this host's own meeting processes by reading /proc, kills the newest one that is not a
 * preload, and watches for a replacement. MeetingChildren takes a snapshot of the matching
 * children. RunCrashCommand picks its victim from one snapshot, then takes new ones until a pid
 * turns up that the first did not hold or the wait runs out.
 */
#include "tools/kchat-host/host_crash.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct MeetingChild {
  int pid = 0;
  unsigned long long startTime = 0;
  std::string action;  // the --action switch's value
};

// Gives an empty string when the file cannot be opened, which happens when a process ends between
// the directory listing and this read.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The living children of this host that run the meeting-process program.
std::vector<MeetingChild> MeetingChildren() {
  std::vector<MeetingChild> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  const int self = static_cast<int>(getpid());
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Only the all-digit entries of /proc are processes; names such as "self" or "meminfo" stop
    // here.
    if (pid <= 0 || *end != '\0') continue;
    const std::string dir = "/proc/" + std::string(entry->d_name);
    std::string stat = ReadFile(dir + "/stat");
    // The program name stands in parentheses and may itself hold blanks or a ')', so fields are
    // counted from the last one.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    int ppid = 0;
    fields >> state >> ppid;
    // A killed child stays listed as a zombie until its parent reaps it, so state Z does not count
    // as living.
    if (ppid != self || state == "Z") continue;
    std::string skip;
    // State and parent were fields 3 and 4; skipping 17 more passes fields 5 to 21.
    for (int i = 0; i < 17; ++i) fields >> skip;  // up to field 22, the start time
    MeetingChild child;
    child.pid = static_cast<int>(pid);
    fields >> child.startTime;
    std::string cmdline = ReadFile(dir + "/cmdline");
    std::vector<std::string> argv;
    // Arguments in cmdline are separated by zero bytes, so an argument with blanks stays whole.
    for (size_t at = 0; at < cmdline.size();) {
      size_t zero = cmdline.find('\0', at);
      if (zero == std::string::npos) zero = cmdline.size();
      argv.push_back(cmdline.substr(at, zero - at));
      at = zero + 1;
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare program name is
    // compared whole.
    if (argv.empty() || argv[0].substr(argv[0].rfind('/') + 1) != "Corvel") continue;
    for (const std::string& a : argv) {
      if (a.rfind("--action=", 0) == 0) child.action = a.substr(9);
    }
    children.push_back(child);
  }
  closedir(proc);
  return children;
}

}  // namespace

void RunCrashCommand(std::ostream& out, int waitMs) {
  std::vector<MeetingChild> before = MeetingChildren();
  const MeetingChild* target = nullptr;
  for (const MeetingChild& child : before) {
    if (child.action == "preload") continue;
    // Start time decides rather than pid, because pids wrap around and a newer process can have a
    // lower one.
    if (!target || child.startTime > target->startTime) target = &child;
  }
  if (!target) {
    out << "host: crash: no meeting process" << std::endl;
    return;
  }
  const int killed = target->pid;
  if (kill(killed, SIGKILL) != 0) {
    out << "host: crash: cannot end meeting process " << killed << std::endl;
    return;
  }
  out << "host: crash killed meeting process " << killed << " (" << target->action << ")" << std::endl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Every pass rescans /proc; a child counts as the relaunch when its pid was not in the first
    // snapshot, whatever its action is.
    for (const MeetingChild& child : MeetingChildren()) {
      bool seen = false;
      for (const MeetingChild& old : before) seen = seen || old.pid == child.pid;
      if (seen || child.pid == killed) continue;
      out << "host: relaunched meeting process " << child.pid << " --action=" << child.action << std::endl;
      return;
    }
  }
  out << "host: no relaunch" << std::endl;
}
