// Options a user can get wrong are refused with the reason and exit code 2, commands typed wrong get what to
// type, and a second host on a data folder in use says so instead of quietly dropping its input.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <string>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::ScratchFolder;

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

TEST(HostOptionsTest, VersionPrintsTheVersion) {
  const HostRun run = RunWith("--version");
  EXPECT_EQ(ExitCode(run), 0) << run.out;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(R"(kchat-host \d+\.\d+\.\d+\n)"))) << run.out;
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
  ASSERT_TRUE(first.WaitForLine("host: add-in bridge -> 1", 0)) << first.Output();
  const HostRun second = host_test::RunHost("state\nquit\n", "", data.path());
  EXPECT_EQ(ExitCode(second), 3) << second.out;
  EXPECT_TRUE(HasLine(second.out, "kchat-host: another kchat-host is running on the data folder " + data.path() +
                                      "; standard input is not read. Give this one another --data-dir, or hand "
                                      "switches to the running one after --"))
      << second.out;
  EXPECT_EQ(0, first.Quit()) << first.Output();
}

// A second start that only hands a join over: the running host (with its web-service stand-in) joins that
// meeting, and the second one ends at once.
TEST(HostOptionsTest, ForwardedJoinJoinsTheMeetingInTheRunningHost) {
  ScratchFolder data;
  host_test::ScratchFile signIn(host_test::kChatSignInScript);
  xmpp_server_test::LiveHost first(data.path(), {"--ws-script", signIn.path()});
  ASSERT_TRUE(first.WaitForLine("host: add-in bridge -> 1", 0)) << first.Output();
  const size_t mark = first.Mark();
  const HostRun second = host_test::RunHost("", "-- --action=join --cno=987654321", data.path());
  EXPECT_EQ(ExitCode(second), 0) << second.out;
  EXPECT_NE(second.out.find(" --action=join --cno=987654321 --conf.no=987654321\n"), std::string::npos) << second.out;
  EXPECT_TRUE(first.WaitFor(
      [](const std::string& l) { return l.find("\"meetingNumber\":987654321,") != std::string::npos; }, mark,
      std::chrono::seconds(60)))
      << first.Output();
  EXPECT_TRUE(first.WaitForLine("ui 22 2", mark, std::chrono::seconds(60))) << first.Output();
  EXPECT_EQ(0, first.Quit(std::chrono::seconds(60))) << first.Output();
}

}  // namespace
