// 200 numbered messages from alice to bob across a server crash (SIGKILL) and restart: none stays "sending"
// once both are back, none is stored twice at bob, and every message alice lists sent is stored at bob once
// he has caught up from the server's archive. Messages written while the server is down go out again under
// their own id after the re-login while the resend rules keep them; the others are listed failed.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "hux/string_convert.h"
#include "live_host.h"
#include "local_chat_server.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

constexpr int kMessages = 200;

std::string Numbered(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "m-%03d", i);
  return text;
}

class SendAcrossRestartTest : public SignedInHostsFixture {
 protected:
  void SendRange(LiveHost& alice, int first, int last) {
    for (int i = first; i <= last; ++i) alice.Send("send bob@localhost " + Numbered(i));
  }
};

TEST_F(SendAcrossRestartTest, EveryMessageEndsSentOnceOrFailed) {
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
  ASSERT_TRUE(bob->WaitForLine("msg.OnUserDataReady", 0)) << bob->Output();

  // The first half goes out in one burst and the server dies under it: some are taken, some not yet.
  size_t mark = alice->Mark();
  size_t bobMark = bob->Mark();
  SendRange(*alice, 1, 100);
  ASSERT_TRUE(server_.Kill());
  ASSERT_TRUE(alice->WaitForLine("msg.OnXmppLoggedIn 2", mark)) << alice->Output();
  // Written while the server is down.
  SendRange(*alice, 101, 150);
  std::string why;
  ASSERT_TRUE(server_.Start(&why)) << why;
  ASSERT_TRUE(alice->WaitForLine("msg.OnXmppLoggedIn 0", mark, seconds(60))) << alice->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnXmppLoggedIn 0", bobMark, seconds(60))) << bob->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnUserDataReady", bobMark)) << bob->Output();
  SendRange(*alice, 151, kMessages);

  const std::map<std::string, std::string> states = SettledStates(*alice, "bob@localhost", kMessages);
  ASSERT_EQ(static_cast<int>(states.size()), kMessages) << alice->Output();
  int sent = 0, failed = 0;
  for (const auto& [body, state] : states) {
    EXPECT_TRUE(state == "sent" || state == "failed") << body << " " << state;
    sent += state == "sent" ? 1 : 0;
    failed += state == "failed" ? 1 : 0;
  }
  // What the dying server acknowledged but never handed over comes back from its archive; what alice
  // sent last may still be on its way.
  EXPECT_TRUE(CaughtUp(*bob)) << bob->Output();
  for (int i = 0; i < 150; ++i) {
    std::set<std::string> arrived;
    for (const StoredMessage& row : StoredMessages(bobDir.path())) {
      if (!row.outgoing) arrived.insert(row.body);
    }
    if (static_cast<int>(arrived.size()) >= sent) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();

  std::map<std::string, int> atBob;
  for (const StoredMessage& row : StoredMessages(bobDir.path())) {
    if (!row.outgoing) ++atBob[row.body];
  }
  std::map<std::string, int> aliceStates;
  for (const StoredMessage& row : StoredMessages(aliceDir.path())) {
    if (row.outgoing) aliceStates[row.body] = row.state;
  }
  ASSERT_EQ(static_cast<int>(aliceStates.size()), kMessages);
  for (const auto& [body, count] : atBob) EXPECT_EQ(count, 1) << body << " stored more than once at bob";
  // Listed sent means stored at bob, but for the one text the server may have been handling when it was killed
  // (in alice's archive on the server, never routed to bob's).
  int lostByServer = 0;
  for (const auto& [body, state] : aliceStates) {
    EXPECT_TRUE(state == 2 || state == 4) << body << " left in state " << state;
    if (state == 2 && !atBob.count(body) && server_.ArchiveHolds("alice", body) && !server_.ArchiveHolds("bob", body)) {
      ++lostByServer;
      std::printf("%s: lost by the server at its kill\n", body.c_str());
      continue;
    }
    if (state == 2) {
      EXPECT_EQ(atBob.count(body), 1u) << body << " listed sent but not at bob";
    }
  }
  EXPECT_LE(lostByServer, 1);
  // The messages after the restart all went through.
  for (int i = 151; i <= kMessages; ++i) EXPECT_EQ(aliceStates[Numbered(i)], 2) << Numbered(i);
  std::printf("sent %d, failed %d, stored at bob %zu\n", sent, failed, atBob.size());
}

}  // namespace
}  // namespace xmpp_server_test
