// The chat client's quiet skip against a real prosody, on the real main loop: signed in with nothing to do, the
// host's ticks run no libstrophe and the loop sleeps; every road that brings work ends the quiet state at once.
//
// bob's client lives on the main loop, which watches his socket. His tick follows the loop's work, as the host's
// idle tick does, but with no due time of its own for ten minutes: it fires only when a task, a watch or the
// client's NoteWork pulls it. A road that leaves bob quiet while work waits therefore hangs until the test's
// bound, instead of passing a second later. alice is the stock client in a process of her own: nothing she does
// wakes bob's loop except bob's own socket.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat_peer.h"
#include "chat_peer_fixture.h"
#include "hux/message_loop.h"
#include "hux/string_convert.h"
#include "hux/timer.h"
#include "local_chat_server.h"
#include "platform/testing/hostile_chat_server.h"
#include "qvx_xmpp/sink_defaults.h"
#include "qvx_xmpp/strophe_client_factory.h"

namespace xmpp_server_test {
namespace quiet_stream_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

uint64_t Runs(ChatPeer& peer) { return qvx_xmpp::StropheRunsForTesting(&peer.client()); }

// The host's idle tick, reduced to what matters here (see the top of the file).
class Tick : public Hux::CTimer {
 public:
  explicit Tick(ChatPeer* peer) : peer_(peer) {
    Start(100);
    FollowLoopWork(true);
    SetNextDue(kFarMicros);
  }
  ~Tick() override { Stop(); }
  void OnTimer(uint64_t, unsigned, uintptr_t, uint32_t) override {
    ++fired;
    if (waitingFor && !waitingFor()) ++firedWaiting;
    peer_->client().Process();
    SetNextDue(kFarMicros);
  }
  int fired = 0;
  // Firings while `waitingFor` did not hold yet: the ticks a road needed.
  std::function<bool()> waitingFor;
  int firedWaiting = 0;

