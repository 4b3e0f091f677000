// How the host ends and what it says when the chat cannot sign in: no sanitizer report at exit with a web
// request still pending, whole-word commands, a signal that cuts a running await short, a quit that waits a
// bounded time for unacknowledged sends, and one line on standard error for each chat sign-in failure.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::ScratchFile;
using host_test::ScratchFolder;

bool ExitedWell(const HostRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

bool SanitizerSpoke(const std::string& out) {
  return out.find("runtime error") != std::string::npos || out.find("AddressSanitizer") != std::string::npos ||
         out.find("LeakSanitizer") != std::string::npos;
}

// The GIF search is accepted and never answered: its request is still with the stand-in at quit.
TEST(HostExitTest, PendingWebRequestAtQuitEndsWithoutAReport) {
  ScratchFolder data;
  const HostRun run = host_test::RunSignedInChat("gif search cats\n", "{}", data.path());
  EXPECT_NE(run.out.find("host: gif search \"cats\" -> 1 "), std::string::npos) << run.out;
  EXPECT_TRUE(ExitedWell(run)) << run.out;
  EXPECT_FALSE(SanitizerSpoke(run.out)) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: exit 0")) << run.out;
}

// A line that only begins with a command's name is not that command; "await" alone gets its usage.
TEST(HostExitTest, CommandsAreWholeWords) {
  const HostRun run = host_test::RunHost("quitter\nawait\nawaiting 1\nstate\nquit now\nstate\n");
  EXPECT_TRUE(ExitedWell(run)) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: usage: await <state 0-2>|signed-in|chat|update|msg [ms]")) << run.out;
  // The first "state" runs (quitter ended nothing), the one after "quit now" does not.
  const size_t first = run.out.find("host: meeting state ");
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("host: meeting state ", first + 1), std::string::npos) << run.out;
}

// SIGTERM while the input waits for a message that never comes: the wait ends at once and so does the host.
TEST(HostExitTest, SignalEndsARunningAwaitAtOnce) {
  ScratchFolder data;
  xmpp_server_test::LiveHost host(data.path(), {});
  host.Send("state");
  ASSERT_TRUE(host.WaitForPrefix("host: meeting state ", 0)) << host.Output();
  host.Send("await msg never 60000");
  host.Send("state");
  const auto start = std::chrono::steady_clock::now();
  kill(host.pid(), SIGTERM);
  EXPECT_EQ(0, host.WaitForExit(std::chrono::seconds(30))) << host.Output();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // A loaded machine gets room; the await alone would hold it a minute.
  EXPECT_LT(took.count(), 8000) << host.Output();
  std::printf("SIGTERM to exit: %lld ms\n", static_cast<long long>(took.count()));
}

// The stand-in server never acknowledges what goes to cy: quit waits its bounded time and says so.
TEST(HostExitTest, QuitWaitsABoundedTimeForUnacknowledgedSends) {
  ScratchFolder data;
  const char* script = R"({"outbound": [{"to": "cy@chat.example", "ack": false}]})";
  const auto start = std::chrono::steady_clock::now();
  const HostRun run = host_test::RunSignedInChat("await chat 30000\nsend cy@chat.example are you there\n", script,
                                           data.path());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(ExitedWell(run)) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: quit: waiting up to 3 s for 1 sent message(s) to be acknowledged")) << run.out;
  EXPECT_TRUE(HasLine(run.out,
                      "host: quit: 1 sent message(s) not acknowledged by the chat server; listed failed from now on "
                      "(the server may still have taken them)"))
      << run.out;
  EXPECT_GE(took.count(), 3000) << run.out;
}

// Each way the chat sign-in fails prints its reason on standard error, once.
TEST(HostExitTest, ChatSignInFailuresSayWhy) {
  struct Case {
    const char* chatScript;
    const char* line;
  };
  for (const Case& c : {Case{R"({"login": {"outcome": "disconnect", "type": 1}})",
                             "host: chat sign-in failed: the server refused the password"},
                        Case{R"({"login": {"outcome": "disconnect", "type": 3}})",
                             "host: chat sign-in failed: the certificate of the chat stand-in is not trusted (see "
                             "--chat-ca)"}}) {
    ScratchFolder data;
    const HostRun run = host_test::RunSignedInChat("await chat 3000\n", c.chatScript, data.path());
    EXPECT_TRUE(ExitedWell(run)) << run.out;
    EXPECT_TRUE(HasLine(run.out, c.line)) << run.out;
  }
  // Nothing listens on a port just closed.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));
  close(fd);
  const std::string server = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  ScratchFile signIn(host_test::kChatSignInScript);
  ScratchFolder data;
  const HostRun run =
      host_test::RunHost("login ann@example.com pw\nawait signed-in 30000\nawait chat 3000\nquit\n",
                         "--ws-script '" + signIn.path() + "' --chat-server " + server, data.path());
  EXPECT_TRUE(HasLine(run.out, "host: chat sign-in failed: no chat server at " + server +
                                   " (or it closed the connection); trying again by itself"))
      << run.out;
}

}  // namespace
