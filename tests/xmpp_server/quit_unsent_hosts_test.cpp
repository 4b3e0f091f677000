// A text written while the chat server is away, and then the host quits: it ends resolved. When the server is
// back within the quit's wait it goes out and reaches the peer once; otherwise it is stored failed and said on
// standard error. The next start sends nothing again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

class QuitUnsentTest : public SignedInHostsFixture {
 protected:
  // Alice's stored copies of the text (outgoing), and their states.
  static std::vector<int> AliceStates(const std::string& dir, const std::string& text) {
    std::vector<int> states;
    for (const StoredMessage& row : StoredMessages(dir)) {
      if (row.outgoing && row.body == text) states.push_back(row.state);
    }
    return states;
  }
  static int AtBob(const std::string& dir, const std::string& text) {
    int count = 0;
    for (const StoredMessage& row : StoredMessages(dir)) count += !row.outgoing && row.body == text;
    return count;
  }

  // Alice and bob up; the server stopped and alice's chat down; alice writes the text.
  void WriteWhileAway(const std::string& text) {
    alice_ = SignedIn("alice", alice_dir_.path(), alice_sign_in_);
    bob_ = SignedIn("bob", bob_dir_.path(), bob_sign_in_);
    LiveHost& alice = *alice_;
    ASSERT_TRUE(ChatsUpAndBobListed(alice, *bob_));
    const size_t mark = alice.Mark();
    ASSERT_TRUE(server_.Stop());
    ASSERT_TRUE(alice.WaitForLine("msg.OnXmppLoggedIn 2", mark, seconds(30))) << alice.Output();
    alice.Send("send bob@localhost " + text);
    ASSERT_TRUE(alice.WaitForPrefix("host: send bob@localhost -> 1 ", mark)) << alice.Output();
  }

  // The server back, alice started again on her folder: a text she writes now reaches bob, and the one of the
  // quit did not go out at this start (it would have come first).
  void NothingSentAtTheNextStart(const std::string& aliceDir, const ScratchFile& aliceSignIn, LiveHost& bob,
                                 const std::string& text, int atBobBefore) {
    auto again = SignedIn("alice", aliceDir, aliceSignIn);
    ASSERT_TRUE(ChatsUpAndBobListed(*again, bob));
    const size_t bobMark = bob.Mark();
    again->Send("send bob@localhost after the restart");
    ASSERT_TRUE(bob.WaitForLine("host: received alice@localhost \"after the restart\"", bobMark, seconds(30)))
        << bob.Output();
    EXPECT_EQ(0, again->Quit()) << again->Output();
    EXPECT_EQ(0, bob.Quit()) << bob.Output();
    EXPECT_EQ(AtBob(bob_dir_.path(), text), atBobBefore);
  }

  ScratchFolder alice_dir_, bob_dir_;
  ScratchFile alice_sign_in_{ChatSignInScript("alice")}, bob_sign_in_{ChatSignInScript("bob")};
  std::unique_ptr<LiveHost> alice_, bob_;
};

TEST_F(QuitUnsentTest, ServerStillAwayAtTheQuitTheTextIsStoredFailedAndSaid) {
  const std::string text = "written while the server is away";
  ASSERT_NO_FATAL_FAILURE(WriteWhileAway(text));
  LiveHost* alice = alice_.get();
  LiveHost* bob = bob_.get();
  const ScratchFolder& aliceDir = alice_dir_;
  const ScratchFile& aliceSignIn = alice_sign_in_;

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(0, alice->Quit(seconds(30))) << alice->Output();
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(15));
  const std::string out = alice->Output();
  EXPECT_NE(out.find("host: quit: 1 message not sent (the chat server was away); it shows as failed"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("host: not sent: bob@localhost "), std::string::npos) << out;
  EXPECT_NE(out.find(" 5003: not sent before the quit (the chat server was away)"), std::string::npos) << out;
  EXPECT_EQ(AliceStates(aliceDir.path(), text), std::vector<int>{4});

  std::string why;
  ASSERT_TRUE(server_.Start(&why)) << why;
  NothingSentAtTheNextStart(aliceDir.path(), aliceSignIn, *bob, text, 0);
  EXPECT_EQ(AliceStates(aliceDir.path(), text), std::vector<int>{4});
}

// The server comes back as the quit begins: the text goes out within the wait, or it is given up as above. Either
// way the store says which, the user is told of a failure, and bob has it at most once and only when it is sent.
TEST_F(QuitUnsentTest, ServerBackDuringTheQuitTheTextEndsSentOnceOrFailed) {
  const std::string text = "written away, quit as the server returns";
  ASSERT_NO_FATAL_FAILURE(WriteWhileAway(text));
  LiveHost* alice = alice_.get();
  LiveHost* bob = bob_.get();
  const ScratchFolder& aliceDir = alice_dir_;
  const ScratchFile& aliceSignIn = alice_sign_in_;

  std::string why;
  ASSERT_TRUE(server_.Start(&why)) << why;
  EXPECT_EQ(0, alice->Quit(seconds(30))) << alice->Output();
  const std::vector<int> states = AliceStates(aliceDir.path(), text);
  ASSERT_EQ(states.size(), 1u) << alice->Output();
  const bool sent = states[0] == 2;
  const bool said = alice->Output().find("host: not sent: bob@localhost ") != std::string::npos;
  EXPECT_TRUE(sent || states[0] == 4) << "left in state " << states[0];
  EXPECT_EQ(said, !sent) << alice->Output();
  if (sent) {
    ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"" + text + "\"", 0, seconds(30))) << bob->Output();
  }
  std::printf("the text ended %s\n", sent ? "sent" : "failed");
  NothingSentAtTheNextStart(aliceDir.path(), aliceSignIn, *bob, text, sent ? 1 : 0);
  EXPECT_EQ(AliceStates(aliceDir.path(), text), states);
}

