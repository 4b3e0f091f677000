// The server handles a connection's stanzas in the order they came and writes its answers only after all it read
// at once: an archive query sent with the presence would keep the offline messages the presence brings on the
// server until the archive is searched. The client sends it once the server answered what was asked before the
// presence, or after a few seconds without those answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "chat_peer.h"
#include "platform/testing/hostile_chat_server.h"
#include "qvx_xmpp/archive_query.h"

namespace xmpp_server_test {
namespace {

using hux_test::HostileChatServer;
using std::chrono::milliseconds;

bool HasArchiveQuery(const std::vector<std::string>& log) {
  return std::any_of(log.begin(), log.end(),
                     [](const std::string& line) { return line.find(" archive") != std::string::npos; });
}

struct Case {
  int slowMs;            // how late the server answers the requests sent before the presence
  int atLeastMs;         // the archive query reaches the server no sooner after the login
  bool afterTheAnswers;  // and only after those answers were written
};

class LoginRequestsTest : public ::testing::TestWithParam<Case> {};

TEST_P(LoginRequestsTest, AnArchiveQueryWaitsForTheAnswersAskedBeforeThePresence) {
  const Case c = GetParam();
  HostileChatServer server(HostileChatServer::Attack::kNone);
  // The client asks two things before its presence (its read positions and its end-to-end policy).
  server.SetSlowFirstAnswers(2, c.slowMs);
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  const qvx_xmpp::StropheClientSettings settings = LoopbackSettings(server);
  ChatPeer alice(settings, "alice@localhost", "alice-pass", "kchat");
  ASSERT_EQ(0, alice.Login());
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return alice.Saw("loggedin"); }));
  const auto loggedIn = std::chrono::steady_clock::now();

  qvx_xmpp::ArchiveQuery query;
  query.startMs = 1;
  Hux::CStringW requestId;
  ASSERT_EQ(0, alice.client().QueryArchive(query, &requestId));
  ASSERT_TRUE(PumpUntil({&alice}, [&] { return HasArchiveQuery(server.IqLog()); }, milliseconds(10000)));
  const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - loggedIn);
  EXPECT_GE(waited.count(), c.atLeastMs);

  const std::vector<std::string> log = server.IqLog();
  const auto archive = std::find_if(log.begin(), log.end(),
                                    [](const std::string& line) { return line.find(" archive") != std::string::npos; });
  ASSERT_GE(log.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const std::string answered = "answered " + log[i].substr(4);  // "got <id>"
    const bool before = std::find(log.begin(), archive, answered) != archive;
    EXPECT_EQ(before, c.afterTheAnswers) << answered;
  }
}

INSTANTIATE_TEST_SUITE_P(Server, LoginRequestsTest,
                         ::testing::Values(Case{1000, 900, true},     // answered late: the query follows the answers
                                           Case{60000, 4500, false}), // never within the test: it goes after 5 s
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.afterTheAnswers ? "SlowAnswers" : "NoAnswers";
                         });

}  // namespace
}  // namespace xmpp_server_test
