// What a contact learns of the user from the user's vCard on the chat server.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::milliseconds;
using std::chrono::seconds;

using VCardHostsTest = SignedInHostsFixture;

constexpr char kAvatarUrl[] = "https://avatars.example/alice.png";

// alice's chat login publishes her profile's picture; bob, asking for her vCard, fetches the picture from it.
TEST_F(VCardHostsTest, AContactFetchesThePictureTheUsersProfileNames) {
  ScratchFolder aliceDir, bobDir, files;
  // alice's web profile names her picture.
  ScratchFile aliceSignIn(ChatSignInScript("alice", std::string(R"("4": ")") + kAvatarUrl + "\"")),
      bobSignIn(ChatSignInScript("bob"));
  auto alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  auto bob = ChatServerFixture::SignedIn("bob", bobDir.path(), bobSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
  // alice is bob's contact once his roster is in.
  ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();
  // The vCard alice's login set reaches the server on its own time: bob asks until its answer names the picture.
  const std::string download = std::string("ws url download ") + kAvatarUrl + " -> ";
  const size_t start = bob->Mark();
  bool fetched = false;
  for (int i = 0; i < 50 && !fetched; ++i) {
    const size_t mark = bob->Mark();
    bob->Send("vcard alice@localhost force");
    ASSERT_TRUE(bob->WaitForLine("host: vcard alice@localhost -> 1", mark)) << bob->Output();
    fetched = bob->WaitForPrefix(download, start, milliseconds(400));
  }
  EXPECT_TRUE(fetched) << bob->Output() << alice->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
}

}  // namespace
}  // namespace xmpp_server_test
