// Draining the chat server connection: 5,000 chat messages from 1,000 peers a local TLS chat server sends at once
// (after the login and the roster), read by the libstrophe client through its inbound bounds, handed through the XMPP
// session to the messenger and stored as rows of the account's database file (the message row and its session's row,
// each committed); against the receive road's baseline (as in messenger_receive_bench: TinyXML parses each stanza from
// memory and prepared SQLite statements commit the same two rows into the same schema). The client is pumped as fast as
// the loop allows, so the figure is the drain's own pace; the host's 100 ms tick adds its sleeps on top. Sides
// interleaved at random over five repetitions; medians, CPU time (the draining thread's) beside wall time. Goals: at
// least 2,000 messages/s and at least 0.5x the baseline's throughput. Set-up (certificates, login, schema) runs outside
// the timed region.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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
#include "platform/testing/hostile_chat_server.h"
#include "qvx_xmpp/sink_defaults.h"
#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_client_factory.h"
#include "scoped_data_dir.h"
#include "tests/messenger_store/model_fakes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 5000;
constexpr char16_t kMe[] = u"alice@localhost";

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "drain bench: %s failed\n", what);
  std::abort();
}

// As the server relays them: from the contact's full jid, with an id and a body.
const std::vector<std::string>& Stanzas() {
  static const std::vector<std::string> stanzas = [] {
    std::vector<std::string> out;
    const std::string run = std::to_string(std::time(nullptr));
    for (int i = 0; i < kMessages; ++i) {
      qvx_xmpp::IMMessageParam r;
      r.type = qvx_xmpp::kMessageTypeChat;
      r.from = Wide("user" + std::to_string(i % 1000) + "@localhost/pc");
      r.to = kMe;
      r.body = Wide("message body number " + std::to_string(i) + " with some ordinary chat text");
      r.messageId = Wide("drain-" + run + "-" + std::to_string(i));
      std::string stanza;
      Require(qvx_xmpp::StanzaCodec::Encode(r, &stanza) == qvx_xmpp::StanzaError::kNone, "encode");
      out.push_back(std::move(stanza));
    }
    return out;
  }();
  return stanzas;
}

using Store = bench::FreshAccountMessenger;

// The client's sinks: login state, and each message counted on its way to the messenger's session.
struct ClientSink : qvx_xmpp::DefaultQVXXmppClientSink {
  int32_t OnLoggedIn(int32_t, const Hux::Time&, uint32_t, const Hux::CStringA&) override {
    loggedIn = true;
    return 0;
  }
  int32_t OnDisconnected(int32_t, uint32_t) override {
    ended = true;
    return 0;
  }
  bool loggedIn = false;
  bool ended = false;
};
struct CountingIMSink : qvx_xmpp::DefaultQVXXmppIMMgrSink {
  int32_t OnIMMessage(const qvx_xmpp::IMMessageParam& message) override {
    ++received;
    return next->OnIMMessage(message);
  }
  qvx_xmpp::IQVXXmppIMMgrSink* next = nullptr;
  int received = 0;
};

// The receive road's least work for the same stanzas from memory: the messenger commits the message row and then
// its session's row, so the judged baseline commits both; the one-commit form is printed beside it.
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
void BM_Receive_TwoCommits(benchmark::State& state) { ReceiveRaw(state, true); }
void BM_Receive_OneCommit(benchmark::State& state) { ReceiveRaw(state, false); }

void BM_Drain_SocketToRows(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>(kMe);
    hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
    server.SetBurst(Stanzas());
    std::string why;
    Require(server.Start(&why), "start the local chat server");
    qvx_xmpp::StropheClientSettings settings;
    settings.serverHost = "127.0.0.1";
    settings.serverPort = server.port();
    settings.trustFile = server.CaFile();
    qvx_xmpp::StropheClientFactory factory(settings);
    std::unique_ptr<qvx_xmpp::IQVXXmppClient> client(factory.CreateClient());
    ClientSink clientSink;
    CountingIMSink imSink;
    imSink.next = store->messenger->GetXmppWrapper();
    client->SetClientSink(&clientSink);
    client->SetIMMgrSink(&imSink);
    qvx_xmpp::LoginParam login;
    login.user = kMe;
    login.password = u"alice-pass";
    login.resource = u"kchat";
    Require(client->Login(login, nullptr) == 0, "login");
    while (!clientSink.loggedIn && !clientSink.ended) client->Process();
    Require(clientSink.loggedIn, "log in to the local chat server");
    Hux::CStringW rosterId;
    client->RequestRoster(&rosterId);
    state.ResumeTiming();
    // From the roster request (the server sends the burst on its answer) until the last message is handed on.
    while (imSink.received < kMessages && !clientSink.ended) client->Process();
    state.PauseTiming();
    if (imSink.received != kMessages || store->StoredRows() != kMessages) {
      state.SkipWithError("not every message was stored");
    }
    client->Disconnect(0);
    client.reset();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_Receive_TwoCommits)
    ->Name("Baseline")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply(bench::Repeated);
BENCHMARK(BM_Receive_OneCommit)
    ->Name("BaselineOneCommit")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Apply(bench::Repeated);
BENCHMARK(BM_Drain_SocketToRows)->Name("Drain")->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    double drainCpu, drainWall, baseCpu, baseWall;  // milliseconds per run
    if (reporter.Median("Drain", drainCpu, drainWall) && reporter.Median("Baseline", baseCpu, baseWall)) {
      std::printf(
          "%d messages, socket to stored rows: %.0f messages/s wall, %.0f on CPU; baseline %.0f/s wall "
          "(goal >= 2000 messages/s wall)\n",
          kMessages, kMessages * 1000.0 / drainWall, kMessages * 1000.0 / drainCpu, kMessages * 1000.0 / baseWall);
    }
    reporter.PrintRatio("drain / receive-road baseline (TinyXML + the same two commits), time", "Drain", "Baseline",
                        2.0);
    reporter.PrintRatio("  the same against TinyXML + one commit per message", "Drain", "BaselineOneCommit", 2.0);
  });
}
