// The whole receive road: inbound chat stanzas, each decoded by the stanza codec, handed through the XMPP
// session to the messenger (duplicate check, sender, store, UI notice) and stored as rows of the account's
// database file; against the least that road must do: TinyXML parses the same stanza and prepared SQLite
// statements store the same rows into a file with the same schema. The messenger commits the message row
// and its session's row together, so the judged baseline writes both rows in one commit; the older form
// with a commit per row is shown beside it as a figure. Each message is stored on its own (it arrives on
// its own). Two shapes: 30,000 messages spread over 1,000 peers, and one long chat (500 and 5,000 messages
// from one peer), where a cost that grows with the chat shows. CPU time counts every thread of the process.
// Both sides run interleaved over five repetitions; ratios of median CPU times. Goals: at most 1.5 times the
// one-commit baseline in both shapes, and a cost per message at 5,000 within 1.2 times that at 500. Set-up
// runs outside the timed region.
// A chat that grew long: 5,000 live messages received into a chat whose store already holds 200,000, against the
// same 5,000 into a fresh account's new chat, each message on its own as a live one arrives. The 200,000 came down
// the same road once, before the first run, in drains of 1,000 (one commit each, as a drain of the stream commits)
// and the file was closed cleanly; each run opens it again, as a host starts on it, and adds its 5,000 to it. The
// ids are as clients and the server make them (random GUIDs for the message, random ids of the server's archive),
// so each message lands at a place of its own in the indexes that hold them. Goal: at most 1.15 times the fresh
// chat's CPU per message.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/fresh_account_messenger.h"
#include "bench/long_chat.h"
#include "bench/receive_baseline.h"
#include "bench/run_times.h"
#include "fake_xmpp_client.h"
#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "messenger/messenger.h"
#include "messenger/messenger_user_info.h"
#include "messenger_store/messenger_data.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "qvx_xmpp/stanza_codec.h"
#include "scoped_data_dir.h"
#include "tests/messenger_store/model_fakes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSpread = 30000;
constexpr int kSpreadPeers = 1000;
constexpr int kLongChat = 5000;
constexpr int kShortChat = 500;
constexpr char16_t kMe[] = u"me@chat.example.com";

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

// As the server sends them: a body, an id, the sender; the receiving client adds the rest.
const std::vector<std::string>& Stanzas(int messages, int peers) {
  static std::map<std::pair<int, int>, std::vector<std::string>> made;
  std::vector<std::string>& out = made[{messages, peers}];
  if (!out.empty()) return out;
  out.reserve(messages);
  for (int i = 0; i < messages; ++i) out.push_back(bench::ChatStanza(i, peers, kMe));
  return out;
}

using Road = bench::FreshAccountMessenger;

void ReceiveRaw(benchmark::State& state, bench::BaselineRows rows) {
  const int messages = static_cast<int>(state.range(0));
  const auto& stanzas = Stanzas(messages, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    auto baseline = std::make_unique<bench::ReceiveBaseline>(kMe, rows);
    const int64_t now = Hux::Time::Now().ToInternalValue();
    state.ResumeTiming();
    for (const std::string& s : stanzas) baseline->Receive(s, now);
    state.PauseTiming();
    baseline.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * messages);
}

void BM_Receive_TinyXmlAndTwoCommits(benchmark::State& state) { ReceiveRaw(state, bench::BaselineRows::kTwoCommits); }
void BM_Receive_TinyXmlAndOneCommit(benchmark::State& state) { ReceiveRaw(state, bench::BaselineRows::kOneCommit); }

void BM_Receive_Messenger(benchmark::State& state) {
  const int messages = static_cast<int>(state.range(0));
  const auto& stanzas = Stanzas(messages, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    auto road = std::make_unique<Road>(kMe);
    ns_kelu_messager::CKeluMMXmppWrapper* session = road->messenger->GetXmppWrapper();
    const Hux::CStringW serverTime = Wide(std::to_string(Hux::Time::Now().ToTimeT() * 1000));
    state.ResumeTiming();
    for (const std::string& s : stanzas) {
      qvx_xmpp::IMMessageParam r;
      if (qvx_xmpp::StanzaCodec::Decode(s, &r) != qvx_xmpp::StanzaError::kNone) std::abort();
      // What the client adds, as the real one does: the stanza id is the server-time text.
      r.serverTimeText = r.messageId;
      r.serverTimeValue = serverTime;
      session->OnIMMessage(r);
    }
    state.PauseTiming();
    if (road->StoredRows() != messages) state.SkipWithError("not every message was stored");
    road.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * messages);
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->Args({kSpread, kSpreadPeers})->Args({kLongChat, 1})->Args({kShortChat, 1});
  b->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->Apply(bench::Repeated);
}

