// What a user sees of a chat written by a stock XMPP client (Debian's python3-slixmpp,
// tests/xmpp_server/stock_chat_writer.py) as alice while bob's hosts come and go: texts that came while he was away
// count as unread until some device of his reads them, also after a restart.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_run.h"
#include "live_host.h"
#include "local_chat_server.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {
namespace {

using host_test::ScratchFile;
using host_test::ScratchFolder;
using std::chrono::seconds;

class UnreadOrderHostsTest : public SignedInHostsFixture {
 protected:
  void SetUp() override {
    python_ = LocalChatServer::StockClientPython();
    if (python_.empty()) {
      GTEST_SKIP() << "no python3 with slixmpp here (Debian python3-slixmpp, installed by scripts/setup.sh)";
    }
    SignedInHostsFixture::SetUp();
  }
  void TearDown() override {
    if (writer_ > 0) {
      kill(writer_, SIGKILL);
      waitpid(writer_, nullptr, 0);
    }
  }

  std::vector<std::string> WriterArgs(const std::string& prefix, int count, int pauseMs) const {
    const std::string script = std::string(std::getenv("KCHAT_SOURCE_DIR")) + "/tests/xmpp_server/stock_chat_writer.py";
    return {python_,         script,          "alice@localhost", "alice-pass",         "127.0.0.1",
            std::to_string(server_.port()), server_.CaFile(), "bob@localhost", prefix, std::to_string(count),
            std::to_string(pauseMs)};
  }
  // alice's stock client writes "<prefix>1".."<prefix><count>" to bob; true once the server has them all.
  bool Write(const std::string& prefix, int count) {
    return LocalChatServer::Run(WriterArgs(prefix, count, 0), {}, true) == 0;
  }
  // The same in the background, a pause between two texts; WriterDone waits for its end.
  void StartWriter(const std::string& prefix, int count, int pauseMs) {
    std::vector<std::string> args = WriterArgs(prefix, count, pauseMs);
    writer_ = fork();
    if (writer_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  bool WriterRunning() {
    if (writer_ <= 0) return false;
    int status = 0;
    if (waitpid(writer_, &status, WNOHANG) == 0) return true;
    writerOk_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    writer_ = -1;
    return false;
  }
  bool WriterDone(std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (!WriterRunning()) return writerOk_;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Waits until the host's data folder holds `count` received rows.
  static bool Stored(const std::string& dataDir, size_t count) {
    for (int i = 0; i < 600; ++i) {
      size_t received = 0;
      for (const StoredMessage& row : StoredMessages(dataDir)) received += row.outgoing == 0 ? 1 : 0;
      if (received >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // bob's host, signed in with its chat session logged in and the archive caught up.
  std::unique_ptr<LiveHost> Bob(const std::string& dataDir, const ScratchFile& signIn) {
    auto bob = SignedIn("bob", dataDir, signIn);
    EXPECT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(40))) << bob->Output();
    EXPECT_TRUE(CaughtUp(*bob)) << bob->Output();
    return bob;
  }

  std::string python_;
  pid_t writer_ = -1;
  bool writerOk_ = false;
};

TEST_F(UnreadOrderHostsTest, ThirtyTextsWrittenWhileBobWasAwayStayUnreadAfterHisLoginAndARestart) {
  ScratchFolder bobDir;
  ScratchFile bobSignIn(ChatSignInScript("bob"));
  // Signed in once before: the next login also catches up from the archive.
  {
    auto bob = Bob(bobDir.path(), bobSignIn);
    ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();
    ASSERT_EQ(0, bob->Quit()) << bob->Output();
  }
  ASSERT_TRUE(Write("away", 30));

  auto bob = Bob(bobDir.path(), bobSignIn);
  ASSERT_TRUE(Stored(bobDir.path(), 30)) << bob->Output();
  EXPECT_EQ(SessionLine(*bob, "alice@localhost"), "host: session alice@localhost group 0 unread 30") << bob->Output();
  ASSERT_EQ(0, bob->Quit()) << bob->Output();

  bob = Bob(bobDir.path(), bobSignIn);
  EXPECT_EQ(SessionLine(*bob, "alice@localhost"), "host: session alice@localhost group 0 unread 30") << bob->Output();
  EXPECT_EQ(StoredMessages(bobDir.path()).size(), 30u);
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
}

// bob's first host got the texts from the server's offline store, his second from the archive catch-up; both time one
// text alike and order a read by the archive id of the text read, so what the first read shows read on the second.
TEST_F(UnreadOrderHostsTest, TwentyTextsOfOneSecondReadOnOneHostShowReadOnTheOtherAndAfterARestart) {
  ScratchFolder firstDir, secondDir;
  ScratchFile bobSignIn(ChatSignInScript("bob"));
  // The second host signed in once: its next login catches up from the archive.
  {
    auto second = Bob(secondDir.path(), bobSignIn);
    ASSERT_TRUE(second->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << second->Output();
    ASSERT_EQ(0, second->Quit()) << second->Output();
  }
  ASSERT_TRUE(Write("burst", 20));

  auto first = Bob(firstDir.path(), bobSignIn);
  ASSERT_TRUE(Stored(firstDir.path(), 20)) << first->Output();
  EXPECT_EQ(SessionLine(*first, "alice@localhost"), "host: session alice@localhost group 0 unread 20")
      << first->Output();
  size_t mark = first->Mark();
  first->Send("read alice@localhost");
  ASSERT_TRUE(first->WaitForLine("host: read alice@localhost -> 1", mark)) << first->Output();
  ASSERT_TRUE(ServerHolds(server_.dir(), {"kelu:read:positions", "alice@localhost"})) << first->Output();
  ASSERT_EQ(0, first->Quit()) << first->Output();

  auto second = Bob(secondDir.path(), bobSignIn);
  ASSERT_TRUE(Stored(secondDir.path(), 20)) << second->Output();
  EXPECT_EQ(SessionLine(*second, "alice@localhost"), "host: session alice@localhost group 0 unread 0")
      << second->Output();
  ASSERT_EQ(0, second->Quit()) << second->Output();

  first = Bob(firstDir.path(), bobSignIn);
  EXPECT_EQ(SessionLine(*first, "alice@localhost"), "host: session alice@localhost group 0 unread 0")
      << first->Output();
  EXPECT_EQ(0, first->Quit()) << first->Output();
}

// Live, offline and archive copies come in turn while bob's host is quit or killed and started again 20 times: every
// text is stored once, shown in the order alice wrote it (the order the server archived it). A text lost on the way
// to a killed host comes only with a later catch-up, after texts of its second that the offline store brought: it goes
// between them.
TEST_F(UnreadOrderHostsTest, ThreeHundredTextsWrittenAcrossTwentyRestartsAreStoredOnceInTheArchivesOrder) {
  constexpr int kTexts = 300;
  ScratchFolder bobDir;
  ScratchFile bobSignIn(ChatSignInScript("bob"));
  {
    auto bob = Bob(bobDir.path(), bobSignIn);
    ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();
    ASSERT_EQ(0, bob->Quit()) << bob->Output();
  }
  StartWriter("n", kTexts, 150);
  for (int restart = 1; restart <= 20; ++restart) {
    auto bob = SignedIn("bob", bobDir.path(), bobSignIn);
    // Twenty logins in a row: a loaded machine may take one long.
    ASSERT_TRUE(bob->WaitForLine("host: await chat -> reached", 0, seconds(90))) << bob->Output();
    // Some texts come live before it goes.
    bob->WaitForPrefix("host: received alice@localhost", 0, seconds(2));
    if (restart % 2) {
      bob->Kill();
    } else {
      ASSERT_EQ(0, bob->Quit()) << bob->Output();
    }
  }
  ASSERT_TRUE(WriterDone(seconds(180)));
  auto bob = Bob(bobDir.path(), bobSignIn);
  ASSERT_TRUE(Stored(bobDir.path(), kTexts)) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();

  std::map<int, int64_t> times;  // by the text's number
  std::map<int, int> copies;
  for (const StoredMessage& row : StoredMessages(bobDir.path())) {
    if (row.outgoing != 0 || row.body.rfind("n", 0) != 0) continue;
    const int n = std::stoi(row.body.substr(1));
    ++copies[n];
    times[n] = row.timeMs;
  }
  int outOfOrder = 0;
  for (int n = 1; n <= kTexts; ++n) {
    EXPECT_EQ(copies[n], 1) << "n" << n;
    if (n > 1 && times.count(n) && times.count(n - 1) && times[n] <= times[n - 1]) {
      ++outOfOrder;
      ADD_FAILURE() << "n" << n << " at " << times[n] << " is not after n" << n - 1 << " at " << times[n - 1];
    }
  }
  EXPECT_EQ(outOfOrder, 0);
}

// alice's stock client writes 250 texts in a burst; bob's reply, written the moment the last one is in, is listed
// after all of them, though the texts of one second are counted up past the moment they came.
TEST_F(UnreadOrderHostsTest, AReplyWrittenRightAfterABurstOfTextsIsListedAfterAllOfThem) {
  constexpr int kTexts = 250;
  ScratchFolder bobDir;
  ScratchFile bobSignIn(ChatSignInScript("bob"));
  auto bob = Bob(bobDir.path(), bobSignIn);
  ASSERT_TRUE(bob->WaitForLine("msg.OnBuddyInfoChanged alice@localhost", 0)) << bob->Output();
  const size_t mark = bob->Mark();
  StartWriter("burst", kTexts, 0);
  ASSERT_TRUE(bob->WaitForLine("host: received alice@localhost \"burst" + std::to_string(kTexts) + "\"", mark,
                               seconds(120)))
      << bob->Output();
  bob->Send("send alice@localhost reply");
  ASSERT_TRUE(bob->WaitForPrefix("host: send alice@localhost -> 1", mark)) << bob->Output();
  ASSERT_TRUE(WriterDone(seconds(60)));
  ASSERT_TRUE(Stored(bobDir.path(), kTexts)) << bob->Output();
  EXPECT_EQ(0, bob->Quit()) << bob->Output();
  const std::vector<std::string> shown = ShownOrder(bobDir.path());
  ASSERT_EQ(shown.size(), static_cast<size_t>(kTexts + 1));
  EXPECT_EQ(shown.back(), "reply");
  EXPECT_EQ(shown[kTexts - 1], "burst" + std::to_string(kTexts));
}

}  // namespace
}  // namespace xmpp_server_test