// The server is back when the quit begins, while the chat's next try is still 6 to 15 s away (its first try after
// the loss failed): the quit tries at once, and the texts written away go out within its wait, each once.
TEST_F(QuitUnsentTest, ServerBackAtTheQuitTheChatTriesAtOnceAndTheTextsGoOutOnce) {
  alice_ = SignedIn("alice", alice_dir_.path(), alice_sign_in_);
  bob_ = SignedIn("bob", bob_dir_.path(), bob_sign_in_);
  LiveHost& alice = *alice_;
  LiveHost& bob = *bob_;
  ASSERT_TRUE(ChatsUpAndBobListed(alice, bob));
  const size_t mark = alice.Mark();
  ASSERT_TRUE(server_.Stop());
  ASSERT_TRUE(alice.WaitForPrefix("host: chat sign-in failed: no chat server at ", mark, seconds(30)))
      << alice.Output();
  const std::vector<std::string> texts = {"away one", "away two", "away three"};
  const auto firstWritten = std::chrono::steady_clock::now();
  for (const std::string& text : texts) {
    const size_t sent = alice.Mark();
    alice.Send("send bob@localhost " + text);
    ASSERT_TRUE(alice.WaitForPrefix("host: send bob@localhost -> 1 ", sent)) << alice.Output();
  }
  std::string why;
  ASSERT_TRUE(server_.Start(&why)) << why;
  const auto quit = std::chrono::steady_clock::now();
  EXPECT_EQ(0, alice.Quit(seconds(30))) << alice.Output();
  // The wait is 3 s: how much of it this run needed, to the host's exit.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quit);
  std::printf("the quit took %lld ms\n", static_cast<long long>(took.count()));
  // A loaded machine can take prosody's start and the login past the resend window: a text that waited longer is
  // given up by the rule, and then it must never have gone out. Within the window every text goes out once.
  const bool withinWindow = std::chrono::steady_clock::now() - firstWritten < seconds(10);
  if (withinWindow) {
    EXPECT_EQ(alice.Output().find("host: not sent: "), std::string::npos) << alice.Output();
  }
  std::vector<std::string> sent;
  for (const std::string& text : texts) {
    const std::vector<int> states = AliceStates(alice_dir_.path(), text);
    if (!withinWindow && states == std::vector<int>{4}) continue;
    EXPECT_EQ(states, std::vector<int>{2}) << text << "\n" << alice.Output();
    sent.push_back(text);
    EXPECT_TRUE(bob.WaitForLine("host: received alice@localhost \"" + text + "\"", 0, seconds(30))) << bob.Output();
  }
  EXPECT_EQ(0, bob.Quit()) << bob.Output();
  for (const std::string& text : texts) {
    const bool wasSent = std::find(sent.begin(), sent.end(), text) != sent.end();
    EXPECT_EQ(AtBob(bob_dir_.path(), text), wasSent ? 1 : 0) << text;
  }
  if (sent.size() < texts.size()) {
    std::printf("past the resend window: %zu of %zu given up\n", texts.size() - sent.size(), texts.size());
  }
}

// A file message whose upload the end of input cuts: it gets the same wait, then ends failed and said, and the
// next start neither uploads nor sends it.
TEST_F(QuitUnsentTest, AFileWhoseUploadTheEndOfInputCutsEndsFailedAndSaid) {
  ScratchFolder aliceDir, files, work;
  std::string slow = ChatSignInScript("alice");
  slow.pop_back();
  ScratchFile aliceSignIn(slow + R"(, "files": {"steps": 100, "every_ms": 300}})");
  ScratchFile bobSignIn(ChatSignInScript("bob"));
  auto alice = ChatServerFixture::SignedIn("alice", aliceDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  auto bob = ChatServerFixture::SignedIn("bob", bob_dir_.path(), bobSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(ChatsUpAndBobListed(*alice, *bob));
  const std::string path = work.path() + "/cut.bin";
  std::ofstream(path, std::ios::binary) << std::string(64 * 1024, 'x');
  const size_t mark = alice->Mark();
  alice->Send("sendfile bob@localhost " + path);
  ASSERT_TRUE(alice->WaitForPrefix("host: transfer bob@localhost ", mark)) << alice->Output();
  alice->CloseInput();
  EXPECT_EQ(0, alice->WaitForExit(seconds(30))) << alice->Output();
  const std::string out = alice->Output();
  EXPECT_NE(out.find("host: quit: 1 message not sent (the upload had not finished); it shows as failed"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" 5003: not sent before the quit (the upload had not finished)"), std::string::npos) << out;
  int failed = 0;
  for (const StoredMessage& row : StoredMessages(aliceDir.path())) failed += row.outgoing && row.state == 4;
  EXPECT_EQ(failed, 1) << out;

  auto again = ChatServerFixture::SignedIn("alice", aliceDir.path(), aliceSignIn.path(), {"--ws-files", files.path()});
  ASSERT_TRUE(ChatsUpAndBobListed(*again, *bob));
  const size_t bobMark = bob->Mark();
  again->Send("send bob@localhost after the restart");
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"after the restart\"", bobMark, seconds(30)))
      << bob->Output();
  again->Send("resends");
  EXPECT_TRUE(again->WaitForLine("host: resends -> 0", 0)) << again->Output();
  EXPECT_EQ(0, again->Quit()) << again->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(bob->Output().find("[file cut.bin"), std::string::npos) << bob->Output();
}

}  // namespace
}  // namespace xmpp_server_test
