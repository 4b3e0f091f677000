// The chat link as the host tells it when the server goes away and comes back: the loss with when the next try
// comes, each try, the link back, on standard error and in the log.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "live_host.h"

namespace xmpp_server_test {
namespace {

using std::chrono::seconds;

class ChatLinkReportTest : public ChatServerFixture {};

TEST_F(ChatLinkReportTest, ALostLinkItsTriesAndItsReturnAreTold) {
  host_test::ScratchFolder data;
  host_test::ScratchFile signIn(ChatSignInScript("alice"));
  auto host = SignedIn("alice", data.path(), signIn.path());
  ASSERT_TRUE(host->WaitForLine("host: await chat -> reached", 0, seconds(120))) << host->Output();
  const std::string server = "127.0.0.1:" + std::to_string(server_.port());
  const size_t mark = host->Mark();
  ASSERT_TRUE(server_.Kill());
  const std::regex lost("host: chat connection lost: " + std::regex_replace(server, std::regex(R"(\.)"), R"(\.)") +
                        R"( went away; (next try in \d+ s|trying again now))");
  ASSERT_TRUE(host->WaitFor([&](const std::string& l) { return std::regex_match(l, lost); }, mark, seconds(120)))
      << host->Output();
  std::string why;
  ASSERT_TRUE(server_.Start(&why)) << why;
  // The tries back off up to two minutes apart: the link is back within the third.
  ASSERT_TRUE(host->WaitForLine("host: chat connection back: signed in to " + server, mark, seconds(300)))
      << host->Output();
  EXPECT_EQ(0, host->Quit(seconds(120))) << host->Output();
  std::ifstream in(data.path() + "/logs/kchat.log");
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("chat connection lost: " + server + " went away"), std::string::npos) << log;
  EXPECT_NE(log.find("chat connection back: signed in to " + server), std::string::npos) << log;
}

}  // namespace
}  // namespace xmpp_server_test
