// The host phones someone into its meeting through the local call server (tools/call-server), which makes
// its own test authority and certificate.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host_run.h"

namespace {

using host_test::BinDir;
using host_test::HasLine;
using host_test::HostRun;
using host_test::MissingLines;
using host_test::RunHost;

// kchat-call-server running until the object goes; port() is 0 when it did not start.
class CallServerProcess {
 public:
  // Forks the server with its standard output on a pipe, then blocks until it prints its first
  // line or ends, so port() is final once the constructor returns. If the pipe cannot be made,
  // pid_ stays -1 and port_ stays 0.
  CallServerProcess(const std::string& dir, const std::string& statuses) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string program = BinDir() + "/kchat-call-server";
      execl(program.c_str(), program.c_str(), "--dir", dir.c_str(), "--statuses", statuses.c_str(), nullptr);
      // Reached only when execl fails. _exit ends the child without flushing stdio buffers copied
      // from the test process or running its exit handlers.
      _exit(127);
    }
    // The parent must drop its own write end, or fgets would never see end of file if the child
    // died without printing.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[256];
    if (in && fgets(line, sizeof(line), in)) {
      const std::string text(line);
      const size_t at = text.find("localhost:");
      // 10 is the length of "localhost:", so "localhost:4433" gives 4433; atoi stops at the first
      // character that is no digit.
      if (at != std::string::npos) port_ = std::atoi(text.c_str() + at + 10);
    }
    if (in) fclose(in);
  }
  ~CallServerProcess() {
    // With pid_ still -1, kill would signal every process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Reaps the child, so the server is gone before the test's scratch folder, declared earlier,
    // is destroyed.
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(HostCallOutTest, DialPlacesACallThroughTheMeetingsCallServerAndPrintsItsStatuses) {
  host_test::ScratchFolder dir;
  CallServerProcess server(dir.path(), "1,50,0");
  ASSERT_GT(server.port(), 0);
  host_test::ScratchFile script(host_test::kChatSignInScript);
  const std::string address = "localhost:" + std::to_string(server.port());
  // The host is still in its meeting at "await 0 3000", so that wait gives the statuses up to
  // three seconds to arrive before the next dial-status.
  HostRun run = RunHost(
      "dial-status\nlogin ann@example.com pw\nawait signed-in 30000\nstart\nawait 2 30000\ndial-status\n"
      "dial 5551234\nawait 0 3000\ndial-status\nleave\nawait 0 30000\nquit\n",
      "--ws-script '" + script.path() + "' --callout-server " + address + " --callout-ca '" + dir.path() + "/ca.pem'");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out;
  // Each number in "1,50,0" comes back as the second number of an event 8 line.
  EXPECT_EQ(
      MissingLines(run.out,
                   {"host: call server " + address, "host: dial-status calling 0 status 0 servers (no meeting)",
                    "host: dial-status calling 0 status 0 servers " + address, "host: dial -> 1",
                    "ui.OnMeetingHelperEvent 8 1 null", "ui.OnMeetingHelperEvent 8 50 null",
                    "ui.OnMeetingHelperEvent 8 0 null", "host: dial-status calling 0 status 0 servers " + address}),
      "")
      << run.out;
}

TEST(HostCallOutTest, ACallServerTheAuthorityDoesNotVouchForIsRefused) {
  host_test::ScratchFolder dir;
  host_test::ScratchFolder otherDir;
  CallServerProcess server(dir.path(), "1,0");
  CallServerProcess other(otherDir.path(), "1,0");  // only for its authority
  ASSERT_GT(server.port(), 0);
  host_test::ScratchFile script(host_test::kChatSignInScript);
  // The host connects to the first server but is given the second one's ca.pem, so the certificate
  // check cannot succeed.
  HostRun run = RunHost(
      "login ann@example.com pw\nawait signed-in 30000\nstart\nawait 2 30000\n"
      "dial 5551234\nawait 0 3000\nleave\nawait 0 30000\nquit\n",
      "--ws-script '" + script.path() + "' --callout-server localhost:" + std::to_string(server.port()) +
          " --callout-ca '" + otherDir.path() + "/ca.pem'");
  // The dial itself is still accepted; the refusal shows later, as status 100 in place of the
  // scripted 1.
  EXPECT_TRUE(HasLine(run.out, "host: dial -> 1")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "ui.OnMeetingHelperEvent 8 100 null")) << run.out;
  EXPECT_EQ(run.out.find("ui.OnMeetingHelperEvent 8 1 null"), std::string::npos) << run.out;
}

TEST(HostCallOutTest, BadCallOutOptionsEndWithCodeTwo) {
  // The first address lacks a port, and the second option names a file that does not exist.
  for (const char* options : {"--callout-server nohost", "--callout-ca /nonexistent/ca.pem"}) {
    HostRun run = RunHost("quit\n", options);
    ASSERT_TRUE(WIFEXITED(run.status)) << options << run.out;
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << options << run.out;
  }
}

}  // namespace
