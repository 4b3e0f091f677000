// Options a user can get wrong are refused with the reason and exit code 2, commands typed wrong get what to
// type, and a second host on a data folder in use says so instead of quietly dropping its input.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::ScratchFolder;

// Room for a start or an end on a loaded machine: the waits end at the line, these only bound a hang.
constexpr std::chrono::seconds kOptionsTestRoom(120);

int ExitCode(const HostRun& run) { return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

// Runs the host with exactly these options (no data folder of the test's own).
HostRun RunWith(const std::string& options) {
  HostRun run;
  const std::string cmd = "'" + host_test::BinDir() + "/kchat-host' " + options + " </dev/null 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return run;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) run.out += buf;
  run.status = pclose(pipe);
  return run;
}

TEST(HostOptionsTest, BadFolderOptionsAreRefusedWithTheReason) {
  struct Case {
    const char* options;
    const char* line;
  };
  for (const Case& c : {
           Case{"--data-dir", "kchat-host: --data-dir needs a value"},
           Case{"--data-dir ''", "kchat-host: --data-dir needs a folder, not an empty name"},
           Case{"--data-dir /proc/kchat-no",
                "kchat-host: --data-dir /proc/kchat-no: cannot make the folder (No such file or directory)"},
           Case{"--ws-files '' --data-dir /proc/kchat-no", "kchat-host: --ws-files needs a folder, not an empty name"},
           Case{"--ws-files /proc/kchat-no --data-dir /proc/kchat-no",
                "kchat-host: --ws-files /proc/kchat-no: cannot make the folder (No such file or directory)"},
           Case{"--e2e-directory /proc/kchat-no --data-dir /proc/kchat-no",
                "kchat-host: --e2e-directory /proc/kchat-no: cannot make the folder (No such file or directory)"},
           Case{"--e2e-directory", "kchat-host: --e2e-directory needs a value"},
       }) {
    const HostRun run = RunWith(c.options);
    EXPECT_EQ(ExitCode(run), 2) << c.options << "\n" << run.out;
    EXPECT_TRUE(HasLine(run.out, c.line)) << c.options << "\n" << run.out;
  }
}

// A file an option names is refused at once when it is not a regular file, and by what it holds, read no further
// than its bound: a FIFO no program writes to (an open that waits for a writer would hold the start for good, with
// SIGINT and SIGTERM blocked), a device such as /dev/zero, a folder, a script one byte over 1 MiB, a trust file
// without a certificate.
TEST(HostOptionsTest, OptionFilesAreRefusedAtOnceUnlessRegularAndWithinTheirBound) {
  ScratchFolder fifoFolder;
  const std::string fifo = fifoFolder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    // The start reads the script right after it tells of the chat stand-in.
    ScratchFolder data;
    xmpp_server_test::LiveHost host(data.path(), {"--ws-script", fifo});
    ASSERT_TRUE(host.WaitForLine("host: chat stand-in", 0, kOptionsTestRoom)) << host.Output();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(host.WaitForExit(kOptionsTestRoom), 2) << host.Output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 2000) << host.Output();
    EXPECT_TRUE(HasLine(host.Output(), "kchat-host: the web-service script " + fifo + " is not a regular file"))
        << host.Output();
  }
  host_test::ScratchFile notACertificate("not a certificate\n");
  host_test::ScratchFile overBound(std::string((1u << 20) + 1, ' '));
  const std::string file = notACertificate.path();
  struct Case {
    std::vector<std::string> options;
    std::string line;
  };
  ScratchFolder data;
  for (const Case& c : {
           Case{{"--ws-script", "/dev/zero"}, "kchat-host: the web-service script /dev/zero is not a regular file"},
           Case{{"--ws-script", overBound.path()},
                "kchat-host: the web-service script " + overBound.path() + " is larger than 1 MiB"},
           Case{{"--ws-script", data.path()},
                "kchat-host: the web-service script " + data.path() + " is not a regular file"},
           Case{{"--xmpp-script", fifo}, "kchat-host: --xmpp-script " + fifo + ": the script is not a regular file"},
           Case{{"--xmpp-script", overBound.path()},
                "kchat-host: --xmpp-script " + overBound.path() + ": the script is larger than 1 MiB"},
           Case{{"--chat-ca", file}, "kchat-host: --chat-ca: " + file + " holds no PEM certificate"},
           Case{{"--chat-ca", fifo}, "kchat-host: --chat-ca: " + fifo + " is not a regular file"},
           Case{{"--chat-ca", "/nonexistent/ca.pem"}, "kchat-host: --chat-ca: cannot read /nonexistent/ca.pem"},
           Case{{"--callout-ca", file}, "kchat-host: --callout-ca: " + file + " holds no PEM certificate"},
           Case{{"--callout-ca", fifo}, "kchat-host: --callout-ca: " + fifo + " is not a regular file"},
       }) {
    SCOPED_TRACE(c.line);
    xmpp_server_test::LiveHost host(data.path(), c.options);
    EXPECT_EQ(host.WaitForExit(kOptionsTestRoom), 2) << host.Output();
    EXPECT_TRUE(HasLine(host.Output(), c.line)) << host.Output();
  }
}

