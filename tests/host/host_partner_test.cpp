// The host signs in as a partner meeting-room device: the serial number from the stand-in device library,
// the partner's account server answered by the web-service script.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace {

using host_test::HostRun;
using host_test::MissingLines;
using host_test::RunHost;

std::string PartnerScript() {
  const char* source = std::getenv("KCHAT_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tools/scripts/partner.json";
}

TEST(HostPartnerTest, DeviceLoginSignsTheHostIn) {
  const std::string options =
      "--ws-script '" + PartnerScript() + "' -- --partner-device-dir=" + host_test::BinDir() + "/partner_serial";
  HostRun run = RunHost("partner-login device\nawait signed-in 30000\nquit\n", options);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(
      MissingLines(run.out,
                   {"ws complete req-1 partner https://account.corvel.example/api/pauth/token status=200",
                    "ws sink OnLoginResult code=0", "ui 7 0", "ui 12 0", "ui 0 0", "host: await signed-in -> reached"}),
      "")
      << run.out;
  // Neither the device password nor a token is printed.
  EXPECT_EQ(run.out.find("dev-demo-1"), std::string::npos);
  EXPECT_EQ(run.out.find("password"), std::string::npos);
}

TEST(HostPartnerTest, WithoutDeviceLibraryTheDeviceLoginIsRefused) {
  host_test::ScratchFolder data;
  xmpp_server_test::LiveHost host(data.path(), {"--ws-script", PartnerScript()});
  host.Send("partner-login device");
  host.Send("partner-login sideways");
  // The refusal comes on its own time: waited for, not given a fixed time.
  EXPECT_TRUE(host.WaitForLine("ui 8 2", 0, std::chrono::seconds(120))) << host.Output();
  EXPECT_EQ(0, host.Quit(std::chrono::seconds(120))) << host.Output();
  EXPECT_EQ(MissingLines(host.Output(), {"host: partner-login device -> 0", "ui 8 2",
                                         "host: usage: partner-login device|user <code>|auto"}),
            "")
      << host.Output();
}

// The partner operations the host reaches: web-join results become UI events, bad lines get their usage.
TEST(HostPartnerTest, PartnerCommandsReachTheModule) {
  HostRun run = RunHost(
      "partner-pellway 63 5\npartner-pellway 64 9\npartner-language zh-CN\npartner-api 1 1 2\n"
      "partner-meeting x\npartner-merge-history u-1 u-2\nquit\n",
      "");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(MissingLines(run.out,
                         {"ui 63 5", "host: partner-pellway 63 5 -> 1", "ui 64 9", "host: partner-language zh-CN -> 1",
                          "host: usage: partner-api 0 <a> <b> | 1 <a> <b> <c> <d> <e> <f> | 2 <a> <b>",
                          "host: usage: partner-meeting <number> [user name] [password]",
                          "host: partner-merge-history 2 ids -> 1"}),
            "")
      << run.out;
}

// After a sign-in the module asks the host to start the client with its install-shortcut action while the
// applications folder lacks the client's entry.
TEST(HostPartnerTest, SignInWithoutShortcutAsksForTheInstallAction) {
  host_test::ScratchFolder data;
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const std::string options =
      "--ws-script '" + PartnerScript() + "' -- --partner-device-dir=" + host_test::BinDir() + "/partner_serial";
  HostRun run = RunHost("partner-login device\nawait signed-in 30000\nquit\n", options);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_TRUE(host_test::HasLine(run.out, "host: start client --action=installDesktopShortcut")) << run.out;

  ASSERT_EQ(::system(("mkdir -p '" + data.path() + "/applications' && touch '" + data.path() +
                      "/applications/Corvel.desktop'")
                         .c_str()),
            0);
  run = RunHost("partner-login device\nawait signed-in 30000\nquit\n", options);
  EXPECT_EQ(run.out.find("host: start client"), std::string::npos) << run.out;
  if (before) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

// Every partner API slot the partner UI calls is reachable from the host.
TEST(HostPartnerTest, PartnerApiSlotsReachTheModule) {
  const std::string options =
      "--ws-script '" + PartnerScript() + "' -- --partner-device-dir=" + host_test::BinDir() + "/partner_serial";
  HostRun run = RunHost(
      "partner-ext 27\npartner-ext 28\npartner-ext 39 1\npartner-ext 28\npartner-ext 39 0\npartner-ext 30\n"
      "partner-ext 23\npartner-ext 41\npartner-ext 3\npartner-ext 29\npartner-ext 40 96 tok\npartner-ext 36\n"
      "partner-ext 9\npartner-ext 24 42 0 0 1\nawait 2 8000\nquit\n",
      options);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(
      MissingLines(run.out, {"host: partner-ext 27 -> 1", "host: partner-ext 28 -> 1", "host: partner-ext 39 -> 1",
                             "host: partner-ext 28 -> 0", "host: partner-ext 30 -> 1", "host: partner-ext 23 -> 1",
                             "host: partner-ext 41 -> feature 0", "host: partner-ext 3 -> listener set",
                             "host: partner-ext 29 -> 0", "host: partner-ext 36 -> 0 ",
                             "host: usage: partner-ext 3|4|23|27|28|30|31|33|35|41 | 22 <key> <value> | 24 "
                             "<number> <flag a> <flag b> <partner flag> | 29|32|34|36|37 | 38 <contact id> | "
                             "39 0|1 | 40 <login type> <text>"}),
      "")
      << run.out;
  EXPECT_NE(run.out.find("host: partner-ext 40 -> "), std::string::npos) << run.out;
  // The meeting starts (the stand-in meeting process comes up) with the partner's options.
  EXPECT_EQ(MissingLines(run.out, {"host: partner-ext 24 -> 1 code 0", "host: await 2 -> reached"}), "") << run.out;
}

}  // namespace
