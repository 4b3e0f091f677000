// A full disk (a file-size limit of one byte, set on the running host, fails every write as a full disk does), at
// either end of a chat. At the receiver: the messages alice sends meanwhile are not stored and each refusal is
// logged; once writes work again bob fetches them from the server's archive without a login, and every message is
// stored exactly once. At the sender: every text alice sends goes out and is answered as sent (a failure would
// invite a resend that doubles it at bob's), bob stores each once, and once alice's writes work again her history
// holds each text once, sent, without a restart.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_run.h"
#include "live_host.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How many rows of each body the host stored, its own (outgoing 1) or others' (0).
std::map<std::string, int> Bodies(const std::string& dataDir, int outgoing) {
  std::map<std::string, int> bodies;
  for (const StoredMessage& row : StoredMessages(dataDir)) {
    if (row.outgoing == outgoing) ++bodies[row.body];
  }
  return bodies;
}

std::map<std::string, int> Received(const std::string& dataDir) { return Bodies(dataDir, 0); }

// Polls until the host stored `count` distinct bodies of that direction (at most about 60 s).
std::map<std::string, int> AwaitBodies(const std::string& dataDir, int outgoing, size_t count) {
  std::map<std::string, int> bodies;
  for (int i = 0; i < 600 && bodies.size() < count; ++i) {
    std::this_thread::sleep_for(milliseconds(100));
    bodies = Bodies(dataDir, outgoing);
  }
  return bodies;
}

// alice and bob signed in, with their log lines on their standard error, each in the other's contacts and both
// caught up.
class StoreFailureHostsTest : public SignedInHostsFixture {
 protected:
  void SignInBoth() {
    setenv("KCHAT_LOG", "1", 1);
    alice_ = SignedIn("alice", aliceDir_.path(), aliceSignIn_);
    bob_ = SignedIn("bob", bobDir_.path(), bobSignIn_);
    unsetenv("KCHAT_LOG");
    ASSERT_TRUE(alice_->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice_->Output();
    ASSERT_TRUE(bob_->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob_->Output();
    ASSERT_TRUE(alice_->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice_->Output();
    ASSERT_TRUE(bob_->WaitForLine("msg.OnUserDataReady", 0)) << bob_->Output();
    ASSERT_TRUE(CaughtUp(*alice_)) << alice_->Output();
    ASSERT_TRUE(CaughtUp(*bob_)) << bob_->Output();
  }

  ScratchFolder aliceDir_, bobDir_;
  ScratchFile aliceSignIn_{ChatSignInScript("alice")}, bobSignIn_{ChatSignInScript("bob")};
  std::unique_ptr<LiveHost> alice_, bob_;
};

using ReceiverStoreFailureTest = StoreFailureHostsTest;
using SenderStoreFailureTest = StoreFailureHostsTest;

TEST_F(ReceiverStoreFailureTest, MessagesTheFullDiskRefusedAreStoredOnceWhenWritesWorkAgain) {
  constexpr int kTexts = 30;
  ASSERT_NO_FATAL_FAILURE(SignInBoth());
  LiveHost* alice = alice_.get();
  LiveHost* bob = bob_.get();
  const ScratchFolder& bobDir = bobDir_;

  const size_t mark = bob->Mark();
  ASSERT_TRUE(LimitFileSize(bob->pid(), 1));
  for (int i = 1; i <= kTexts; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "d-%03d", i);
    alice->Send(std::string("send bob@localhost ") + text);
  }
  // Each refusal is logged; none is stored. The disk stays full until every text has come (each is shown once
  // its store was tried): one that came later would be stored at once and never refused.
  EXPECT_TRUE(bob->WaitFor([](const std::string& l) { return l.find("could not be stored") != std::string::npos; },
                           mark, seconds(30)))
      << bob->Output();
  int shown = 0;
  EXPECT_TRUE(bob->WaitFor(
      [&](const std::string& l) {
        shown += l.rfind("host: received alice@localhost \"d-", 0) == 0 ? 1 : 0;
        return shown == kTexts;
      },
      mark, seconds(60)))
      << shown << " shown\n"
      << bob->Output();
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
  // The user heard once why messages were missing, and once that they are back.
  EXPECT_TRUE(bob->WaitForLine("host: the message database takes writes again: " + std::to_string(kTexts) +
                                   " message(s) fetched again from the chat server",
                               mark, seconds(30)))
      << bob->Output();
  const std::string said = bob->Output();
  size_t refusals = 0;
  for (size_t at = 0; (at = said.find("host: the message database refuses writes", at)) != std::string::npos; ++at) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 1u) << said;
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  std::printf("%d messages refused by the full disk; all stored once %.1f s after writes worked again\n", kTexts,
              refetched);
}

TEST_F(SenderStoreFailureTest, TextsSentWhileTheStoreRefusesAreSentOnceAndStoredOnceWritesWorkAgain) {
  constexpr int kTexts = 10;
  ASSERT_NO_FATAL_FAILURE(SignInBoth());
  LiveHost* alice = alice_.get();
  LiveHost* bob = bob_.get();
  const ScratchFolder& aliceDir = aliceDir_;
  const ScratchFolder& bobDir = bobDir_;
  // The chat exists before the disk fills: the texts need no new session row.
  alice->Send("send bob@localhost hello");
  ASSERT_TRUE(AwaitBodies(bobDir.path(), 0, 1).count("hello")) << bob->Output();

  ASSERT_TRUE(LimitFileSize(alice->pid(), 1));
  std::vector<std::string> texts;
  int answeredSent = 0;
  for (int i = 1; i <= kTexts; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "s-%03d", i);
    texts.push_back(text);
    const size_t mark = alice->Mark();
    alice->Send(std::string("send bob@localhost ") + text);
    std::string answer;
    ASSERT_TRUE(alice->WaitFor(
        [&](const std::string& l) {
          if (l.rfind("host: send bob@localhost -> ", 0) != 0) return false;
          answer = l;
          return true;
        },
        mark))
        << alice->Output();
    // Went out, not stored yet: success without a local id.
    EXPECT_EQ(answer, "host: send bob@localhost -> 1 - held") << alice->Output();
    answeredSent += answer.rfind("host: send bob@localhost -> 1 ", 0) == 0 ? 1 : 0;
  }
  std::map<std::string, int> atBob = AwaitBodies(bobDir.path(), 0, kTexts + 1);
  EXPECT_EQ(static_cast<int>(atBob.size()), kTexts + 1) << bob->Output();
  // Nothing of them reached alice's file while it refused writes.
  std::map<std::string, int> atAlice = Bodies(aliceDir.path(), 1);
  for (const std::string& t : texts) EXPECT_EQ(atAlice.count(t), 0u) << t;

