#pragma once
// One kchat-host process driven line by line: commands go to its standard input while it runs, and every
// output line (standard output and error) is kept, so a test can wait for what one host prints before it
// tells another what to do.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xmpp_server_test {

class LiveHost {
 public:
  // Starts kchat-host from the test's program folder with the data folder and the options (words).
  LiveHost(const std::string& dataDir, const std::vector<std::string>& options);
  // Any other program driven the same way (its path or name on the PATH, then its arguments).
  explicit LiveHost(std::vector<std::string> program);
  ~LiveHost();  // ends a host still running (SIGKILL after a quit that does not end it)
  LiveHost(const LiveHost&) = delete;
  LiveHost& operator=(const LiveHost&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Send(const std::string& line);
  // The number of lines so far: a later wait can start there.
  size_t Mark();
  // Waits until a line from `from` on matches; true when one did within the time.
  bool WaitFor(const std::function<bool(const std::string&)>& match, size_t from,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool WaitForLine(const std::string& line, size_t from, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool WaitForPrefix(const std::string& prefix, size_t from,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends "quit" and waits for the exit; the exit code, or -1.
  int Quit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Ends the host's standard input (its end of input).
  void CloseInput();
  // Waits for the host to end by itself and for its lines to be read (not for processes it started, which may
  // hold its output open longer); the exit code, or -1 (a signal's end or the time up).
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Ends the host at once with SIGKILL (a crash) and waits for it.
  void Kill();
  std::string Output();

 private:
  void Spawn(std::vector<std::string> argv);
  void ReadLines(int fd);

  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  uint64_t quietRounds_ = 0;  // reads that found the pipe empty for a while (see ReadLines)
};

}  // namespace xmpp_server_test
