// Receiving chat messages: 100,000 inbound stanzas parsed by the stanza codec and handed through the
// XMPP session into a recording messenger sink, against the codec's parse alone. Goal: the session
// adds at most 50 % to parsing.

#include <benchmark/benchmark.h>

#include "bench/run_times.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "fake_xmpp_client.h"
#include "messenger_store/kelu_message.h"
#include "qvx_xmpp/stanza_codec.h"
#include "tests/chat_transport/recording_mm_xmpp_sink.h"

namespace {

constexpr int kMessages = 100000;

Hux::CStringW Wide(const std::string& s) { return Hux::CStringW(std::u16string(s.begin(), s.end())); }

const std::vector<std::string>& Stanzas() {
  static const std::vector<std::string> stanzas = [] {
    std::vector<std::string> out;
    out.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
      qvx_xmpp::IMMessageParam r;
      r.type = qvx_xmpp::kMessageTypeChat;
      r.from = Wide("peer" + std::to_string(i % 50) + "@kelu.example");
      r.to = u"me@kelu.example";
      r.body = Wide("message number " + std::to_string(i) + " with a little text in it");
      r.messageId = Wide("m-" + std::to_string(i));
      r.serverTimeText = Wide(std::to_string(1700000000000LL + i));
      r.serverTimeValue = r.serverTimeText;
      r.senderName = u"Peer";
      std::string stanza;
      qvx_xmpp::StanzaCodec::Encode(r, &stanza);
      out.push_back(std::move(stanza));
    }
    return out;
  }();
  return stanzas;
}

// Stores nothing: each message is counted and freed as the messenger would after saving it.
class CountingSink : public chat_transport_test::RecordingMMXmppSink {
 public:
  ns_kelu_messager::CKeluMessage* FindOrCreateMessage(const Hux::CStringW& session, int32_t) override {
    calls.push_back("FindOrCreateMessage");
    return new ns_kelu_messager::CKeluMessage(session, nullptr, nullptr);
  }
  int32_t OnMessageReceived(ns_kelu_messager::CKeluMessage* m, const Hux::CStringW&, const Hux::CStringW&,
                            const Hux::CStringW&, int32_t) override {
    calls.push_back("OnMessageReceived");
    ++stored;
    delete m;
    return 0;
  }
  int stored = 0;
};

void BM_Parse_Codec(benchmark::State& state) {
  const auto& stanzas = Stanzas();
  for (auto _ : state) {
    int ok = 0;
    for (const std::string& s : stanzas) {
      qvx_xmpp::IMMessageParam r;
      ok += qvx_xmpp::StanzaCodec::Decode(s, &r) == qvx_xmpp::StanzaError::kNone;
    }
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Parse_ThroughSession(benchmark::State& state) {
  const auto& stanzas = Stanzas();
  hux_test::FakeXmppClientFactory factory;
  ns_kelu_messager::CKeluMMXmppWrapper session;
  CountingSink sink;
  session.SetSinks(&sink, nullptr);
  for (auto _ : state) {
    sink.calls.clear();
    sink.stored = 0;
    for (const std::string& s : stanzas) {
      qvx_xmpp::IMMessageParam r;
      if (qvx_xmpp::StanzaCodec::Decode(s, &r) == qvx_xmpp::StanzaError::kNone) session.OnIMMessage(r);
    }
    if (sink.stored != kMessages) state.SkipWithError("not every message reached the sink");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_Parse_Codec)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Parse_ThroughSession)->Unit(benchmark::kMillisecond)->Iterations(3);

class RatioReporter : public bench::RunTimes {
 public:
  void PrintRatio() const {
    auto a = times_.find("BM_Parse_ThroughSession/iterations:3"), b = times_.find("BM_Parse_Codec/iterations:3");
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("100,000 inbound messages: (parse + session) / parse = %.2f (goal <= 1.50)\n", a->second / b->second);
  }

};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return bench::RunAndPrintRatio(argc, argv, reporter);
}
