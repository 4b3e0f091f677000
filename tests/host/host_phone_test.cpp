// The phone requests the host sends itself: register, verify, unregister and match each go out as their own
// web-service request, and the answer the stand-in's script gives to that request prints as the UI's phone
// result, in the order asked.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace host_phone_test {

// Room for a start on a loaded machine: the waits end at the line, this only bounds a hang.
constexpr std::chrono::seconds kRoom(120);

TEST(HostPhoneTest, EachPhoneRequestIsAnsweredByItsOwnRule) {
  host_test::ScratchFolder data;
  host_test::ScratchFile signIn(
      std::string(host_test::kChatSignInScript).substr(0, std::string(host_test::kChatSignInScript).size() - 2) +
      R"(, {"on": {"iface": 0, "op": 68}, "then": [{"sink": "OnContactsResult", "code": 0, "state": 0,)"
      R"( "country": "+1", "number": "+15550100"}]},)"
      R"( {"on": {"iface": 0, "op": 70}, "then": [{"sink": "OnVerifyPhoneCodeResult", "code": 17}]},)"
      R"( {"on": {"iface": 0, "op": 69}, "then": [{"sink": "OnUnregisterPhoneResult", "code": 23}]},)"
      R"( {"on": {"iface": 0, "op": 71}, "then": [{"sink": "OnMatchPhoneContactsResult", "code": 0,)"
      R"( "matched": ["bob@chat.example", "cy@chat.example"]}]}]})");
  xmpp_server_test::LiveHost host(data.path(), {"--ws-script", signIn.path()});
  host.Send("login ann@example.com pw");
  host.Send("await signed-in 60000");
  ASSERT_TRUE(host.WaitForLine("host: await signed-in -> reached", 0, kRoom)) << host.Output();
  struct Step {
    const char* command;
    const char* sent;
    const char* call;
    const char* shown;
  };
  for (const Step& step : {
           Step{"phone register +15550100 +1 hello", "host: phone register -> 1", "ws call iface=0 op=68",
                R"(ui.OnPhoneResult 0 0 ptr 0 "+1" "+15550100")"},
           // With the number registered, the match goes out from it.
           Step{"phone match Bob=+15550101 Cy=+15550102", "host: phone match -> 1", "ws call iface=0 op=71",
                R"(ui.OnPhoneResult 3 0 ptr 2 "bob@chat.example" "cy@chat.example")"},
           Step{"phone verify +15550100 4711", "host: phone verify -> 1", "ws call iface=0 op=70",
                "ui.OnPhoneResult 1 17 null"},
           Step{"phone unregister", "host: phone unregister -> 1", "ws call iface=0 op=69",
                "ui.OnPhoneResult 2 23 null"},
       }) {
    SCOPED_TRACE(step.command);
    const size_t mark = host.Mark();
    host.Send(step.command);
    ASSERT_TRUE(host.WaitForPrefix("ui.OnPhoneResult ", mark, kRoom)) << host.Output();
    for (const char* line : {step.sent, step.call, step.shown}) {
      EXPECT_TRUE(host.WaitForLine(line, mark, std::chrono::seconds(0))) << line << "\n" << host.Output();
    }
  }
  EXPECT_EQ(host.Quit(kRoom), 0) << host.Output();
}

}  // namespace host_phone_test
