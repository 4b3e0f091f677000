// Texts sent while the chat server goes away for a moment. Two restarts: the texts written meanwhile go out at
// the re-login, each once, none failed while the outage is shorter than the resend expiry. A frozen server (stopped in place, its sockets open
// and silent): the keep-alive takes the link as lost within its period, so no text stays "sending"; each ends sent
// once (the server may take what the link carried before it was dropped: the archive then shows it sent), or failed
// by the resend expiry and then sent once by the user sending it again. A link that fails on its way back (the server
// takes the text, its answer never comes): the text is told as maybe gone out, never "not sent".

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/host_run.h"
#include "link_relay.h"
#include "live_host.h"
#include "local_chat_server.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

std::string Text(const char* prefix, int i) {
  char text[24];
  std::snprintf(text, sizeof text, "%s-%03d", prefix, i);
  return text;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The bodies bob received, with their counts, once his catch-up is over and at least `expected` arrived.
std::map<std::string, int> ReceivedAtBob(LiveHost& bob, const std::string& bobDir, size_t expected) {
  EXPECT_TRUE(CaughtUp(bob)) << bob.Output();
  std::map<std::string, int> atBob;
  for (int i = 0; i < 150; ++i) {
    atBob.clear();
    for (const StoredMessage& row : StoredMessages(bobDir)) {
      if (!row.outgoing) ++atBob[row.body];
    }
    if (atBob.size() >= expected) break;
    std::this_thread::sleep_for(milliseconds(200));
  }
  return atBob;
}

class LinkOutageTest : public SignedInHostsFixture {
 protected:
  // Alice and bob signed in, each other's contacts known; the options go to both hosts.
  void SignInBoth(const std::vector<std::string>& options) {
    alice_ = ChatServerFixture::SignedIn("alice", aliceDir_.path(), aliceSignIn_.path(), options);
    bob_ = ChatServerFixture::SignedIn("bob", bobDir_.path(), bobSignIn_.path(), options);
    ASSERT_TRUE(alice_->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice_->Output();
    ASSERT_TRUE(bob_->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob_->Output();
    ASSERT_TRUE(alice_->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0)) << alice_->Output();
    ASSERT_TRUE(bob_->WaitForLine("msg.OnUserDataReady", 0)) << bob_->Output();
  }

  ScratchFolder aliceDir_, bobDir_;
  ScratchFile aliceSignIn_{ChatSignInScript("alice")}, bobSignIn_{ChatSignInScript("bob")};
  std::unique_ptr<LiveHost> alice_, bob_;
};

TEST_F(LinkOutageTest, TextsWrittenAcrossTwoShortRestartsGoOutOnceAtTheRelogin) {
  constexpr int kTexts = 100;
  constexpr int kMaxTexts = 190;
  // A text waiting for the connection is given up at the first sweep after ten seconds.
  constexpr double kSendExpirySeconds = 10.0;
  SignInBoth({});
  if (HasFatalFailure()) return;

  // A text every 100 ms; the server restarts 1.5 s in and again 5 s later. Writing goes on until both outages
  // are over and a second more, however long a loaded machine takes to bring prosody back.
  const Clock::time_point start = Clock::now();
  std::atomic<bool> outagesOver{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    Clock::time_point over{};
    for (int i = 1;; ++i) {
      if (outagesOver && over == Clock::time_point{}) over = Clock::now();
      if (i > kTexts && over != Clock::time_point{} && Clock::now() - over > seconds(1)) break;
      if (i > kMaxTexts) break;  // what one listing shows
      alice_->Send("send bob@localhost " + Text("r", i));
      written = i;
      std::this_thread::sleep_until(start + milliseconds(100 * i));
    }
  });
  // From the kill to alice's next login: how long a text written at the kill waited for the connection.
  double outages[2] = {0, 0};
  Clock::time_point next = start + milliseconds(1500);
  size_t bobMark = 0;
  for (int r = 0; r < 2; ++r) {
    std::this_thread::sleep_until(next);
    const size_t mark = alice_->Mark();
    bobMark = bob_->Mark();
    const Clock::time_point down = Clock::now();
    std::string why;
    const bool restarted = server_.Kill() && server_.Start(&why);
    EXPECT_TRUE(restarted) << why;
    EXPECT_TRUE(alice_->WaitForLine("msg.OnXmppLoggedIn 0", mark, seconds(150))) << alice_->Output();
    outages[r] = SecondsSince(down);
    next = std::max(down + seconds(5), Clock::now() + seconds(1));
  }
  outagesOver = true;
  writer.join();
  // Bob's own re-login may come later than alice's: what the server kept for him arrives after it.
  EXPECT_TRUE(bob_->WaitForLine("msg.OnXmppLoggedIn 0", bobMark, seconds(150))) << bob_->Output();
  const int texts = written;

  // A text the server took whose answer the link lost may be given up in a long outage; the archive copy that
  // alice's catch-up after the last re-login brings shows it sent. Her states are read once that is over.
  EXPECT_TRUE(CaughtUp(*alice_)) << alice_->Output();
  const std::map<std::string, std::string> states = SettledStates(*alice_, "bob@localhost", texts);
  const double settled = SecondsSince(start);
  ASSERT_EQ(static_cast<int>(states.size()), texts) << alice_->Output();
  const std::map<std::string, int> atBob = ReceivedAtBob(*bob_, bobDir_.path(), texts);
  // Outages shorter than the expiry fail nothing. A loaded machine can take longer to bring the server back: a
  // text may then be given up, as the resend rule says, but never after it went out.
  const bool shortOutages = std::max(outages[0], outages[1]) < kSendExpirySeconds;
  int failed = 0;
  std::vector<std::string> lostByServer;
  for (const auto& [body, state] : states) {
    const auto at = atBob.find(body);
    const int count = at == atBob.end() ? 0 : at->second;
    if (state == "failed" && !shortOutages) {
      ++failed;
      EXPECT_EQ(count, 0) << body << " went out and shows failed";
      continue;
    }
    EXPECT_EQ(state, "sent") << body;
    // A kill can land while the server handles a resent text: alice's archive has it (so it shows sent), bob's
    // never got it. That is the server's loss, one text at most for each kill.
    if (count == 0 && state == "sent" && server_.ArchiveHolds("alice", body) && !server_.ArchiveHolds("bob", body)) {
      lostByServer.push_back(body);
      continue;
    }
    EXPECT_EQ(count, 1) << body << " stored " << count << " times at bob";
  }
  EXPECT_LE(lostByServer.size(), 2u);
  // The archive look-up finds what the server did route, so it cannot excuse a text bob's host dropped.
  if (!atBob.empty()) {
    EXPECT_TRUE(server_.ArchiveHolds("alice", atBob.begin()->first) &&
                server_.ArchiveHolds("bob", atBob.begin()->first));
  }
  for (const std::string& body : lostByServer) std::printf("%s: lost by the server at its kill\n", body.c_str());
  for (const auto& [body, count] : atBob) EXPECT_TRUE(states.count(body)) << body << " at bob was never written";
  std::printf("outages %.2f s and %.2f s (kill to re-login); %d of %d failed; all settled %.1f s after the first\n",
              outages[0], outages[1], failed, texts, settled);
}

TEST_F(LinkOutageTest, AFrozenServerIsTakenAsLostAndEveryTextEndsResolved) {
  constexpr int kTexts = 20;
  constexpr int kKeepAliveSeconds = 2;
  constexpr auto kFreeze = seconds(20);
  SignInBoth({"--chat-keepalive", std::to_string(kKeepAliveSeconds)});
  if (HasFatalFailure()) return;

  const size_t mark = alice_->Mark();
  ASSERT_TRUE(server_.Freeze(true));
  const Clock::time_point frozen = Clock::now();
  // Written into the silent link, and then while it is known lost.
  for (int i = 1; i <= kTexts; ++i) {
    alice_->Send("send bob@localhost " + Text("f", i));
    std::this_thread::sleep_for(milliseconds(200));
  }
  const bool lost = alice_->WaitForLine("msg.OnXmppLoggedIn 2", mark, seconds(60));
  const double noticed = SecondsSince(frozen);
  EXPECT_TRUE(lost) << alice_->Output();
  // Quiet for the period, then the ping's deadline: twice the period, and a tick's slack.
  EXPECT_LT(noticed, 2.0 * kKeepAliveSeconds + 2.0);
  std::this_thread::sleep_until(frozen + kFreeze);
  const size_t thawed = alice_->Mark();
  const size_t bobThawed = bob_->Mark();
  ASSERT_TRUE(server_.Freeze(false));
  // The re-login waits for the back-off, which grew with each attempt the frozen server left unanswered.
  ASSERT_TRUE(alice_->WaitForLine("msg.OnXmppLoggedIn 0", thawed, seconds(150))) << alice_->Output();
  const double back = SecondsSince(frozen);
  ASSERT_TRUE(bob_->WaitForLine("msg.OnXmppLoggedIn 0", bobThawed, seconds(150))) << bob_->Output();

  // Nothing stays "sending". What the frozen server read before the link was dropped it delivers once it runs
  // again; alice's catch-up from the archive then shows those sent. What still failed the user sends again, once.
  EXPECT_TRUE(CaughtUp(*alice_)) << alice_->Output();
  std::map<std::string, std::string> states = SettledStates(*alice_, "bob@localhost", kTexts);
  ASSERT_EQ(static_cast<int>(states.size()), kTexts) << alice_->Output();
  int failed = 0;
  for (const auto& [body, state] : states) {
    ASSERT_TRUE(state == "sent" || state == "failed") << body << " " << state;
    if (state == "failed") {
      ++failed;
      alice_->Send("send bob@localhost " + body);
    }
  }
  states = SettledStates(*alice_, "bob@localhost", kTexts);
  const std::map<std::string, int> atBob = ReceivedAtBob(*bob_, bobDir_.path(), kTexts);
  EXPECT_EQ(atBob.size(), static_cast<size_t>(kTexts));
  for (const auto& [body, count] : atBob) EXPECT_EQ(count, 1) << body << " stored " << count << " times at bob";
  std::map<std::string, int> sentRows;
  for (const StoredMessage& row : StoredMessages(aliceDir_.path())) {
    if (row.outgoing) {
      EXPECT_NE(row.state, 1) << row.body << " left sending";
      sentRows[row.body] += row.state == 2 ? 1 : 0;
    }
  }
  for (int i = 1; i <= kTexts; ++i) EXPECT_EQ(sentRows[Text("f", i)], 1) << Text("f", i);
  std::printf("frozen %lld s: lost noticed after %.1f s (period %d s), logged in again %.1f s after the freeze; "
              "%d of %d failed and were sent again\n",
              static_cast<long long>(kFreeze.count()), noticed, kKeepAliveSeconds, back, failed, kTexts);
}

// A text the server took while the link failed on its way back, so that the server's answer never came: given up by
// the quit, it is said to have maybe gone out, never "not sent", and the next sign-in finds it sent in the server's
// archive. A text written once the link is known lost never reached the server: that one is "not sent".
TEST_F(LinkOutageTest, ATextWhoseAnswerTheLinkLostIsNeverSaidNotSent) {
  LinkRelay relay(server_.port());
  std::string why;
  ASSERT_TRUE(relay.Start(&why)) << why;
  alice_ = std::make_unique<LiveHost>(aliceDir_.path(),
                                      std::vector<std::string>{"--ws-script", aliceSignIn_.path(), "--chat-server",
                                                               "127.0.0.1:" + std::to_string(relay.port()), "--chat-ca",
                                                               server_.CaFile(), "--chat-keepalive", "1"});
  alice_->Send("login alice@example.com any");
  alice_->Send("await signed-in 30000");
  alice_->Send("await chat 30000");
  bob_ = SignedIn("bob", bobDir_.path(), bobSignIn_);
  ASSERT_TRUE(ChatsUpAndBobListed(*alice_, *bob_));
  ASSERT_TRUE(CaughtUp(*alice_)) << alice_->Output();
  // The local id `send` printed for the text.
  auto send = [&](const std::string& text) {
    const size_t mark = alice_->Mark();
    alice_->Send("send bob@localhost " + text);
    std::string id;
    const std::string head = "host: send bob@localhost -> 1 ";
    alice_->WaitFor(
        [&](const std::string& l) {
          if (l.rfind(head, 0) != 0) return false;
          id = l.substr(head.size(), l.find(' ', head.size()) - head.size());
          return true;
        },
        mark);
    return id;
  };
  const size_t mark = alice_->Mark();
  relay.CutAnswers();
  const std::string handed = send("handed over");
  ASSERT_FALSE(handed.empty()) << alice_->Output();
  ASSERT_TRUE(bob_->WaitForLine("host: received alice@localhost \"handed over\"", 0)) << bob_->Output();
  ASSERT_TRUE(alice_->WaitForLine("msg.OnXmppLoggedIn 2", mark, seconds(30))) << alice_->Output();
  const std::string never = send("written after the loss");
  ASSERT_FALSE(never.empty()) << alice_->Output();
  EXPECT_EQ(0, alice_->Quit(seconds(30))) << alice_->Output();
  const std::string out = alice_->Output();
  EXPECT_EQ(out.find("host: not sent: bob@localhost " + handed + " "), std::string::npos) << out;
  EXPECT_NE(out.find("host: may have gone out: bob@localhost " + handed + " 5003: "), std::string::npos) << out;
  EXPECT_NE(out.find("host: not sent: bob@localhost " + never + " 5003: "), std::string::npos) << out;
  EXPECT_NE(out.find("host: quit: 1 message not sent (the chat server was away); it shows as failed"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("host: quit: 1 message may have gone out before the link to the chat server was lost; it shows "
                     "as failed until the next sign-in settles it"),
            std::string::npos)
      << out;

  // The next sign-in's catch-up finds it in the archive: sent. Bob has it once.
  alice_ = SignedIn("alice", aliceDir_.path(), aliceSignIn_);
  ASSERT_TRUE(alice_->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice_->Output();
  ASSERT_TRUE(CaughtUp(*alice_)) << alice_->Output();
  const std::map<std::string, std::string> states = SettledStates(*alice_, "bob@localhost", 2);
  EXPECT_EQ(states, (std::map<std::string, std::string>{{"handed over", "sent"}, {"written after the loss", "failed"}}))
      << alice_->Output();
  EXPECT_EQ(ReceivedAtBob(*bob_, bobDir_.path(), 1), (std::map<std::string, int>{{"handed over", 1}}));
  EXPECT_EQ(0, alice_->Quit()) << alice_->Output();
  EXPECT_EQ(0, bob_->Quit()) << bob_->Output();
}

}  // namespace
}  // namespace xmpp_server_test
