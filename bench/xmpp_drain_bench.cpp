// Draining the chat server connection: chat messages a local TLS chat server sends at once (after the login and
// the roster), read by the libstrophe client through its inbound bounds, handed through the XMPP session to the
// messenger and stored as rows of the account's database file (the message row and its session's row, one commit
// for each drain of the stream). The client runs on the main loop as in the host (its socket's watch brings each
// run; an empty socket is waited on, not polled in a spin), with a 1 ms tick in place of the host's 100 ms one,
// so the figure is the drain's own pace.
// The goal's baseline ("BaselineStrophe") is a stock chat client over the XMPP library the product must be built on
// (libstrophe, bench/strophe_chat_reader.h), as a library user writes it: one connection with TLS mandatory and
// checked against the same CA (the product's trust settings), SASL and the bind done by the library, a handler for
// <message> that keeps each message's sender, id and body, and libstrophe's own run (xmpp_run_once with a timeout,
// no spin). The product cannot read the stream more cheaply than the library it is bound to, so the goal asks what
// the product adds to that: its inbound bounds, the XMPP session, the messenger and its store. Like the real-road
// bench, which puts the host beside a stock client doing the same work, the baseline does the product's work:
// prepared SQLite statements write the same two rows (the message's and its session's) into the same schema
// (WAL, synchronous NORMAL, as the store), and it bounds nothing of what the server sends. Inside a drain's
// commit the store writes a session's row once, just before the commit, in the order of the sessions' last
// messages (a new chat's row too); every baseline writes the session rows the same way (bench/receive_baseline.h),
// not once per message. The store puts up to 32 of those rows in one statement; a baseline runs one statement per
// row, as a stock client does.
// Two more baselines are printed as figures with no goal: "BaselineTls" reads the same stream with no XMPP library
// (a blocking socket, STARTTLS against the same CA, each OpenSSL read fed to expat, bench/tls_chat_reader.h), the
// least any client could do; "Baseline" parses each stanza with TinyXML from memory, with no TLS and no socket.
// Each stores the rows as above. Every baseline commits where the drain's last run made its commits (the sizes of
// its drains, learnt by an untimed drain before a baseline's first run of a shape), so every side pays for as many
// commits over the same messages. Two shapes: 5,000 messages from 1,000 peers, and one long chat (500 and 5,000
// messages from one peer).
// CPU time counts every thread of the process but the stand-in server's. Sides alternate over seven repetitions
// (each repetition runs every side of a shape once, the order reversed in the next, so that no side always runs
// first or after the same neighbour), and before its first timed run each side runs once untimed, so that the
// first-run costs (code paged in, libraries' set-up, the allocator's first growth) fall on no timed run of any
// side (a shuffled order let one side's runs bunch together at one load, and left whichever side came first
// paying the process's cold start); medians, CPU beside wall time. Goals: at least 2,000 messages/s, at most 1.5x the
// libstrophe baseline's CPU, and in the long chat a cost per message at 5,000 within 1.2x that at 500. Set-up
// (certificates, login, schema) runs outside the timed region.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>
#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "bench/fresh_account_messenger.h"
#include "bench/receive_baseline.h"
#include "bench/run_times.h"
#include "bench/strophe_chat_reader.h"
#include "bench/tls_chat_reader.h"
#include "fake_xmpp_client.h"
#include "hux/message_loop.h"
#include "hux/string_convert.h"
#include "hux/timer.h"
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

constexpr int kSpread = 5000;
constexpr int kSpreadPeers = 1000;
constexpr int kLongChat = 5000;
constexpr int kShortChat = 500;
constexpr char16_t kMe[] = u"alice@localhost";

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "drain bench: %s failed\n", what);
  std::abort();
}