  const auto freed = std::chrono::steady_clock::now();
  ASSERT_TRUE(LimitFileSize(alice->pid(), RLIM_INFINITY));
  atAlice = AwaitBodies(aliceDir.path(), 1, kTexts + 1);
  const double stored = std::chrono::duration<double>(std::chrono::steady_clock::now() - freed).count();
  const std::map<std::string, std::string> states = SettledStates(*alice, "bob@localhost", kTexts + 1);
  for (const std::string& t : texts) {
    EXPECT_EQ(atAlice[t], 1) << t << " stored " << atAlice[t] << " times at alice";
    EXPECT_EQ(atBob[t], 1) << t << " stored " << atBob[t] << " times at bob";
    auto state = states.find(t);
    EXPECT_TRUE(state != states.end() && state->second.rfind("sent", 0) == 0)
        << t << ": " << (state == states.end() ? "not listed" : state->second);
  }
  // No send result said anything but sent.
  EXPECT_FALSE(alice->WaitFor(
      [](const std::string& l) { return l.rfind("msg.OnMessageSendResult ", 0) == 0 && !l.ends_with(" 0"); }, 0,
      milliseconds(1)))
      << alice->Output();
  // Nothing comes twice later.
  std::this_thread::sleep_for(seconds(2));
  EXPECT_EQ(Bodies(bobDir.path(), 0), atBob);
  EXPECT_EQ(Bodies(aliceDir.path(), 1), atAlice);
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  std::printf("%d texts sent while the sender's store refused writes: %d answered sent, %zu stored once at bob; "
              "all stored once, sent, at the sender %.1f s after writes worked again\n",
              kTexts, answeredSent, atBob.size() - 1, stored);
}

// Texts sent while the store refused are held in memory only: the host quits before writes work again. The next run
// takes them from the account's archive at its login, each once, sent.
TEST_F(SenderStoreFailureTest, TextsHeldWhenTheHostQuitsComeBackFromTheArchiveAtTheNextLogin) {
  constexpr int kTexts = 5;
  ASSERT_NO_FATAL_FAILURE(SignInBoth());
  alice_->Send("send bob@localhost hello");
  ASSERT_TRUE(AwaitBodies(bobDir_.path(), 0, 1).count("hello")) << bob_->Output();

  ASSERT_TRUE(LimitFileSize(alice_->pid(), 1));
  std::vector<std::string> texts;
  for (int i = 1; i <= kTexts; ++i) {
    texts.push_back("q-" + std::to_string(i));
    const size_t mark = alice_->Mark();
    alice_->Send("send bob@localhost " + texts.back());
    ASSERT_TRUE(alice_->WaitForLine("host: send bob@localhost -> 1 - held", mark)) << alice_->Output();
  }
  ASSERT_EQ(AwaitBodies(bobDir_.path(), 0, kTexts + 1).size(), static_cast<size_t>(kTexts + 1)) << bob_->Output();
  // The host quits with its store still refusing (the quit waits for the server's acknowledgements).
  const size_t quitMark = alice_->Mark();
  EXPECT_EQ(0, alice_->Quit()) << alice_->Output();
  EXPECT_TRUE(alice_->WaitForLine("host: quit: " + std::to_string(kTexts) +
                                      " sent message(s) the store refused are held in memory only; what it still "
                                      "refuses at the sign-out the next login takes from the chat server's archive",
                                  quitMark, seconds(1)))
      << alice_->Output();
  for (const std::string& t : texts) EXPECT_EQ(Bodies(aliceDir_.path(), 1).count(t), 0u) << t;

  auto alice = SignedIn("alice", aliceDir_.path(), aliceSignIn_);
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(CaughtUp(*alice)) << alice->Output();
  const std::map<std::string, int> atAlice = AwaitBodies(aliceDir_.path(), 1, kTexts + 1);
  const std::map<std::string, std::string> states = SettledStates(*alice, "bob@localhost", kTexts + 1);
  for (const std::string& t : texts) {
    EXPECT_EQ(atAlice.count(t) ? atAlice.at(t) : 0, 1) << t << " at alice";
    auto state = states.find(t);
    EXPECT_TRUE(state != states.end() && state->second.rfind("sent", 0) == 0)
        << t << ": " << (state == states.end() ? "not listed" : state->second);
  }
  // Nothing went out again from the next run.
  for (const auto& [body, count] : Bodies(bobDir_.path(), 0)) EXPECT_EQ(count, 1) << body << " at bob";
  EXPECT_EQ(0, alice->Quit()) << alice->Output();
  EXPECT_EQ(0, bob_->Quit()) << bob_->Output();
}

}  // namespace
}  // namespace xmpp_server_test
