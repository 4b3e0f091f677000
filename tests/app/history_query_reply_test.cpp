// The web service's XMPP micro-service hands its message-query reply to the application, which passes it
// unchanged to the messenger: the messenger's UI listener hears the query's end with the same request id, code
// and sessions of the reply.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pt_app.h"
#include "messenger/messenger.h"
#include "messenger/messenger_fakes.h"
#include "platform/testing/scoped_host_doubles.h"
#include "qv_webservice/app_sinks.h"

namespace {

TEST(AppHistoryQueryReplyTest, TheMicroServicesReplyReachesTheMessengerUnchanged) {
  hux_test::ScopedHostDoubles doubles;
  CQVPTApp app;
  messenger_test::RecordingUI ui;
  static_cast<ns_kelu_messager::IKeluMessenger&>(app.Messenger()).SetMsgUI(&ui);
  QV_webservice::IXmppMicroServiceSink& sink = app;

  sink.OnXmppMicroServiceEvent(u"q1", 100000201, nullptr);
  // A session whose messages are no list is reported at once and again at the end: the text came through.
  const Hux::CStringA reply(R"([{"session":"peer@kelu.example","messages":"none"}])");
  sink.OnXmppMicroServiceEvent(u"q2", 100000200, &reply);
  std::vector<std::string> reports;
  for (const std::string& c : ui.calls) {
    if (c.rfind("query ", 0) == 0) reports.push_back(c);
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"query 100000201 q1  [ ]", "query 100000200 q2 peer@kelu.example [ ]",
                                               "query 100000200 q2 peer@kelu.example [ ]"}));
  static_cast<ns_kelu_messager::IKeluMessenger&>(app.Messenger()).SetMsgUI(nullptr);
}

}  // namespace
