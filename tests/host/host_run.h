#pragma once
// Running the host program as a user does: standard input in, every output line back.

#include <functional>
#include <string>
#include <vector>

namespace host_test {

// Where the built programs and libraries are.
std::string BinDir();

struct HostRun {
  int status = -1;  // as from waitpid
  std::string out;  // standard output and error
};

// Runs kchat-host with the given standard input and options, on `dataDir` when given, else on a fresh data
// folder removed afterwards. `onLine`, when given, sees each output line as it comes (on the calling thread).
HostRun RunHost(const std::string& input, const std::string& options = "", const std::string& dataDir = "",
                const std::function<void(const std::string&)>& onLine = nullptr);

// A --ws-script sign-in whose profile names the account's chat address (place 30) and chat password
// (place 31): ann@chat.example.
inline constexpr char kChatSignInScript[] =
    R"({"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"after_ms": 50, "sink": "OnLoginResult",)"
    R"( "code": 0, "profile": {"2": "uid-1", "3": "ann@example.com", "17": 100, "30": "ann@chat.example",)"
    R"( "31": "chat-secret"}}]}]})";

// True when `line` is a whole line of `out`.
bool HasLine(const std::string& out, const std::string& line);
// The lines of `lines` that are not whole lines of `out`, one a line; empty when all are there.
std::string MissingLines(const std::string& out, const std::vector<std::string>& lines);

// Signs ann in with kChatSignInScript (plus `moreWsRules`, comma-separated rule objects, when given)
// against the stand-in chat server following `chatScript`, runs `commands` (lines ending in "\n") and
// quits; on `dataDir` as RunHost, with `moreOptions` appended to the host's options.
HostRun RunSignedInChat(const std::string& commands, const std::string& chatScript, const std::string& dataDir,
                        const std::string& moreWsRules = "", const std::string& moreOptions = "");

// A file with the given text in /tmp for one test; removed when the object goes.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& text);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A folder in /tmp for one test, removed with its contents when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace host_test
