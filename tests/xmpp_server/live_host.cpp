/*
 * Runs a host program as a child process, with its input and its combined output and error on
 * pipes. A reader thread splits the output into lines_ under mutex_, and the Wait calls search
 * those lines as they arrive. A caller takes Mark before Send, so that a wait starting there sees
 * only what came after the command. Quit, WaitForExit, Kill and the destructor reap the child and
 * set pid_ to -1, after which no call signals or waits for it again.
 */
#include "live_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_run.h"

extern char** environ;

namespace xmpp_server_test {

LiveHost::LiveHost(const std::string& dataDir, const std::vector<std::string>& options) {
  std::vector<std::string> argv{host_test::BinDir() + "/kchat-host", "--data-dir", dataDir};
  argv.insert(argv.end(), options.begin(), options.end());
  Spawn(std::move(argv));
}

LiveHost::LiveHost(std::vector<std::string> program) { Spawn(std::move(program)); }

void LiveHost::Spawn(std::vector<std::string> argv) {
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; only the copies made by dup2
  // survive. A child holding the write end of its own input would never see it end.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<char*> args;
  // These pointers lead into argv's strings, so argv must stay unchanged until the spawn returns.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // A host whose login the loaded server does not answer in time drops it mid-login, where libstrophe leaks
  // its login state (strophe_login.supp says why it is suppressed for these hosts alone).
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const char* source = std::getenv("KCHAT_SOURCE_DIR");
  // An LSAN_OPTIONS already set by the caller wins; the suppression file is added only when there
  // is none.
  if (source && !std::getenv("LSAN_OPTIONS")) {
    env.push_back(std::string("LSAN_OPTIONS=suppressions=") + source + "/tests/xmpp_server/strophe_login.supp");
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return;
  }
  pid_ = pid;
  input_ = in[1];
  // From here the reader thread owns the output end and closes it itself.
  const int fd = out[0];
  reader_ = std::thread([this, fd] { ReadLines(fd); });
}

LiveHost::~LiveHost() {
  if (pid_ > 0) {
    // Quit also returns -1 for a host that a signal ended, but then pid_ is already -1. Only a
    // host still running after the timeout is killed.
    if (Quit() < 0 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (input_ >= 0) close(input_);
  if (reader_.joinable()) reader_.join();
}

void LiveHost::ReadLines(int fd) {
  std::string pending;
  char buf[4096];
  pollfd watch{fd, POLLIN, 0};
  for (;;) {
    // A round without anything to read tells WaitForExit that all that was written before it has been taken.
    const int ready = poll(&watch, 1, 20);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++quietRounds_;
      changed_.notify_all();
      continue;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t end;
    // A read may end in the middle of a line: "a\nb" stores "a" and keeps "b" until its newline
    // comes or the output ends.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending.empty()) lines_.push_back(pending);
  ended_ = true;
  changed_.notify_all();
}

void LiveHost::Send(const std::string& line) {
  if (input_ < 0) return;
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(input_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

size_t LiveHost::Mark() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

// The match function runs with mutex_ held, so it must not call Mark or Output. next is kept
// across wake-ups, so each line is tested once. The output's end also stops the wait, but with
// next at lines_.size() the result is then false.
bool LiveHost::WaitFor(const std::function<bool(const std::string&)>& match, size_t from,
                       std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t next = from;
  return changed_.wait_for(lock, timeout, [&] {
    for (; next < lines_.size(); ++next) {
      if (match(lines_[next])) return true;
    }
    return ended_;
  }) && next < lines_.size();
}

bool LiveHost::WaitForLine(const std::string& line, size_t from, std::chrono::milliseconds timeout) {
  return WaitFor([&](const std::string& l) { return l == line; }, from, timeout);
}

bool LiveHost::WaitForPrefix(const std::string& prefix, size_t from, std::chrono::milliseconds timeout) {
  return WaitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, from, timeout);
}

// Returns the exit code, or -1 on a timeout or an end by signal. After a timeout pid_ is kept, so
// the host can still be killed.
int LiveHost::Quit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  Send("quit");
  CloseInput();
  return WaitForExit(timeout);
}

void LiveHost::CloseInput() {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
}

int LiveHost::WaitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // WNOHANG gives 0 while the host runs, which leads to another look 20 ms later until the
    // deadline.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  // Everything the host wrote is in the pipe once it has ended, and is taken by the next quiet round. The pipe's
  // own end may come much later: a process the host started (a meeting stand-in giving up on its gone client)
  // holds it open, and the host's end is not that process's.
  std::unique_lock<std::mutex> lock(mutex_);
  // With 7 quiet rounds counted here, the wait ends at the eighth, or when the output ends, or
  // after ten seconds.
  const uint64_t seen = quietRounds_;
  changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_ || quietRounds_ > seen; });
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends the host without a quit command. Joining the reader means the output is complete on return.
void LiveHost::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  if (reader_.joinable()) reader_.join();
}

std::string LiveHost::Output() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const auto& line : lines_) out += line + "\n";
  return out;
}

}  // namespace xmpp_server_test
