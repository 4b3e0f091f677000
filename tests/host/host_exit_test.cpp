// How the host ends and what it says when the chat cannot sign in: no sanitizer report at exit with a web
// request still pending, whole-word commands, a signal that cuts a running await short, a quit that waits a
// bounded time for unacknowledged sends, and one line on standard error for each chat sign-in failure.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>

#include "host_run.h"
#include "tools/kchat-host/result_text.h"
#include "xmpp_server/live_host.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::ScratchFile;
using host_test::ScratchFolder;

// Room for a start or an end on a loaded machine: the waits end at the line, these only bound a hang.
constexpr std::chrono::seconds kExitTestRoom(120);

std::string ReadLogFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  ASSERT_TRUE(host.WaitForPrefix("host: meeting state ", 0, kExitTestRoom)) << host.Output();
  host.Send("await msg never 60000");
  host.Send("state");
  const auto start = std::chrono::steady_clock::now();
  kill(host.pid(), SIGTERM);
  EXPECT_EQ(0, host.WaitForExit(kExitTestRoom)) << host.Output();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // A loaded machine gets room; the await alone would hold it a minute.
  EXPECT_LT(took.count(), 30000) << host.Output();
  std::printf("SIGTERM to exit: %lld ms\n", static_cast<long long>(took.count()));
}

// SIGINT and SIGTERM end the host at every point of its start, also where the start waits: here the module file
// is a FIFO no program writes to, whose open never returns.
TEST(HostExitTest, ASignalDuringTheStartEndsTheHostAtOnce) {
  ScratchFolder folder;
  const std::string module = folder.path() + "/libkChatApp.so";
  ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
  for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    ScratchFolder data;
    xmpp_server_test::LiveHost host(data.path(), {"--module", module});
    // The last line before the module is opened.
    ASSERT_TRUE(host.WaitForLine("host: chat stand-in", 0, kExitTestRoom)) << host.Output();
    ASSERT_EQ(0, kill(host.pid(), sig));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.WaitForExit(kExitTestRoom), 128 + sig) << host.Output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 10000) << host.Output();
    EXPECT_TRUE(HasLine(host.Output(),
                        std::string("kchat-host: ") + name + " during the start: ended before the module started"))
        << host.Output();
  }
}

// The stand-in server never acknowledges what goes to cy, a contact of ann's roster: quit waits its bounded
// time and says so, whether the send comes as soon as the chat is up or after the roster is in (a text to a
// contact the roster named is sent, not refused as one to a stranger).
TEST(HostExitTest, QuitWaitsABoundedTimeForUnacknowledgedSends) {
  for (const bool afterRoster : {false, true}) {
    SCOPED_TRACE(afterRoster ? "after the roster" : "as soon as the chat is up");
    ScratchFolder data;
    ScratchFile signIn(host_test::kChatSignInScript);
    ScratchFile chat(R"({"roster": [{"jid": "cy@chat.example", "name": "Cy", "group": "Team"}],)"
                     R"( "outbound": [{"to": "cy@chat.example", "ack": false}]})");
    xmpp_server_test::LiveHost host(data.path(), {"--ws-script", signIn.path(), "--xmpp-script", chat.path()});
    host.Send("login ann@example.com pw");
    host.Send("await chat 30000");
    ASSERT_TRUE(host.WaitForLine("host: await chat -> reached", 0, kExitTestRoom)) << host.Output();
    if (afterRoster) {
      // The stand-in tells the roster it hands over; the messenger's data-ready report after it says it is in.
      size_t roster = 0;
      ASSERT_TRUE(host.WaitFor([&](const std::string& l) { return l == "xmpp roster 1" || (++roster, false); }, 0,
                               kExitTestRoom))
          << host.Output();
      ASSERT_TRUE(host.WaitForLine("msg.OnUserDataReady", roster + 1, kExitTestRoom)) << host.Output();
    }
    const size_t mark = host.Mark();
    host.Send("send cy@chat.example are you there");
    ASSERT_TRUE(host.WaitForPrefix("host: send cy@chat.example -> 1 ", mark, kExitTestRoom)) << host.Output();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, host.Quit(kExitTestRoom)) << host.Output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string out = host.Output();
    EXPECT_TRUE(HasLine(out, "host: quit: waiting up to 3 s for 1 sent message(s) to be acknowledged")) << out;
    EXPECT_TRUE(HasLine(out,
                        "host: quit: 1 sent message(s) not acknowledged by the chat server; listed failed from now "
                        "on (the server may still have taken them)"))
        << out;
    EXPECT_GE(took.count(), 3000) << out;
  }
}

