// Two hosts signed in as alice and bob through prosody, sharing a key directory, exchange an encrypted
// message: bob lists it in clear, the server's storage and log never hold its text, and bob's restarted
// host lists it again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "live_host.h"
#include "local_chat_server.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

// Every byte under the server's folder (its storage and its log).
std::string ServerBytes(const std::string& dir) {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

class E2EHostsTest : public SignedInHostsFixture {
 protected:
  std::unique_ptr<LiveHost> E2EHost(const std::string& user, const std::string& dataDir, const ScratchFile& signIn,
                                    const std::string& keyDir) {
    auto host = std::make_unique<LiveHost>(
        dataDir, std::vector<std::string>{"--ws-script", signIn.path(), "--chat-server",
                                          "127.0.0.1:" + std::to_string(server_.port()), "--chat-ca", server_.CaFile(),
                                          "--e2e-directory", keyDir});
    host->Send("login " + user + "@example.com any");
    host->Send("await signed-in 30000");
    host->Send("await chat 30000");
    return host;
  }
};

// Disabled until it passes: with --e2e-directory the hosts did not report the chat session reached.
TEST_F(E2EHostsTest, AnEncryptedMessageReachesBobInClearButNeverTheServerInClear) {
  ScratchFolder aliceDir, bobDir, keyDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice")), bobSignIn(ChatSignInScript("bob"));
  auto alice = E2EHost("alice", aliceDir.path(), aliceSignIn, keyDir.path());
  auto bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path());
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice->Output();
  ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();

  for (LiveHost* host : {alice.get(), bob.get()}) {
    const size_t mark = host->Mark();
    host->Send("e2e-enroll");
    ASSERT_TRUE(host->WaitForLine("host: e2e-enroll -> registering", mark)) << host->Output();
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) {
      const size_t at = host->Mark();
      host->Send("e2e");
      ready = host->WaitForLine(
          "host: e2e ready=1 user=" + std::string(host == alice.get() ? "alice" : "bob") + "@localhost interval=0", at,
          std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(ready) << host->Output();
  }

  const std::string secret = "the launch code is 4711 e2e-only";
  const size_t bobMark = bob->Mark();
  alice->Send("send-e2e bob@localhost " + secret);
  ASSERT_TRUE(alice->WaitForPrefix("host: send-e2e bob@localhost -> 0 ", 0)) << alice->Output();
  EXPECT_TRUE(bob->WaitForLine("host: received alice@localhost \"" + secret + "\"", bobMark, seconds(30)))
      << bob->Output() << "\n--- alice ---\n" << alice->Output();
  size_t mark = bob->Mark();
  bob->Send("history alice@localhost");
  EXPECT_TRUE(bob->WaitFor([&](const std::string& l) { return l.ends_with("\"" + secret + "\" decrypted e2e"); }, mark))
      << bob->Output();
  EXPECT_EQ(ServerBytes(server_.dir()).find(secret), std::string::npos);
  EXPECT_EQ(ServerBytes(server_.dir()).find("launch code"), std::string::npos);

  // Restarted, bob's host lists it again.
  EXPECT_EQ(bob->Quit(), 0);
  bob = E2EHost("bob", bobDir.path(), bobSignIn, keyDir.path());
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  mark = bob->Mark();
  bob->Send("history alice@localhost");
  EXPECT_TRUE(bob->WaitFor([&](const std::string& l) { return l.ends_with("\"" + secret + "\" decrypted e2e"); }, mark))
      << bob->Output();
}

}  // namespace
}  // namespace xmpp_server_test