// As the server relays them: from the contact's full jid, with an id and a body.
const std::vector<std::string>& Stanzas(int messages, int peers) {
  static std::map<std::pair<int, int>, std::vector<std::string>> made;
  std::vector<std::string>& out = made[{messages, peers}];
  if (!out.empty()) return out;
  const std::string run = std::to_string(std::time(nullptr));
  for (int i = 0; i < messages; ++i) {
    qvx_xmpp::IMMessageParam r;
    r.type = qvx_xmpp::kMessageTypeChat;
    r.from = Wide("user" + std::to_string(i % peers) + "@localhost/pc");
    r.to = kMe;
    r.body = Wide("message body number " + std::to_string(i) + " with some ordinary chat text");
    r.messageId = Wide("drain-" + run + "-" + std::to_string(i));
    std::string stanza;
    Require(qvx_xmpp::StanzaCodec::Encode(r, &stanza) == qvx_xmpp::StanzaError::kNone, "encode");
    out.push_back(std::move(stanza));
  }
  return out;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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
  int32_t OnIMMessageTaken(qvx_xmpp::IMMessageParam& message) override {
    ++received;
    return next->OnIMMessageTaken(message);
  }
  // The messages of each drain that brought any: the drain's commits.
  void OnInboundBurstBegin() override {
    atBurstStart = received;
    next->OnInboundBurstBegin();
  }
  void OnInboundBurstEnd() override {
    next->OnInboundBurstEnd();
    if (received > atBurstStart) bursts.push_back(received - atBurstStart);
    if (received >= target) Hux::CMessageLoop::Main()->Quit(0);
  }
  qvx_xmpp::IQVXXmppIMMgrSink* next = nullptr;
  int target = 0;  // the loop ends once this many came
  int received = 0;
  int atBurstStart = 0;
  std::vector<int> bursts;
};

// The sizes of the drains in the last drain run of each shape.
std::map<std::pair<int, int>, std::vector<int>>& LastBursts() {
  static std::map<std::pair<int, int>, std::vector<int>> bursts;
  return bursts;
}

double DrainOnce(benchmark::State& state, bool timed);

// True the first time a side asks for a shape: that side then runs once untimed before its first timed run.
bool FirstRun(const std::string& side, std::pair<int, int> shape) {
  static std::set<std::pair<std::string, std::pair<int, int>>> seen;
  return seen.insert({side, shape}).second;
}

// Tells `perf record --control=fifo:CTL,ACK` (KCHAT_PERF_CONTROL=CTL,ACK) to count or stop counting.
void PerfControl(const char* command) {
  static const std::pair<std::string, std::string> fifos = [] {
    const char* value = std::getenv("KCHAT_PERF_CONTROL");
    const std::string text = value ? value : "";
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return std::pair<std::string, std::string>{};
    return std::pair{text.substr(0, comma), text.substr(comma + 1)};
  }();
  if (fifos.first.empty()) return;
  if (FILE* control = std::fopen(fifos.first.c_str(), "w")) {
    std::fputs(command, control);
    std::fclose(control);
  }
  if (FILE* ack = std::fopen(fifos.second.c_str(), "r")) {
    char answer[8];
    if (!std::fgets(answer, sizeof answer, ack)) answer[0] = 0;
    std::fclose(ack);
  }
}

// Runs a side's timed work; never inlined, so that a profiler can count that work alone
// (valgrind --tool=callgrind --toggle-collect='*TimedRegion*', or perf as above).
[[gnu::noinline]] void TimedRegion(const std::function<void()>& work) {
  PerfControl("enable\n");
  work();
  PerfControl("disable\n");
}

