// History ingestion: a 10,000-stanza history reply from 100 sessions, as the web service hands it over (one
// JSON array of sessions, each with its stanzas), read by the bounded JSON reader, each stanza parsed and
// handed back through the XMPP wrapper as history, and stored as a row of the account's database file;
// against the least that work must do: TinyXML parses each stanza and a prepared SQLite statement stores the
// same row into a file with the same schema, committed on its own as the store commits a history message.
// Both sides run interleaved over five repetitions; ratios of median CPU times (wall beside). Goal: at most
// twice the baseline. Set-up runs outside the timed region.

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/fresh_account_messenger.h"
#include "bench/receive_baseline.h"
#include "bench/run_times.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/messenger_data.h"

namespace {

constexpr int kMessages = 10000;
constexpr int kSessions = 100;
constexpr char16_t kMe[] = u"me@chat.example.com";

std::string Peer(int i) { return "user" + std::to_string(i % kSessions) + "@chat.example.com"; }

// As the archive holds them: sender with its resource, an id, a body and the server's time.
const std::vector<std::string>& Stanzas() {
  static const std::vector<std::string> stanzas = [] {
    std::vector<std::string> out;
    out.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
      out.push_back("<message type='chat' id='5C1D2E3F-0000-4000-8000-" + std::to_string(100000000000LL + i) +
                    "' from='" + Peer(i) + "/desk' to='me@chat.example.com'><body>history message number " +
                    std::to_string(i) + " with some ordinary chat text</body><klext t='" +
                    std::to_string(1700000000000LL + i) + "'/></message>");
    }
    return out;
  }();
  return stanzas;
}

// The reply text: one entry per session, its stanzas in order.
const Hux::CStringA& Reply() {
  static const Hux::CStringA reply = [] {
    std::vector<std::string> bySession(kSessions);
    const auto& stanzas = Stanzas();
    for (int i = 0; i < kMessages; ++i) {
      std::string& list = bySession[static_cast<size_t>(i % kSessions)];
      list += list.empty() ? "\"" : ",\"";
      list += stanzas[static_cast<size_t>(i)];
      list += "\"";
    }
    std::string json = "[";
    for (int s = 0; s < kSessions; ++s) {
      if (s) json += ",";
      json += "{\"session\":\"" + Peer(s) + "\",\"messages\":[" + bySession[static_cast<size_t>(s)] + "]}";
    }
    json += "]";
    return Hux::CStringA(json);
  }();
  return reply;
}

void BM_History_TinyXmlAndOneCommit(benchmark::State& state) {
  const auto& stanzas = Stanzas();
  for (auto _ : state) {
    state.PauseTiming();
    auto baseline = std::make_unique<bench::ReceiveBaseline>(kMe, false);
    const int64_t now = Hux::Time::Now().ToInternalValue();
    state.ResumeTiming();
    for (const std::string& s : stanzas) baseline->Receive(s, now);
    state.PauseTiming();
    baseline.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_History_Messenger(benchmark::State& state) {
  const Hux::CStringA& reply = Reply();
  for (auto _ : state) {
    state.PauseTiming();
    auto road = std::make_unique<bench::FreshAccountMessenger>(kMe);
    // The contacts are known, as they are when a user pages back through a conversation.
    for (int s = 0; s < kSessions; ++s) {
      road->messenger->GetMessengerData()->AddOrUpdateBuddy(Hux::FromUtf8(Peer(s)), Hux::CStringW(), Hux::CStringW(),
                                                            u"Peer", Hux::CStringW(), 0, 0, Hux::CStringW(),
                                                            Hux::CStringW(), 0, 0);
    }
    state.ResumeTiming();
    road->messenger->OnQueryMessagesReply(u"r1", ns_kelu_messager::CKeluMessenger::kHistoryQuerySuccess, &reply);
    state.PauseTiming();
    if (road->StoredRows() != kMessages) state.SkipWithError("not every history message was stored");
    road.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_History_TinyXmlAndOneCommit)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_History_Messenger)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  // The stanza codec parses with white space kept, a process-wide TinyXML setting: set before either side.
  TiXmlBase::SetCondenseWhiteSpace(false);
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("10,000 history stanzas from 100 sessions: messenger / (TinyXML + one commit per row)",
                        "BM_History_Messenger", "BM_History_TinyXmlAndOneCommit", 2.0);
  });
}
