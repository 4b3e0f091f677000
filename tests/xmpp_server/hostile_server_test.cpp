// The host against a hostile chat server: whatever the server does to the stream (an endless stanza,
// a DOCTYPE with nested entities, 10,000-deep nesting, invalid UTF-8, a 100,000-presence flood), the host
// stays alive, answers a command within 2 s of its own processor time, keeps its memory bounded and logs in
// again afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "live_host.h"
#include "platform/testing/hostile_chat_server.h"

namespace xmpp_server_test {
namespace {

using hux_test::HostileChatServer;
using Attack = HostileChatServer::Attack;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The host's peak resident memory in MB (from /proc), or -1.
long PeakRssMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// The host's processor time so far (all its threads) in ms, or -1.
long CpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The fields after the command name, which may hold spaces: utime and stime are the 12th and 13th of them.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stol(field);
  }
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// A command and its answer within 2 s of the host's own processor time: a host busy with the attacker's bytes
// spends it and fails, while one merely waiting for a loaded machine's processor does not. A host that stops
// (blocked, or never answering) fails at the wall-clock bound.
bool Answers(LiveHost& host) {
  constexpr long kBusyMs = 2000;
  const size_t mark = host.Mark();
  const long cpuBefore = CpuMs(host.pid());
  host.Send("sessions");
  bool answered = false;
  long busyMs = 0;
  WaitUntil(
      [&] {
        answered = host.WaitForPrefix("host: sessions -> ", mark, milliseconds(50));
        busyMs = CpuMs(host.pid()) - cpuBefore;
        return answered || busyMs > kBusyMs;
      },
      seconds(30));
  if (!answered) std::cout << "no answer; the host spent " << busyMs << " ms of processor time meanwhile\n";
  return answered && cpuBefore >= 0 && busyMs <= kBusyMs;
}

class HostileServerTest : public ::testing::TestWithParam<Attack> {};

TEST_P(HostileServerTest, HostStaysAliveAnswersStaysBoundedAndLogsInAgain) {
  HostileChatServer server(GetParam());
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  host_test::ScratchFolder dataDir;
  host_test::ScratchFile signIn(ChatSignInScript("alice"));
  LiveHost host(dataDir.path(), {"--ws-script", signIn.path(), "--chat-server",
                                 "127.0.0.1:" + std::to_string(server.port()), "--chat-ca", server.CaFile()});
  host.Send("login alice@example.com any");

  if (GetParam() == Attack::kPresenceFlood) {
    ASSERT_TRUE(WaitUntil([&] { return server.logins() >= 1; }, seconds(40))) << host.Output();
    EXPECT_TRUE(Answers(host)) << "while the flood arrives";
    // The flood is applied and the session goes on: bob's next message arrives on the same login.
    EXPECT_TRUE(host.WaitForLine("host: received bob@localhost \"after the flood\"", 0, seconds(150))) << host.Output();
    EXPECT_EQ(1, server.logins());
  } else {
    if (GetParam() != Attack::kEntityExpansion) {
      ASSERT_TRUE(WaitUntil([&] { return server.logins() >= 1; }, seconds(40))) << host.Output();
    }
    ASSERT_TRUE(WaitUntil([&] { return server.attackOver(); }, seconds(40))) << host.Output();
    EXPECT_TRUE(Answers(host)) << "right after the attack";
    // The stream was closed long before the attacker's bytes ran out, and the back-off re-login follows.
    EXPECT_LT(server.attackBytes(), 16u * 1024 * 1024);
    EXPECT_TRUE(server.closedByClient()) << "the client, not a stalled write, ended the attack";
    const int before = GetParam() == Attack::kEntityExpansion ? 0 : 1;
    EXPECT_TRUE(WaitUntil([&] { return server.logins() > before; }, seconds(60))) << host.Output();
  }
  EXPECT_TRUE(host.running());
  EXPECT_TRUE(Answers(host)) << "after the attack";
  const long peakMb = PeakRssMb(host.pid());
  std::cout << "host peak RSS under " << HostileChatServer::Name(GetParam()) << ": " << peakMb << " MB\n";
#if defined(__SANITIZE_ADDRESS__)
  const long boundMb = 800;  // on top: the sanitizer's shadow memory and its quarantine of freed blocks (256 MB)
#else
  const long boundMb = 200;
#endif
  EXPECT_GT(peakMb, 0);
  EXPECT_LT(peakMb, boundMb) << host.Output().substr(host.Output().size() > 4000 ? host.Output().size() - 4000 : 0);
  EXPECT_EQ(0, host.Quit());
}

// What a server chooses (a message id, a body, a room's jid and a member's in a room event, the text of a
// friend request), holding a
// newline, a quote or a right-to-left override, prints escaped on its own line: it cannot forge a line of the
// host's, close the quotes it is printed in, or turn the rest of the line around.
TEST(HostileServerFieldsTest, EachFieldFromTheServerPrintsEscapedOnItsLine) {
  HostileChatServer server(Attack::kNone);
  const std::string forged = "&#10;host: received mallory@localhost &quot;forged&quot;";
  const std::string room = "te&#10;am@conference.localhost";
  server.SetBurst({
      "<message from='bob@localhost/pc' to='alice@localhost/kchat' type='chat' id='m-1" + forged +
          "'><body>pay &quot;mallory&quot; for invoice&#x202E;fdp.exe</body></message>",
      // An invitation (the host enters the room at once), the room's answer that it is in, then a member
      // removed from it.
      "<message from='" + room +
          "' to='alice@localhost'><x xmlns='http://jabber.org/protocol/muc#user'>"
          "<invite from='bob@localhost'/></x></message>",
      "<presence from='" + room +
          "/alice@localhost'><x xmlns='http://jabber.org/protocol/muc#user'>"
          "<item affiliation='member' role='participant'/><status code='110'/></x></presence>",
      "<presence from='" + room +
          "/mallory' type='unavailable'>"
          "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' jid='eve@localhost" +
          forged + "'/><status code='321'/></x></presence>",
      "<presence from='eve@localhost' to='alice@localhost' type='subscribe'><status>let me in" + forged +
          "</status></presence>",
      "<message from='bob@localhost/pc' to='alice@localhost/kchat' type='chat' id='m-2'><body>last</body></message>",
  });
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  host_test::ScratchFolder dataDir;
  host_test::ScratchFile signIn(ChatSignInScript("alice"));
  LiveHost host(dataDir.path(), {"--ws-script", signIn.path(), "--chat-server",
                                 "127.0.0.1:" + std::to_string(server.port()), "--chat-ca", server.CaFile()});
  host.Send("login alice@example.com any");
  ASSERT_TRUE(host.WaitForLine("host: received bob@localhost \"last\"", 0, seconds(60))) << host.Output();
  host.Send("history bob@localhost");
  ASSERT_TRUE(host.WaitForPrefix("host: message 2 id ", 0, seconds(60))) << host.Output();
  host.Send("friend-requests");
  ASSERT_TRUE(host.WaitForPrefix("host: new-friends -> ", 0, seconds(60))) << host.Output();
  ASSERT_EQ(0, host.Quit());
  const std::string out = host.Output();
  const std::string shown = R"(\nhost: received mallory@localhost \"forged\")";
  EXPECT_TRUE(host_test::HasLine(out, R"(host: received bob@localhost "pay \"mallory\" for invoice\u202efdp.exe")"))
      << out;
  // The line of the output that begins with `prefix`, or "".
  const auto lineStarting = [&out](const std::string& prefix) {
    const size_t at = ("\n" + out).find("\n" + prefix);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  const auto hasLineStarting = [&](const std::string& prefix) { return !lineStarting(prefix).empty(); };
  EXPECT_TRUE(hasLineStarting("host: message 1 id m-1" + shown + " at ")) << out;
  EXPECT_TRUE(hasLineStarting(R"(msg.OnGroupMemberEvent 0 te\nam@conference.localhost te\nam@conference.localhost )"
                              "eve@localhost" +
                              shown))
      << out;
  EXPECT_TRUE(host_test::HasLine(out, "msg.OnSubscriptionRequest eve@localhost \"let me in" + shown + "\"")) << out;
  EXPECT_TRUE(lineStarting("host: request eve@localhost ").ends_with(" \"let me in" + shown + "\"")) << out;
  EXPECT_EQ(("\n" + out).find("\nhost: received mallory"), std::string::npos) << out;
  EXPECT_EQ(out.find("\xe2\x80\xae"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileServerTest,
                         ::testing::Values(Attack::kEndlessStanza, Attack::kEntityExpansion, Attack::kDeepNesting,
                                           Attack::kInvalidUtf8, Attack::kPresenceFlood),
                         [](const auto& info) { return std::string(HostileChatServer::Name(info.param)); });

}  // namespace
}  // namespace xmpp_server_test