// Runs the client as the host's loop does until `done`: the client's watch of its socket brings a run when the
// server speaks, and a tick takes what a run left (a spent budget); an empty socket is waited on, never polled
// in a spin. The tick is 1 ms, not the host's 100 ms, so that the pace is the drain's own. Gives up after ten
// minutes, long enough for a run under an instruction counter (the caller then finds the messages missing).
template <typename Done>
void RunAsTheHostDoes(qvx_xmpp::IQVXXmppClient* client, Done done) {
  struct Tick : Hux::CTimerProc {
    void OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t) override {
      if (!check()) client->Process();
      if (check() || std::chrono::steady_clock::now() > deadline) Hux::CMessageLoop::Main()->Quit(0);
    }
    qvx_xmpp::IQVXXmppClient* client = nullptr;
    std::function<bool()> check;
    std::chrono::steady_clock::time_point deadline;
  } tick;
  tick.client = client;
  tick.check = done;
  tick.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  const uintptr_t id = loop->SetTimer(1, &tick);
  loop->Run();
  loop->KillTimer(id);
}

// The receive road's least work for the same stanzas from memory, committed in the batches the drain made.
void BM_Receive_Batched(benchmark::State& state) {
  const int messages = static_cast<int>(state.range(0));
  const auto& stanzas = Stanzas(messages, static_cast<int>(state.range(1)));
  const std::pair<int, int> shape{messages, static_cast<int>(state.range(1))};
  auto receive = [&](bool timed) {
    const std::vector<int> bursts = LastBursts()[shape];
    auto baseline = std::make_unique<bench::ReceiveBaseline>(kMe, bench::BaselineRows::kBatched);
    const int64_t now = Hux::Time::Now().ToInternalValue();
    auto work = [&] {
      size_t next = 0;
      for (int burst : bursts) {
        for (int i = 0; i < burst && next < stanzas.size(); ++i) baseline->Receive(stanzas[next++], now);
        baseline->EndBatch();
      }
      for (; next < stanzas.size(); ++next) baseline->Receive(stanzas[next], now);
      baseline->EndBatch();
    };
    if (!timed) return work();
    state.ResumeTiming();
    TimedRegion(work);
    state.PauseTiming();
  };
  for (auto _ : state) {
    state.PauseTiming();
    if (LastBursts()[shape].empty()) DrainOnce(state, false);
    if (FirstRun("Baseline", shape)) receive(false);
    receive(true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * messages);
}

// The same stanzas from the same local chat server, read by a client that logs in untimed (`Reader`, made by
// `connect` from the server's port and CA file) and stored as above, committed in the batches the drain made. The
// CPU counted is every thread's but the server's, as for the drain.
template <typename Reader, typename Connect>
void ReadBatched(benchmark::State& state, Connect connect) {
  const int messages = static_cast<int>(state.range(0));
  const std::pair<int, int> shape{messages, static_cast<int>(state.range(1))};
  const auto& stanzas = Stanzas(messages, shape.second);
  double cpuMs = 0;
  // One read from a fresh server into a fresh file; its CPU in milliseconds when timed.
  auto read = [&](bool timed) {
    const std::vector<int> bursts = LastBursts()[shape];
    double ms = 0;
    {
      auto baseline = std::make_unique<bench::ReceiveBaseline>(kMe, bench::BaselineRows::kBatched);
      hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
      server.SetBurst(stanzas);
      std::string why;
      Require(server.Start(&why), "start the local chat server");
      std::unique_ptr<Reader> reader = connect(server.port(), server.CaFile());
      const int64_t now = Hux::Time::Now().ToInternalValue();
      const double processBefore = ProcessCpuSeconds();
      const double serverBefore = server.ThreadCpuSeconds();
      auto work = [&] {
        reader->RequestRoster();
        size_t burst = 0;
        int inBurst = 0;
        reader->ReadMessages(messages, [&](const std::string& from, const std::string& id, const std::string& body) {
          baseline->Store(from, id, body, now);
          if (burst < bursts.size() && ++inBurst == bursts[burst]) {
            baseline->EndBatch();
            ++burst;
            inBurst = 0;
          }
        });
        baseline->EndBatch();
      };
      if (timed) {
        state.ResumeTiming();
        TimedRegion(work);
        state.PauseTiming();
      } else {
        work();
      }
      ms = 1000 * ((ProcessCpuSeconds() - processBefore) - (server.ThreadCpuSeconds() - serverBefore));
    }
    return ms;
  };
  for (auto _ : state) {
    state.PauseTiming();
    if (LastBursts()[shape].empty()) DrainOnce(state, false);
    if (FirstRun(typeid(Reader).name(), shape)) read(false);
    cpuMs += read(true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * messages);
  state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
}

// A plain OpenSSL socket feeding expat (bench/tls_chat_reader.h).
void BM_ReadTls_Batched(benchmark::State& state) {
  ReadBatched<bench::TlsChatReader>(state, [](int port, const std::string& ca) {
    return std::make_unique<bench::TlsChatReader>(port, ca, "alice", "alice-pass");
  });
}

// A stock libstrophe client (bench/strophe_chat_reader.h).
void BM_ReadStrophe_Batched(benchmark::State& state) {
  ReadBatched<bench::StropheChatReader>(state, [](int port, const std::string& ca) {
    return std::make_unique<bench::StropheChatReader>(port, ca, "alice@localhost/kchat", "alice-pass");
  });
}

// One drain of the shape's burst from a local chat server; the CPU in milliseconds of every thread but the
// server's while it drained (timed or not), its drains' sizes kept for the baseline. Called with the timer
// paused; leaves it paused.
double DrainOnce(benchmark::State& state, bool timed) {
  const int messages = static_cast<int>(state.range(0));
  auto store = std::make_unique<Store>(kMe);
  hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
  server.SetBurst(Stanzas(messages, static_cast<int>(state.range(1))));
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
  imSink.target = messages;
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
  const double processBefore = ProcessCpuSeconds();
  const double serverBefore = server.ThreadCpuSeconds();
  if (timed) state.ResumeTiming();
  // From the roster request (the server sends the burst on its answer) until the last message is handed on.
  auto drain = [&] { RunAsTheHostDoes(client.get(), [&] { return imSink.received >= messages || clientSink.ended; }); };
  if (timed) {
    TimedRegion(drain);
  } else {
    drain();
  }
  if (timed) state.PauseTiming();
  const double cpuMs = 1000 * ((ProcessCpuSeconds() - processBefore) - (server.ThreadCpuSeconds() - serverBefore));
  if (imSink.received != messages || store->StoredRows() != messages) {
    state.SkipWithError("not every message was stored");
  } else {
    LastBursts()[{messages, static_cast<int>(state.range(1))}] = imSink.bursts;
  }
  client->Disconnect(0);
  client.reset();
  store.reset();
  return cpuMs;
}

void BM_Drain_SocketToRows(benchmark::State& state) {
  const int messages = static_cast<int>(state.range(0));
  double cpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (FirstRun("Drain", {messages, static_cast<int>(state.range(1))})) DrainOnce(state, false);
    cpuMs += DrainOnce(state, true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * messages);
  state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
}

// KCHAT_DRAIN_REPETITIONS=1 times each side once (a run under an instruction counter).
int Repetitions() {
  const char* given = std::getenv("KCHAT_DRAIN_REPETITIONS");
  const int n = given ? std::atoi(given) : 0;
  return n > 0 ? n : 7;
}

// Each repetition is registered as a run of its own, in the order the runs go (random interleaving off): shape by
// shape, every side once per repetition, the sides' order reversed from one repetition to the next. A side's runs
// share one name, so the reporter takes their median.
void RegisterAlternating() {
  using Function = void (*)(benchmark::State&);
  const std::pair<const char*, Function> sides[] = {{"Drain", BM_Drain_SocketToRows},
                                                    {"BaselineStrophe", BM_ReadStrophe_Batched},
                                                    {"BaselineTls", BM_ReadTls_Batched},
                                                    {"Baseline", BM_Receive_Batched}};
  const std::pair<int, int> shapes[] = {{kSpread, kSpreadPeers}, {kLongChat, 1}, {kShortChat, 1}};
  constexpr int kSides = static_cast<int>(std::size(sides));
  for (const auto& [messages, peers] : shapes) {
    for (int repetition = 0, repetitions = Repetitions(); repetition < repetitions; ++repetition) {
      for (int i = 0; i < kSides; ++i) {
        const auto& [name, function] = sides[repetition % 2 ? kSides - 1 - i : i];
        benchmark::RegisterBenchmark(name, function)
            ->Args({messages, peers})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->MeasureProcessCPUTime();
      }
    }
  }
}

std::string Run(const char* name, int messages, int peers) {
  return std::string(name) + "/" + std::to_string(messages) + "/" + std::to_string(peers);
}

}  // namespace

int main(int argc, char** argv) {
  // The client watches its socket on the main loop, as in the host.
  Hux::CMessageLoop::Main()->BindToCurrentThread();
  RegisterAlternating();
  // The order is the registration's: no shuffle.
  static char inOrder[] = "--benchmark_enable_random_interleaving=false";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, inOrder);
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    struct Shape {
      const char* what;
      int messages, peers;
    };
    const Shape shapes[] = {{"5,000 messages from 1,000 peers", kSpread, kSpreadPeers},
                            {"5,000 messages from 1 peer", kLongChat, 1}};
    for (const Shape& shape : shapes) {
      const std::string drain = Run("Drain", shape.messages, shape.peers);
      const std::string baseline = Run("Baseline", shape.messages, shape.peers);
      const std::string tlsBaseline = Run("BaselineTls", shape.messages, shape.peers);
      const std::string stropheBaseline = Run("BaselineStrophe", shape.messages, shape.peers);
      double drainCpu, drainWall, baseCpu, baseWall, tlsCpu, tlsWall, stropheCpu, stropheWall;  // ms per run
      if (reporter.Median(drain, drainCpu, drainWall) && reporter.Median(baseline, baseCpu, baseWall) &&
          reporter.Median(tlsBaseline, tlsCpu, tlsWall) && reporter.Median(stropheBaseline, stropheCpu, stropheWall)) {
        std::printf(
            "%s, socket to stored rows: %.0f messages/s wall, %.0f on CPU; baselines %.0f/s wall by "
            "libstrophe, %.0f/s over plain TLS, %.0f/s from memory\n",
            shape.what, shape.messages * 1000.0 / drainWall, shape.messages * 1000.0 / drainCpu,
            shape.messages * 1000.0 / stropheWall, shape.messages * 1000.0 / tlsWall,
            shape.messages * 1000.0 / baseWall);
        // 2,000 messages/s is half a millisecond per message.
        std::printf("%s: time per message / 0.5 ms: %.2f CPU, %.2f wall (median of %zu; goal <= 1.00)\n", shape.what,
                    drainCpu / shape.messages / 0.5, drainWall / shape.messages / 0.5, reporter.Repetitions(drain));
      }
      reporter.PrintRatio(
          std::string(shape.what) + ": drain / (stock libstrophe client + both rows, the drain's commits)", drain,
          stropheBaseline, 1.5);
      reporter.PrintFigure(std::string(shape.what) + ": drain / (TLS stream + expat + both rows, the drain's commits)",
                           drain, tlsBaseline);
      reporter.PrintFigure(std::string(shape.what) + ": drain / (TinyXML from memory + both rows, the drain's commits)",
                           drain, baseline);
      const auto bursts = LastBursts().find({shape.messages, shape.peers});
      if (bursts != LastBursts().end())
        std::printf("%s: commits in the last drain run, shared by every side: %zu\n", shape.what,
                    bursts->second.size());
    }
    reporter.PrintRatio("one chat, drain's cost per message: at 5,000 / at 500", Run("Drain", kLongChat, 1),
                        Run("Drain", kShortChat, 1), 1.2, "<=", static_cast<double>(kShortChat) / kLongChat);
  });
}
