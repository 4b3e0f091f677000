// The host signs in as a partner meeting-room device: the serial number from the stand-in device library,
// the partner's account server answered by the web-service script.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "host_run.h"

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
  HostRun run = RunHost("partner-login device\npartner-login sideways\nawait signed-in 500\nquit\n",
                        "--ws-script '" + PartnerScript() + "'");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(MissingLines(run.out, {"host: partner-login device -> 0", "ui 8 2",
                                   "host: usage: partner-login device|user <code>|auto"}),
            "")
      << run.out;
}

// The partner operations the host reaches: web-join results become UI events, bad lines get their usage.
TEST(HostPartnerTest, PartnerCommandsReachTheModule) {
  HostRun run = RunHost(
      "partner-pellway 63 5\npartner-pellway 64 9\npartner-language zh-CN\npartner-api 1 1 2\n"
      "partner-meeting x\npartner-merge-history u-1 u-2\nquit\n",
      "");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(MissingLines(run.out, {"ui 63 5", "host: partner-pellway 63 5", "ui 64 9", "host: partner-language zh-CN",
                                   "host: usage: partner-api 0 <a> <b> | 1 <a> <b> <c> <d> <e> <f> | 2 <a> <b>",
                                   "host: usage: partner-meeting <number> [user name] [password]",
                                   "host: partner-merge-history 2 ids"}),
            "")
      << run.out;
}

}  // namespace
