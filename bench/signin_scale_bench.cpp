// Signing in to a large account against a small one, in process: the messenger made, the account's store
// opened (chats and roster groups; the store reads contacts and the groups' members only when first asked for,
// on both sides alike) and the chat login asked for (the chats active since the catch-up's start named to the XMPP
// client with their last messages; every other chat's newest stored message is read only when the client first
// meets the chat, which the test double, answering at once, never does, as a real client meets none during a
// sign-in with nothing new in the archive). The large account holds 5,000 one-to-one chats (a message each) and
// 10,000 contacts in 10 roster groups; the small one 50 chats and 100 contacts in the same 10 groups (seeded by
// bench/signin_account.h). Both were signed in before: the archive's catch-up time is stored, a day after every
// chat's last message, so no chat is named at the login. Both files were closed cleanly
// (no damage check is due on either side). The baseline is the same sign-in of the small account. Printed as
// figures, to show the messenger's own share: the CPU ratio, and the heap the signed-in messenger holds (bytes
// allocated and not freed, after the sign-in, less before it) as large less small, in MB. The goals (at most
// 1.5 times the CPU, at most 10 MB more resident) are judged by host_signin_scale_bench on the whole sign-in
// of the host program: its start, the web sign-in, the chat login and the roster, CPU and resident set of the
// process. Sides interleaved over five repetitions; seeding and the messenger's teardown run outside the timed
// region.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_times.h"
#include "bench/signin_account.h"
#include "fake_xmpp_client.h"
#include "hux/number.h"
#include "kelu_data/client_data.h"
#include "messenger/messenger.h"
#include "messenger/messenger_user_info.h"
#include "messenger_store/messenger_data.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "scoped_data_dir.h"
#include "tests/messenger_store/model_fakes.h"

namespace {

constexpr const char16_t* kMe = bench::kSignInMe;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "signin_scale_bench: %s failed\n", what);
  std::exit(1);
}

struct Host : model_test::FakeMessagerUtil {
  Host() { jid = kMe; }
  Hux::CStringW& GetXmppDomain(Hux::CStringW& out, int) override { return out = u"chat.example.com"; }
  Hux::CStringW& GetMyAccountText(Hux::CStringW& out, int) override { return out = u"token"; }
};

// An account folder seeded once with `chats` chats and `contacts` contacts.
struct Account {
  Account(int chats, int contacts) {
    const char* failed = bench::SeedSignInAccount(folder.path(), kMe, chats, contacts);
    Require(failed == nullptr, failed);
  }
  hux_test::ScopedDataDir folder;
};

Account& Small() {
  static Account account(bench::kSignInSmallChats, bench::kSignInSmallContacts);
  return account;
}
Account& Large() {
  static Account account(bench::kSignInLargeChats, bench::kSignInLargeContacts);
  return account;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// Heap held after each sign-in, by account.
std::map<const Account*, std::vector<double>>& HeldMb() {
  static std::map<const Account*, std::vector<double>> held;
  return held;
}

void SignIn(benchmark::State& state, Account& account) {
  for (auto _ : state) {
    state.PauseTiming();
    Host host;
    hux_test::FakeXmppClientFactory factory;
    SqliteKeluClientData clientData(account.folder.path());
    Hux::HostInstallKeluClientData(&clientData);
    const size_t heapBefore = HeapInUse();
    state.ResumeTiming();
    auto messenger = std::make_unique<ns_kelu_messager::CKeluMessenger>();
    messenger->Init(&host, 1, nullptr, nullptr, nullptr);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger->ApplyUserInfo(info);
    Require(factory.last() != nullptr, "the chat client");
    factory.last()->ScriptLoginSuccess(1, Hux::Time::Now());
    Require(messenger->ConnectXmpp(1) == 0, "the chat login");  // 0: asked for
    messenger->OnTimer();
    state.PauseTiming();
    HeldMb()[&account].push_back(static_cast<double>(HeapInUse() - heapBefore) / (1024.0 * 1024.0));
    messenger.reset();
    Hux::HostInstallKeluClientData(nullptr);
    state.ResumeTiming();
  }
}

void BM_SignIn_Large(benchmark::State& state) { SignIn(state, Large()); }
void BM_SignIn_Small(benchmark::State& state) { SignIn(state, Small()); }

BENCHMARK(BM_SignIn_Large)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->Apply(
    bench::Repeated);
BENCHMARK(BM_SignIn_Small)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->Apply(
    bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  // Seeded before any run, so that neither side pays for it.
  Small();
  Large();
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintFigure("messenger's sign-in in process, 5,000 chats and 10,000 contacts / 50 chats and 100 contacts",
                         "BM_SignIn_Large", "BM_SignIn_Small");
    const auto& held = HeldMb();
    auto large = held.find(&Large());
    auto small = held.find(&Small());
    if (large == held.end() || small == held.end()) {
      std::printf("heap held signed in, large account less small: not measured\n");
      return;
    }
    const double l = bench::MedianOf(large->second), s = bench::MedianOf(small->second);
    std::printf("heap held signed in, large account less small: %.1f MB (%.1f MB against %.1f MB, median of %zu; "
                "a figure)\n",
                l - s, l, s, large->second.size());
  });
}