 private:
  static constexpr int64_t kFarMicros = 600'000'000;
  ChatPeer* peer_;
};

// Runs the main loop until `done` holds or the limit is over. The check is a timer that follows work too, so its
// firings pull no other timer.
bool RunUntil(const std::function<bool()>& done, Clock::duration limit = 30s) {
  struct Check : Hux::CTimer {
    std::function<bool()> done;
    Clock::time_point end;
    void OnTimer(uint64_t, unsigned, uintptr_t, uint32_t) override {
      if (done() || Clock::now() >= end) {
        Hux::CMessageLoop::Main()->Quit(0);
      } else {
        SetNextDue(5000);
      }
    }
  } check;
  if (done()) return true;
  check.done = done;
  check.end = Clock::now() + limit;
  check.Start(5);
  check.FollowLoopWork(true);
  Hux::CMessageLoop::Main()->Run();
  check.Stop();
  return done();
}

void RunFor(Clock::duration span) {
  RunUntil([] { return false; }, span);
}

// Done from a task of the loop, as the host calls the client: the task's end pulls the tick.
void OnLoop(std::function<void()> call) { Hux::CMessageLoop::Main()->PostTask(std::move(call)); }

// A text of `size` bytes to write before the writer's numbers.
std::string Prefix(size_t size) {
  std::string text;
  while (text.size() < size) text += "0123456789abcdef";
  text.resize(size);
  return text + "-";
}

// alice as the stock client (another process, so nothing she does reaches bob's loop): she writes bob
// "<prefix>1".."<prefix><count>" at once and ends, exit status 0, once the server took them all.
class StockWriter {
 public:
  StockWriter(const LocalChatServer& server, const std::string& python, const std::string& prefix, int count) {
    const std::string script = std::string(std::getenv("KCHAT_SOURCE_DIR")) + "/tests/xmpp_server/stock_chat_writer.py";
    std::vector<std::string> args{python,          script,           "alice@localhost", "alice-pass",
                                  "127.0.0.1",     std::to_string(server.port()),      server.CaFile(),
                                  "bob@localhost", prefix,           std::to_string(count), "0"};
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~StockWriter() {
    if (pid_ > 0 && !Done()) kill(pid_, SIGKILL);
    if (pid_ > 0 && !ended_) waitpid(pid_, nullptr, 0);
  }
  bool Done() {
    if (ended_ || pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    ended_ = true;
    ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return true;
  }
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  bool ok_ = false;
};

class QuietStreamTest : public ChatPeerFixture {
 protected:
  void SetUp() override {
    python_ = LocalChatServer::StockClientPython();
    if (python_.empty()) GTEST_SKIP() << "no python3 with slixmpp here (Debian python3-slixmpp, installed by scripts/setup.sh)";
    ChatPeerFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Hux::CMessageLoop::Main()->ResetForTesting();
    Hux::CMessageLoop::Main()->BindToCurrentThread();
    bob_ = std::make_unique<ChatPeer>(settings_, "bob@localhost", "bob-pass");
    tick_ = std::make_unique<Tick>(bob_.get());
  }
  void TearDown() override {
    tick_.reset();
    bob_.reset();
    Hux::CMessageLoop::Main()->UnbindFromCurrentThread();
    Hux::CMessageLoop::Main()->ResetForTesting();
  }

  // Signs bob in (again) and asks for his roster, as the session does; `logins` counts his sign-ins so far.
  bool SignIn(int logins) {
    OnLoop([this] { bob_->Login(); });
    if (!RunUntil([&] { return bob_->CountOf("ready") == logins || bob_->Saw("disconnected 2 0"); })) return false;
    if (bob_->CountOf("loggedin") != logins) return false;
    OnLoop([this] {
      Hux::CStringW requestId;
      bob_->client().RequestRoster(&requestId);
    });
    return RunUntil([&] { return bob_->CountOf("roster") == logins; });
  }

  // Waits for a second of the loop in which bob's client ran no libstrophe and his tick did not fire; false when
  // none came in 15 s.
  bool Settled() {
    const Clock::time_point end = Clock::now() + 15s;
    while (Clock::now() < end) {
      const uint64_t runs = Runs(*bob_);
      const int fired = tick_->fired;
      RunFor(1s);
      if (runs == Runs(*bob_) && fired == tick_->fired) return true;
    }
    return false;
  }

  // alice writes bob `count` texts of about `size` bytes; true once bob handled them all (checked between loop passes).
  bool Receives(int count, size_t size) {
    const std::string prefix = Prefix(size);
    std::vector<std::string> expected;
    for (int i = 1; i <= count; ++i) expected.push_back("im alice@localhost " + prefix + std::to_string(i));
    auto all = [&] {
      for (const std::string& event : expected) {
        if (!bob_->Saw(event)) return false;
      }
      return true;
    };
    tick_->firedWaiting = 0;
    tick_->waitingFor = all;
    StockWriter alice(server_, python_, prefix, count);
    const bool got = RunUntil([&] { return all() && alice.Done(); }, 60s);
    tick_->waitingFor = nullptr;
    EXPECT_TRUE(alice.ok());
    return got && all();
  }

  std::string python_;
  std::unique_ptr<ChatPeer> bob_;
  std::unique_ptr<Tick> tick_;
};

// Idle and signed in: the host's ticks find nothing to run, and the loop makes no wake-up for the client.
TEST_F(QuietStreamTest, ASignedInIdleStreamRunsNoLibstropheAndWakesNothing) {
  ASSERT_TRUE(SignIn(1));
  ASSERT_TRUE(Settled()) << "bob's client kept running libstrophe or pulling the tick after the sign-in";
  const uint64_t runs = Runs(*bob_);
  for (int i = 0; i < 50; ++i) bob_->client().Process();
  EXPECT_EQ(runs, Runs(*bob_));
  const int fired = tick_->fired;
  RunFor(2s);
  EXPECT_EQ(runs, Runs(*bob_));
  EXPECT_EQ(fired, tick_->fired);
}

// Each way the server's bytes reach a quiet client: all of it is handled, and the client is quiet again after.
struct InboundRoad {
  const char* name;
  int count;
  size_t size;
  bool watchAlone;  // one stanza in one TLS record: the watch's own pass reads all of it, before any tick
};

class QuietInboundTest : public QuietStreamTest, public testing::WithParamInterface<InboundRoad> {};

TEST_P(QuietInboundTest, TheServersStanzasEndTheQuietAndAllArrive) {
  const InboundRoad& road = GetParam();
  ASSERT_TRUE(SignIn(1));
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(Receives(road.count, road.size)) << road.name;
  if (road.watchAlone) {
    EXPECT_EQ(0, tick_->firedWaiting) << "the stanza waited for a tick";
  }
  EXPECT_TRUE(Settled()) << "not quiet again after " << road.name;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, QuietInboundTest,
    testing::Values(
        InboundRoad{"one short stanza", 1, 40, true},
        // One stanza in one TLS record over the reader's 4 kB buffer (prosody writes records of up to 8 kB):
        // OpenSSL takes the whole record off the socket and holds its rest after the first read, with nothing
        // left in the socket to wake its watch.
        InboundRoad{"one 6 kB stanza", 1, 6000, true},
        // Written at once: prosody passes them on together, several in a TLS record that OpenSSL holds once the
        // socket is drained.
        InboundRoad{"a burst of stanzas", 12, 1000, false},
        // Over the reader's buffer and a TLS record many times: many reads, the socket and OpenSSL both holding
        // some of it.
        InboundRoad{"one 120 kB stanza", 1, 120000, false}),
    [](const testing::TestParamInfo<InboundRoad>& info) {
      if (info.param.count > 1) return std::string("Burst");
      return std::string(info.param.size < 1000 ? "Short" : info.param.size < 16384 ? "OneRecord" : "Large");
    });

// A stanza queued by the quiet client from a task of the loop goes out at the tick that task pulls, not later:
// the server's answer to it comes back without a second tick.
TEST_F(QuietStreamTest, AStanzaQueuedByTheQuietClientGoesOutAtOnce) {
  ASSERT_TRUE(SignIn(1));
  ASSERT_TRUE(Settled());
  qvx_xmpp::IMMessageParam message;
  message.to = u"alice@localhost";
  message.body = u"while you were away";
  std::string taken;
  tick_->firedWaiting = 0;
  tick_->waitingFor = [&] { return !taken.empty() && bob_->Saw(taken); };
  OnLoop([&] {
    ASSERT_EQ(0, bob_->im().SendMessage(message));
    const std::string id = Hux::ToUtf8String(message.messageId);
    taken = "updated " + id + " " + id;
  });
  ASSERT_TRUE(RunUntil([&] { return !taken.empty() && bob_->Saw(taken); }));
  EXPECT_LE(tick_->firedWaiting, 1);
  EXPECT_TRUE(Settled());
}

// After the stream is replaced (a new login over a live one, or the server kicking the session for another login
// of the same resource) the new socket is watched: quiet again, and the server's next stanza wakes the client.
TEST_F(QuietStreamTest, ANewStreamIsWatchedAfterAReconnect) {
  ASSERT_TRUE(SignIn(1));
  ASSERT_TRUE(Settled());
  // A new login over the live stream.
  ASSERT_TRUE(SignIn(2));
  ASSERT_TRUE(Settled()) << "after a new login";
  ASSERT_TRUE(Receives(1, 40)) << "after a new login";
  EXPECT_EQ(0, tick_->firedWaiting) << "after a new login";

  // The server ends the session: another login of bob's resource replaces it.
  {
    std::atomic<bool> done{false};
    std::thread kicker([&] {
      ChatPeer other(settings_, "bob@localhost", "bob-pass");
      if (other.Login() == 0) PumpUntil({&other}, [&] { return other.Saw("ready"); }, 30s);
      other.client().Disconnect(0);
      PumpUntil({&other}, [] { return false; }, 200ms);
      done = true;
    });
    const bool kicked = RunUntil([&] { return bob_->Saw("disconnected 16 1"); });
    RunUntil([&] { return done.load(); });
    kicker.join();
    ASSERT_TRUE(kicked);
  }
  ASSERT_TRUE(SignIn(3));
  ASSERT_TRUE(Settled()) << "after the server ended the session";
  ASSERT_TRUE(Receives(1, 40)) << "after the server ended the session";
  EXPECT_EQ(0, tick_->firedWaiting) << "after the server ended the session";
}

// A live conversation: the server sends each message once the receipt of the one before came, and the client
// answers each with its receipt from the handler. After the sign-in nothing but the socket's watch runs the client
// (no tick): a receipt left queued when a Process returns stops the conversation, where every receipt must leave in
// the Process whose run read its message, however many runs the flush makes.
TEST(LiveConversationTest, EachReceiptLeavesWithoutWaitingForATick) {
  constexpr int kMessages = 40;
  std::vector<std::string> live;
  for (int i = 0; i < kMessages; ++i) {
    live.push_back("<message from='alice@localhost/pc' to='bob@localhost/kchat' type='chat' id='live" +
                   std::to_string(i) + "'><body>" + std::to_string(i) +
                   "</body><request xmlns='urn:xmpp:receipts'/></message>");
  }
  hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
  server.SetLive(live);
  std::string why;
  if (!server.Start(&why)) GTEST_SKIP() << why;
  struct BoundLoop {
    BoundLoop() {
      Hux::CMessageLoop::Main()->ResetForTesting();
      Hux::CMessageLoop::Main()->BindToCurrentThread();
    }
    ~BoundLoop() {
      Hux::CMessageLoop::Main()->UnbindFromCurrentThread();
      Hux::CMessageLoop::Main()->ResetForTesting();
    }
  } bound;
  {
    ChatPeer bob(LoopbackSettings(server), "bob@localhost", "bob-pass", "kchat");
    struct Receipts : qvx_xmpp::DefaultQVXXmppIMMgrSink {
      qvx_xmpp::IQVXXmppClient* client = nullptr;
      int32_t OnIMMessage(const qvx_xmpp::IMMessageParam& m) override {
        client->SendReceipt(m.from, m.messageId, 0);
        return 0;
      }
    } receipts;
    receipts.client = &bob.client();
    bob.client().SetIMMgrSink(&receipts);
    {
      Tick tick(&bob);
      OnLoop([&] { bob.Login(); });
      ASSERT_TRUE(RunUntil([&] { return bob.Saw("loggedin"); }));
    }
    // The roster's answer starts the conversation.
    OnLoop([&] {
      Hux::CStringW requestId;
      bob.client().RequestRoster(&requestId);
      bob.client().Process();
    });
    EXPECT_TRUE(RunUntil([&] { return server.liveReceipts() == kMessages; }, 30s))
        << server.liveReceipts() << " of " << kMessages << " receipts";
  }
}

}  // namespace quiet_stream_test
}  // namespace xmpp_server_test