// The chat that grew long, and the live messages each run receives.
constexpr int kHeldMessages = 200000;
constexpr int kLiveMessages = 5000;
constexpr char16_t kLongPeer[] = u"user0@chat.example.com/desk";

using bench::LiveMessage;

// A run's timed work, never inlined, so that a profiler can count that work alone
// (valgrind --tool=callgrind --toggle-collect='*TimedRegion*').
[[gnu::noinline]] void TimedRegion(ns_kelu_messager::CKeluMMXmppWrapper* session,
                                   const std::vector<LiveMessage>& messages, int64_t firstMs) {
  bench::ReceiveLive(session, messages, firstMs);
}

// The data folder of the account whose chat with user0 holds kHeldMessages, received once per process.
const std::string& HeldChatFolder() {
  static const std::unique_ptr<hux_test::ScopedDataDir> folder = [] {
    auto made = std::make_unique<hux_test::ScopedDataDir>();
    bench::SeedLongChat(kMe, made->path(), kLongPeer, kHeldMessages);
    return made;
  }();
  return folder->path();
}

// Each run's messages, new to either chat.
uint64_t NextLiveSeed() {
  static uint64_t seed = 1u << 30;
  return ++seed;
}

void ReceiveLiveInto(benchmark::State& state, bool held) {
  const std::string folder = held ? HeldChatFolder() : std::string();
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<LiveMessage> messages = bench::LiveMessages(NextLiveSeed(), kLiveMessages, kLongPeer, kMe);
    auto road = std::make_unique<Road>(kMe, folder);
    const int before = road->StoredRows();
    ns_kelu_messager::CKeluMMXmppWrapper* session = road->messenger->GetXmppWrapper();
    const int64_t now = Hux::Time::Now().ToTimeT() * 1000;
    state.ResumeTiming();
    TimedRegion(session, messages, now);
    state.PauseTiming();
    if (road->StoredRows() != before + kLiveMessages) state.SkipWithError("not every message was stored");
    road.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLiveMessages);
}

void BM_ReceiveLive_IntoNewChat(benchmark::State& state) { ReceiveLiveInto(state, false); }
void BM_ReceiveLive_IntoLongChat(benchmark::State& state) { ReceiveLiveInto(state, true); }

BENCHMARK(BM_ReceiveLive_IntoNewChat)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Apply(bench::Repeated);
BENCHMARK(BM_ReceiveLive_IntoLongChat)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Apply(bench::Repeated);

BENCHMARK(BM_Receive_TinyXmlAndTwoCommits)
    ->Args({kSpread, kSpreadPeers})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Apply(bench::Repeated);
BENCHMARK(BM_Receive_TinyXmlAndOneCommit)->Apply(Shapes);
BENCHMARK(BM_Receive_Messenger)->Apply(Shapes);

std::string Run(const char* name, int messages, int peers) {
  return std::string(name) + "/" + std::to_string(messages) + "/" + std::to_string(peers);
}

}  // namespace

int main(int argc, char** argv) {
  // The codec parses with white space kept, a process-wide TinyXML setting: set before either side runs,
  // so the baseline parses the same way whichever side goes first.
  TiXmlBase::SetCondenseWhiteSpace(false);
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    const std::string spread = Run("BM_Receive_Messenger", kSpread, kSpreadPeers);
    const std::string longChat = Run("BM_Receive_Messenger", kLongChat, 1);
    reporter.PrintRatio("30,000 messages from 1,000 peers: messenger / (TinyXML + one commit of both rows)", spread,
                        Run("BM_Receive_TinyXmlAndOneCommit", kSpread, kSpreadPeers), 1.5);
    reporter.PrintRatio("5,000 messages from 1 peer: messenger / (TinyXML + one commit of both rows)", longChat,
                        Run("BM_Receive_TinyXmlAndOneCommit", kLongChat, 1), 1.5);
    reporter.PrintRatio("one chat, messenger's cost per message: at 5,000 / at 500", longChat,
                        Run("BM_Receive_Messenger", kShortChat, 1), 1.2,
                        "<=", static_cast<double>(kShortChat) / kLongChat);
    reporter.PrintRatio("5,000 live messages into a chat holding 200,000 / into a new chat",
                        "BM_ReceiveLive_IntoLongChat", "BM_ReceiveLive_IntoNewChat", 1.15);
    reporter.PrintFigure("  30,000 from 1,000 peers against TinyXML + a commit per row", spread,
                         Run("BM_Receive_TinyXmlAndTwoCommits", kSpread, kSpreadPeers));
  });
}