// Each way the chat sign-in fails prints its reason and what comes next on standard error and in the log; a
// text sent while the password is refused says why it waits. The quit gives the text up with the same reason:
// at once after a refused password, which no try of the chat's own mends, and after its wait for the chat to
// come back otherwise. Waits are for the lines, not for times.
TEST(HostExitTest, ChatSignInFailuresSayWhyAndWhatComesNext) {
  struct Case {
    const char* chatScript;
    const char* line;  // a regular expression
    const char* why;   // why the quit gave the text up
    bool waits;        // the quit waits for the chat to come back
  };
  for (const Case& c :
       {Case{R"({"login": {"outcome": "disconnect", "type": 1, "flags": 1}})",
             "host: chat sign-in failed: the server refused the password; no further try by itself",
             "the server refused the password", false},
        Case{R"({"login": {"outcome": "disconnect", "type": 3}})",
             R"(host: chat sign-in failed: the certificate of the chat stand-in is not trusted \(see --chat-ca\); )"
             R"((next try in \d+ s|trying again now))",
             "the certificate of the chat stand-in is not trusted (see --chat-ca)", true}}) {
    ScratchFolder data;
    ScratchFile signIn(host_test::kChatSignInScript);
    ScratchFile chat(c.chatScript);
    xmpp_server_test::LiveHost host(data.path(), {"--ws-script", signIn.path(), "--xmpp-script", chat.path()});
    host.Send("login ann@example.com pw");
    std::string failure;
    ASSERT_TRUE(host.WaitFor(
        [&](const std::string& l) { return l.rfind("host: chat sign-in failed: ", 0) == 0 && !(failure = l).empty(); },
        0, kExitTestRoom))
        << host.Output();
    EXPECT_TRUE(std::regex_match(failure, std::regex(c.line))) << host.Output();
    const size_t mark = host.Mark();
    host.Send("send cy@chat.example are you there");
    std::string sent;
    ASSERT_TRUE(
        host.WaitFor([&](const std::string& l) { return l.rfind("host: send ", 0) == 0 && !(sent = l).empty(); }, mark,
                     kExitTestRoom))
        << host.Output();
    if (std::string(c.chatScript).find("\"type\": 1") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(sent, std::regex(R"(host: send cy@chat.example -> 1 \S+ waiting \(the server )"
                                                    R"(refused the password\))")))
          << host.Output();
    }
    const size_t quit = host.Mark();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, host.Quit(kExitTestRoom)) << host.Output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string out = host.Output();
    const std::string why = c.why;
    EXPECT_TRUE(HasLine(out, "host: quit: 1 message not sent (" + why + "); it shows as failed")) << out;
    EXPECT_TRUE(host.WaitFor(
        [&](const std::string& l) {
          return l.rfind("host: not sent: cy@chat.example ", 0) == 0 &&
                 l.find(" 5003: not sent before the quit (" + why + ")") != std::string::npos;
        },
        quit, kExitTestRoom))
        << out;
    EXPECT_EQ(out.find("host: quit: waiting up to 3 s", quit) != std::string::npos, c.waits) << out;
    if (c.waits) {
      EXPECT_GE(took.count(), 3000) << out;
    } else {
      // The old wait was 3 s; a loaded machine's exit gets the rest.
      EXPECT_LT(took.count(), 3000) << out;
      std::printf("quit after a refused password: %lld ms\n", static_cast<long long>(took.count()));
    }
    EXPECT_NE(ReadLogFile(data.path() + "/logs/kchat.log").find(failure.substr(6)), std::string::npos);
  }
}

// The chat session's own codes (no answer to the login in time, not ready in time) print the cause the results
// list gives them, which docs/host.md's table repeats, not a bare type number.
TEST(HostExitTest, ChatLoginCodesPrintTheirListedCause) {
  for (const int code : {18, 19}) {
    SCOPED_TRACE(code);
    std::string cause = CauseOf(CodeFamily::kChatLogin, code);
    cause.replace(cause.find("HOST:PORT"), 9, "the chat stand-in");
    ScratchFolder data;
    ScratchFile signIn(host_test::kChatSignInScript);
    ScratchFile chat(R"({"login": {"outcome": "disconnect", "type": )" + std::to_string(code) + "}}");
    xmpp_server_test::LiveHost host(data.path(), {"--ws-script", signIn.path(), "--xmpp-script", chat.path()});
    host.Send("login ann@example.com pw");
    ASSERT_TRUE(host.WaitForPrefix("host: chat sign-in failed: " + cause + "; ", 0, kExitTestRoom)) << host.Output();
    EXPECT_EQ(0, host.Quit(kExitTestRoom)) << host.Output();
  }
}

// Nothing listens on the port: each failed try says when the next comes, and each try is told.
TEST(HostExitTest, ChatServerAwayIsToldWithEachTry) {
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
  xmpp_server_test::LiveHost host(data.path(), {"--ws-script", signIn.path(), "--chat-server", server});
  host.Send("login ann@example.com pw");
  const std::regex failed("host: chat sign-in failed: no chat server at " + server +
                          R"( \(or it closed the connection\); (next try in \d+ s|trying again now))");
  auto failure = [&](const std::string& l) { return std::regex_match(l, failed); };
  ASSERT_TRUE(host.WaitFor(failure, 0, kExitTestRoom)) << host.Output();
  ASSERT_TRUE(host.WaitForLine("host: chat: trying again", 0, kExitTestRoom)) << host.Output();
  const size_t retried = host.Mark();
  ASSERT_TRUE(host.WaitFor(failure, retried, kExitTestRoom)) << host.Output();
  EXPECT_EQ(0, host.Quit(kExitTestRoom)) << host.Output();
  const std::string log = ReadLogFile(data.path() + "/logs/kchat.log");
  EXPECT_NE(log.find("chat sign-in failed: no chat server at " + server), std::string::npos) << log;
  EXPECT_NE(log.find("chat: trying again"), std::string::npos) << log;
}

}  // namespace
