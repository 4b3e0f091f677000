// The whole receive road: 30,000 inbound chat stanzas from 1,000 peers, each decoded by the stanza codec,
// handed through the XMPP session to the messenger (duplicate check, sender, store, UI notice) and stored as
// a row of the account's database file; against the least that road must do: TinyXML parses the same
// stanza and prepared SQLite statements store the same rows into a file with the same schema. The messenger
// commits twice per message (the message row, then its session's row), so the fair baseline does the same
// two commits; the one-commit baseline is measured apart, so the cost of the second commit shows on its
// own. Each message is stored on its own (it arrives on its own). Both sides run interleaved over five
// repetitions; ratios of median CPU times. Goal: at most 1.5 times the two-commit baseline. Set-up runs
// outside the timed region.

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

constexpr int kMessages = 30000;
constexpr int kSessions = 1000;
constexpr char16_t kMe[] = u"me@chat.example.com";

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

// As the server sends them: a body, an id, the sender; the receiving client adds the rest.
const std::vector<std::string>& Stanzas() {
  static const std::vector<std::string> stanzas = [] {
    std::vector<std::string> out;
    out.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
      qvx_xmpp::IMMessageParam r;
      r.type = qvx_xmpp::kMessageTypeChat;
      r.from = Wide("user" + std::to_string(i % kSessions) + "@chat.example.com");
      r.to = kMe;
      r.body = Wide("message body number " + std::to_string(i) + " with some ordinary chat text");
      r.messageId = Wide("5C1D2E3F-0000-4000-8000-" + std::to_string(100000000000LL + i));
      std::string stanza;
      if (qvx_xmpp::StanzaCodec::Encode(r, &stanza) != qvx_xmpp::StanzaError::kNone) std::abort();
      out.push_back(std::move(stanza));
    }
    return out;
  }();
  return stanzas;
}

using Road = bench::FreshAccountMessenger;

void ReceiveRaw(benchmark::State& state, bool sessionRow) {
  const auto& stanzas = Stanzas();
  for (auto _ : state) {
    state.PauseTiming();
    auto baseline = std::make_unique<bench::ReceiveBaseline>(kMe, sessionRow);
    const int64_t now = Hux::Time::Now().ToInternalValue();
    state.ResumeTiming();
    for (const std::string& s : stanzas) baseline->Receive(s, now);
    state.PauseTiming();
    baseline.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Receive_TinyXmlAndTwoCommits(benchmark::State& state) { ReceiveRaw(state, true); }
void BM_Receive_TinyXmlAndOneCommit(benchmark::State& state) { ReceiveRaw(state, false); }

void BM_Receive_Messenger(benchmark::State& state) {
  const auto& stanzas = Stanzas();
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
    if (road->StoredRows() != kMessages) state.SkipWithError("not every message was stored");
    road.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_Receive_TinyXmlAndTwoCommits)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_Receive_TinyXmlAndOneCommit)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_Receive_Messenger)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  // The codec parses with white space kept, a process-wide TinyXML setting: set before either side runs,
  // so the baseline parses the same way whichever side goes first.
  TiXmlBase::SetCondenseWhiteSpace(false);
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("30,000 messages from 1,000 peers: messenger / (TinyXML + the same two commits)",
                        "BM_Receive_Messenger", "BM_Receive_TinyXmlAndTwoCommits", 1.5);
    reporter.PrintRatio("  the same against TinyXML + one commit per message", "BM_Receive_Messenger",
                        "BM_Receive_TinyXmlAndOneCommit", 1.5);
    reporter.PrintRatio("  the second commit alone: two commits / one", "BM_Receive_TinyXmlAndTwoCommits",
                        "BM_Receive_TinyXmlAndOneCommit", 2.0);
  });
}