// An option the host does not know is named on one line with where to look, not answered with the whole help.
TEST(HostOptionsTest, UnknownOptionPrintsOneLine) {
  const HostRun run = RunWith("--data-dirr /tmp");
  EXPECT_EQ(ExitCode(run), 2) << run.out;
  EXPECT_EQ(run.out, "kchat-host: unknown option --data-dirr (kchat-host --help lists the options)\n");
}

// A folder that exists but takes no files (also for root, who passes its mode bits): refused at the start, and
// no line points at a log inside it, which could not be written.
TEST(HostOptionsTest, AFolderThatTakesNoFilesIsRefusedWithoutALogInIt) {
  const HostRun run = RunWith("--data-dir /proc");
  EXPECT_EQ(ExitCode(run), 2) << run.out;
  // Why, in words that fit a folder that is there (not "No such file or directory").
  EXPECT_EQ(run.out, "kchat-host: --data-dir /proc: cannot write in the folder (it takes no new files)\n");
  EXPECT_EQ(run.out.find("kchat.log"), std::string::npos) << run.out;
}

// The usage at the head of --help names every option the host takes.
TEST(HostOptionsTest, HelpsUsageNamesEveryOption) {
  const HostRun run = RunWith("--help");
  EXPECT_EQ(ExitCode(run), 0) << run.out;
  const std::string usage = run.out.substr(0, run.out.find("\nReads commands"));
  for (const char* option : {"--data-dir", "--module", "--ws-script", "--chat-server", "--chat-ca", "--chat-keepalive",
                             "--xmpp-script", "--e2e-directory", "--ws-files", "--callout-server", "--callout-ca",
                             "--clock-ahead", "--cpu-marks", "--verbose", "--help", "--commands", "--version"}) {
    EXPECT_NE(usage.find(std::string("[") + option), std::string::npos) << option << "\n" << usage;
  }
}

TEST(HostOptionsTest, VersionPrintsTheVersion) {
  const HostRun run = RunWith("--version");
  EXPECT_EQ(ExitCode(run), 0) << run.out;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(R"(kchat-host \d+\.\d+\.\d+\n)"))) << run.out;
}

// The first thing a newcomer types, on a host started without options: the refusal says which option to give and
// where the docs show one.
TEST(HostOptionsTest, ALoginWithoutAWebServiceSaysWhichOptionToGive) {
  const HostRun run = host_test::RunHost("login ann@example.com pw\nquit\n");
  EXPECT_TRUE(HasLine(run.out,
                      "host: login ann@example.com -> 0 error 1 (no web-service module: start the host with "
                      "--ws-script FILE (docs/host.md shows one under \"A local chat server\"; "
                      "tools/scripts/signin.json is another))"))
      << run.out;
}

// A misspelt command names the closest ones; a known one with wrong arguments prints its own usage.
TEST(HostOptionsTest, UnknownAndMisusedCommandsSayWhatToType) {
  const HostRun run = host_test::RunHost("histry\njoin\nsend bob@chat.example\nquit\n");
  EXPECT_EQ(host_test::MissingLines(
                run.out, {"host: unknown command histry; closest: history, roster, start (--help lists every command)",
                          "host: usage: join <meeting number>", "host: usage: send <jid> <text>"}),
            "")
      << run.out;
}

TEST(HostOptionsTest, SecondHostOnAFolderInUseSaysSoAndFails) {
  ScratchFolder data;
  xmpp_server_test::LiveHost first(data.path(), {});
  ASSERT_TRUE(first.WaitForLine("host: add-in bridge -> 1", 0, kOptionsTestRoom)) << first.Output();
  const HostRun second = host_test::RunHost("state\nquit\n", "", data.path());
  EXPECT_EQ(ExitCode(second), 3) << second.out;
  // Its error first and alone.
  EXPECT_EQ(second.out, "kchat-host: another kchat-host is running on the data folder " + data.path() +
                            "; standard input is not read. Give this one another --data-dir, or hand "
                            "switches to the running one after --\n");
  EXPECT_EQ(0, first.Quit(kOptionsTestRoom)) << first.Output();
}

// A second start that only hands a join over: the running host (with its web-service stand-in) joins that
// meeting, and the second one ends at once.
TEST(HostOptionsTest, ForwardedJoinJoinsTheMeetingInTheRunningHost) {
  ScratchFolder data;
  host_test::ScratchFile signIn(host_test::kChatSignInScript);
  // Verbose: the meeting process's own lines show the meeting it was handed.
  xmpp_server_test::LiveHost first(data.path(), {"--verbose", "--ws-script", signIn.path()});
  ASSERT_TRUE(first.WaitForLine("host: add-in bridge -> 1", 0, kOptionsTestRoom)) << first.Output();
  const size_t mark = first.Mark();
  const HostRun second = host_test::RunHost("", "-- --action=join --cno=987654321", data.path());
  EXPECT_EQ(ExitCode(second), 0) << second.out;
  EXPECT_NE(second.out.find(" --action=join --cno=987654321 --conf.no=987654321\n"), std::string::npos) << second.out;
  EXPECT_TRUE(first.WaitFor(
      [](const std::string& l) { return l.find("\"meetingNumber\":987654321,") != std::string::npos; }, mark,
      kOptionsTestRoom))
      << first.Output();
  EXPECT_TRUE(first.WaitForLine("ui 22 2", mark, kOptionsTestRoom)) << first.Output();
  EXPECT_EQ(0, first.Quit(kOptionsTestRoom)) << first.Output();
}

}  // namespace
