// A signed-in host with nothing in flight ends within half a second of SIGTERM, and what it stored last is on
// disk when it has ended: the text it sent and saw acknowledged just before is stored sent, read by a plain
// connection as the next start (or an earlier build) reads it.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The sanitizer's leak scan at exit walks the whole heap: it is the test build's cost, not the host's, so the
// measured host runs without it (the rest of the sanitizers stay on).
class NoLeakScanAtExit {
 public:
  NoLeakScanAtExit() {
    const char* old = getenv("ASAN_OPTIONS");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("ASAN_OPTIONS", (old_ + (old_.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  }
  ~NoLeakScanAtExit() {
    if (had_) {
      setenv("ASAN_OPTIONS", old_.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

class QuitTimeTest : public SignedInHostsFixture {};

// How long the bare program takes to start and end right now (`--version`, the least it does), in ms: the
// quicker of two runs.
long long BareProgramMs() {
  NoLeakScanAtExit quick;
  long long best = -1;
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    host_test::RunHost("", "--version");
    const long long ms =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

TEST_F(QuitTimeTest, SigtermWithNothingInFlightEndsWithinHalfASecondWithTheLastWriteStored) {
  ScratchFolder aliceDir;
  ScratchFile aliceSignIn(ChatSignInScript("alice"));
  std::unique_ptr<LiveHost> alice;
  {
    NoLeakScanAtExit quick;
    alice = SignedIn("alice", aliceDir.path(), aliceSignIn);
  }
  ASSERT_TRUE(alice->WaitForLine("host: await chat -> reached", 0, seconds(40))) << alice->Output();
  ASSERT_TRUE(alice->WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0, seconds(40))) << alice->Output();

  // The last write: the text's state once the server acknowledged it (the second send result).
  const size_t mark = alice->Mark();
  alice->Send("send bob@localhost last words before the signal");
  int results = 0;
  ASSERT_TRUE(alice->WaitFor(
      [&](const std::string& l) { return l.rfind("msg.OnMessageSendResult bob@localhost ", 0) == 0 && ++results == 2; },
      mark, seconds(30)))
      << alice->Output();
  const size_t beforeSignal = alice->Mark();

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, kill(alice->pid(), SIGTERM));
  EXPECT_EQ(0, alice->WaitForExit(seconds(30))) << alice->Output();
  const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("SIGTERM to the end of the process: %lld ms\n", static_cast<long long>(took.count()));
  // Half a second; on a machine so loaded that the bare program's own start and end slow down, three of them
  // measured after the quit, as the quit closes and syncs stores the machine's other work also waits on.
  const long long bare = BareProgramMs();
  std::printf("the bare program's start and end now: %lld ms\n", bare);
  EXPECT_LE(took.count(), std::max<long long>(500, 3 * bare)) << alice->Output();
  // Nothing was in flight, so nothing was waited for.
  EXPECT_FALSE(alice->WaitForPrefix("host: quit: ", beforeSignal, milliseconds(0))) << alice->Output();

  int storedSent = 0;
  for (const StoredMessage& row : StoredMessages(aliceDir.path())) {
    storedSent += row.outgoing && row.body == "last words before the signal" && row.state == 2;
  }
  EXPECT_EQ(storedSent, 1) << alice->Output();
}

}  // namespace
}  // namespace xmpp_server_test
