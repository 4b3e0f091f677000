/*
 * Starts the host through a shell, its input redirected from a scratch file, and gathers what it
 * prints until the pipe closes. The signed-in run builds on that: it writes both scripts to
 * scratch files, names them in the options and puts the commands between a login and a quit. The
 * scratch objects own what they made in /tmp, so they must outlive the host's run.
 */
#include "host_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace host_test {

std::string BinDir() {
  const char* dir = std::getenv("KCHAT_BIN_DIR");
  return dir ? dir : ".";
}

HostRun RunHost(const std::string& input, const std::string& options, const std::string& dataDir,
                const std::function<void(const std::string&)>& onLine) {
  HostRun run;
  ScratchFolder scratch;
  const std::string dir = dataDir.empty() ? scratch.path() : dataDir;
  ScratchFile inputFile(input);
  // The shell parses this line. The paths are quoted here, but the options go in as they stand, so
  // a caller quotes its own paths.
  std::string cmd =
      "'" + BinDir() + "/kchat-host' --data-dir '" + dir + "' " + options + " < '" + inputFile.path() + "' 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe) {
    char buf[512];
    std::string line;
    while (fgets(buf, sizeof buf, pipe)) {
      run.out += buf;
      line += buf;
      // fgets hands over at most 511 characters, so a longer line comes in pieces, joined here
      // until its newline. A last line without one reaches `out` but not `onLine`.
      if (line.back() != '\n') continue;
      line.pop_back();
      if (onLine) onLine(line);
      line.clear();
    }
    run.status = pclose(pipe);
  }
  return run;
}

bool HasLine(const std::string& out, const std::string& line) {
  // The newline put in front lets the first line match too; a last line lacking its own newline
  // does not count.
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

std::string MissingLines(const std::string& out, const std::vector<std::string>& lines) {
  std::string missing;
  for (const std::string& line : lines) {
    if (!HasLine(out, line)) missing += line + "\n";
  }
  return missing;
}

HostRun RunSignedInChat(const std::string& commands, const std::string& chatScript, const std::string& dataDir,
                        const std::string& moreWsRules, const std::string& moreOptions) {
  std::string rules = kChatSignInScript;
  // The last "]}" closes the rule list and the whole object: it is cut off, the extra rules follow
  // after a comma, and the ending is put back.
  if (!moreWsRules.empty()) rules = rules.substr(0, rules.rfind("]}")) + ", " + moreWsRules + "]}";
  ScratchFile signIn(rules);
  ScratchFile chat(chatScript);
  return RunHost("login ann@example.com pw\nawait signed-in 30000\n" + commands + "quit\n",
                 "--ws-script '" + signIn.path() + "' --xmpp-script '" + chat.path() + "' " + moreOptions, dataDir);
}

ScratchFile::ScratchFile(const std::string& text) {
  char name[] = "/tmp/kchat-host-file.XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    // Said at once: an empty path fails the test later, far from its cause (a full /tmp, say).
    std::fprintf(stderr, "host_test: cannot make a scratch file in /tmp: %s\n", std::strerror(errno));
    return;
  }
  path_ = name;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

ScratchFile::~ScratchFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

ScratchFolder::ScratchFolder() {
  char name[] = "/tmp/kchat-host-test.XXXXXX";
  if (mkdtemp(name)) {
    path_ = name;
  } else {
    std::fprintf(stderr, "host_test: cannot make a scratch folder in /tmp: %s\n", std::strerror(errno));
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace host_test
