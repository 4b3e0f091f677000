// A receiver whose disk is full: bob's host may write no file byte (a file-size limit of one byte, set on the
// running host, fails every write as a full disk does). The messages alice sends meanwhile are not stored and each
// refusal is logged; once writes work again bob fetches them from the server's archive without a login, and every
// message is stored exactly once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::map<std::string, int> Received(const std::string& dataDir) {
  std::map<std::string, int> bodies;
  for (const StoredMessage& row : StoredMessages(dataDir)) {
    if (!row.outgoing) ++bodies[row.body];
  }
  return bodies;
}

using ReceiverStoreFailureTest = SignedInHostsFixture;

TEST_F(ReceiverStoreFailureTest, MessagesTheFullDiskRefusedAreStoredOnceWhenWritesWorkAgain) {
  constexpr int kTexts = 30;
  setenv("KCHAT_LOG", "1", 1);  // the hosts' log lines on their standard error
  ScratchFolder aliceDir, bobDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
  unsetenv("KCHAT_LOG");
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnUserDataReady", 0)) << bob->Output();
  ASSERT_TRUE(CaughtUp(*bob)) << bob->Output();

  const size_t mark = bob->Mark();
  ASSERT_TRUE(LimitFileSize(bob->pid(), 1));
  for (int i = 1; i <= kTexts; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "d-%03d", i);
    alice->Send(std::string("send bob@localhost ") + text);
  }
  // Each refusal is logged; none is stored.
  EXPECT_TRUE(bob->WaitFor([](const std::string& l) { return l.find("could not be stored") != std::string::npos; },
                           mark, seconds(30)))
      << bob->Output();
  std::this_thread::sleep_for(seconds(2));
  EXPECT_TRUE(Received(bobDir.path()).empty());

  // Space again: the next catch-up (at most its retry period later) stores every message once.
  const auto freed = std::chrono::steady_clock::now();
  ASSERT_TRUE(LimitFileSize(bob->pid(), RLIM_INFINITY));
  std::map<std::string, int> atBob;
  for (int i = 0; i < 300 && static_cast<int>(atBob.size()) < kTexts; ++i) {
    std::this_thread::sleep_for(milliseconds(100));
    atBob = Received(bobDir.path());
  }
  const double refetched = std::chrono::duration<double>(std::chrono::steady_clock::now() - freed).count();
  EXPECT_EQ(static_cast<int>(atBob.size()), kTexts) << bob->Output();
  std::this_thread::sleep_for(seconds(2));
  atBob = Received(bobDir.path());
  for (const auto& [body, count] : atBob) EXPECT_EQ(count, 1) << body << " stored " << count << " times";
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  std::printf("%d messages refused by the full disk; all stored once %.1f s after writes worked again\n", kTexts,
              refetched);
}

}  // namespace
}  // namespace xmpp_server_test
