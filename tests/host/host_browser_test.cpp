// The stand-in browser of the host: an SSO sign-in runs from the result page to a signed-in account, and a
// Google approval page starts the code exchange; a look-alike page starts nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "host_run.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::MissingLines;
using host_test::RunHost;
using host_test::ScratchFile;

constexpr char kScript[] =
    R"({"rules": [{"on": {"iface": 2, "op": 11}, "answer": 1, "then": [{"after_ms": 50, "sink": "OnLoginResult",)"
    R"( "code": 0, "profile": {"2": "uid-9", "3": "sso@acme.example", "17": 101}}]},)"
    R"( {"on": {"iface": 0, "op": 19}, "answer": 1},)"
    R"( {"on": {"iface": 11, "op": 1}, "answer": 1, "then": [{"sink": "OnGoogleAccessToken", "access_token": "at"}]}]})";

TEST(HostBrowserTest, SSOAndGoogleSignInThroughTheStandInBrowser) {
  ScratchFile script(kScript);
  HostRun run = RunHost(
      "browser google\n"
      "browser page https://accounts.google.example.evil.example/o/oauth2/approval Success code=4/EVIL\n"
      "browser page https://accounts.google.example/o/oauth2/approval?as=1 Success state=s&code=4/CODE\n"
      "browser page https://evil.example/x?u=.kchat.example/saml/client_success?token=bad\n"
      "browser page https://acme.kchat.example/saml/client_success?token=unasked\n"
      "browser sso https://acme.kchat.example/saml/login?from=client\n"
      "browser page https://acme.kchat.example/saml/client_success?token=sso-tok\n"
      "await signed-in 20000\nquit\n",
      "--ws-script '" + script.path() + "'");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
  EXPECT_EQ(MissingLines(run.out, {"host: browser opened https://accounts.google.example/o/oauth2/v2/auth",
                                   "host: browser google -> 1", "ws call iface=11 op=1", "ws call iface=2 op=11",
                                   "ws sink OnLoginResult code=0", "host: await signed-in -> reached"}),
            "")
      << run.out;
  // One exchange (the look-alike approval page starts none), and no query is ever shown.
  EXPECT_EQ(run.out.find("ws call iface=11 op=1"), run.out.rfind("ws call iface=11 op=1")) << run.out;
  EXPECT_EQ(run.out.find("sso-tok"), std::string::npos) << run.out;
  // The result page nobody asked for signs nobody in (refused, UI event 34): the first SSO sign-in comes after
  // the SSO page was opened.
  const std::string unasked = "host: browser at https://acme.kchat.example/saml/client_success\n";
  const size_t refused = run.out.find("ui 34 0\n", run.out.find("host: browser at https://evil.example/x"));
  EXPECT_LT(refused, run.out.find(unasked)) << run.out;
  EXPECT_LT(run.out.find("host: browser sso -> 1"), run.out.find("ws call iface=2 op=11")) << run.out;
  EXPECT_EQ(run.out.find("4/CODE"), std::string::npos) << run.out;
}

// Google alone: the approval page's code is exchanged, the access token stored, and the account signs in to
// the service with it (interface 2 operation 10), in that order.
TEST(HostBrowserTest, GoogleSignInRunsFromTheApprovalPageToSignedIn) {
  ScratchFile script(
      R"({"rules": [{"on": {"iface": 11, "op": 1}, "answer": 1, "then": [{"sink": "OnGoogleAccessToken",)"
      R"( "access_token": "at"}]},)"
      R"( {"on": {"iface": 2, "op": 10}, "answer": 1, "then": [{"after_ms": 50, "sink": "OnLoginResult", "code": 0,)"
      R"( "profile": {"2": "uid-7", "3": "g@gmail.example", "17": 2}}]}]})");
  HostRun run = RunHost(
      "browser google\n"
      "browser page https://accounts.google.example/o/oauth2/approval?as=1 Success state=s&code=4/CODE\n"
      "await signed-in 20000\nquit\n",
      "--ws-script '" + script.path() + "'");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
  const char* steps[] = {"ws call iface=11 op=1", "ws sink OnGoogleAccessToken code=0", "ws call iface=2 op=10",
                         "ws sink OnLoginResult code=0", "host: await signed-in -> reached"};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = run.out.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << run.out;
    at = found;
  }
}

}  // namespace
