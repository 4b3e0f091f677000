// Live receive: the CPU the host program spends per message of a conversation that arrives as it is written,
// against a stock client's. A local TLS chat server (platform/testing/hostile_chat_server.h, certificates made for
// the run) logs the client in as alice@localhost, answers its iqs and, once it asked for the roster, sends
// messages from bob one at a time, each only after the client's delivery receipt for the one before, so that every
// message is read, stored and acknowledged on its own, as a live one is. Each message carries the receipt request
// and the server archive's stanza-id, as prosody sends them.
// The host side is kchat-host (Release), signed in through its web-service stand-in and logged in to that
// server over TLS with the product's trust settings (--chat-server, --chat-ca): it stores each message (the
// message's row and its chat's row in one commit), tells its user interface, which it prints, and then sends
// the receipt. The baseline is the stock client the issue measured, slixmpp (Debian's python3-slixmpp) over the
// same server and TLS: for each message its handler parses nothing more than the library did, stores the
// message (its id as the key, its sender, its body and the time) in SQLite (WAL, synchronous=NORMAL, as the
// host's store) with one commit for that message, and only then sends the receipt.
// Each side runs as a process of its own, on a fresh data folder; its CPU is the process's, every thread, read
// from /proc (schedstat, in nanoseconds) once 200 messages were acknowledged (the sign-in and the library's
// start done) and again after 1,000 more; the ratio is of the medians of that CPU per message, sides interleaved
// at random over five repetitions. The wall time beside it is that of the 1,000 messages. Goal: the host at most
// 1.5 times the stock client. (Receiving into a chat that grew long is messenger_receive_bench's.)

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/host_child.h"
#include "bench/long_chat.h"
#include "bench/run_times.h"
#include "platform/testing/hostile_chat_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 200;
constexpr int kTimed = 1000;
constexpr auto kLimit = std::chrono::seconds(300);

// The stock client: logs in, asks for the roster, stores each chat message with one commit and acknowledges it.
constexpr char kStockClient[] = R"py(
import asyncio, sqlite3, ssl, sys, time
import slixmpp

port, ca_file, db_path, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


class Stock(slixmpp.ClientXMPP):
    def __init__(self):
        super().__init__("alice@localhost/stock", "alice-pass")
        self.ssl_context = ssl.create_default_context(cafile=ca_file)
        self.register_plugin("xep_0184", {"auto_ack": False, "auto_request": False})
        self.db = sqlite3.connect(db_path, isolation_level=None)
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA synchronous=NORMAL")
        self.db.execute("CREATE TABLE IF NOT EXISTS message(id TEXT PRIMARY KEY, peer TEXT, body TEXT, at REAL)")
        self.received = 0
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)

    async def on_start(self, _):
        self.send_presence()
        await self.get_roster()

    def on_message(self, message):
        if message["type"] not in ("chat", "normal") or not message["body"]:
            return
        self.db.execute("INSERT OR IGNORE INTO message VALUES(?, ?, ?, ?)",
                        (message["id"], message["from"].bare, message["body"], time.time()))
        if message["request_receipt"] and message["id"]:
            ack = self.make_message(mto=message["from"])
            ack["receipt"] = message["id"]
            ack.send()
        self.received += 1
        if self.received == count:
            self.disconnect()


client = Stock()
client.connect(address=("127.0.0.1", int(port)))
client.loop.run_until_complete(asyncio.wait_for(client.disconnected, 600))
)py";

struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "host_live_receive_bench_XXXXXX").string();
    bench::HostRequire(::mkdtemp(tmpl.data()) != nullptr, "a bench folder");
    path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// As the server relays a live message: bob's, with a fresh id, the receipt request and the archive's stanza-id.
std::vector<std::string> LiveStanzas(uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> out;
  for (int i = 0; i < kWarmUp + kTimed; ++i) {
    out.push_back("<message from='bob@localhost/pc' to='alice@localhost/kchat' type='chat' id='" +
                  bench::RandomGuid(random) + "'><body>live message number " + std::to_string(i) +
                  " with some ordinary chat text</body><request xmlns='urn:xmpp:receipts'/>"
                  "<stanza-id xmlns='urn:xmpp:sid:0' id='" +
                  bench::RandomGuid(random, false) + "' by='alice@localhost'/></message>");
  }
  return out;
}

// The CPU every thread of the process has used, in ms; -1 once it is gone.
double ProcessCpuMs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  double ns = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double onCpu = 0;
    if (stat >> onCpu) ns += onCpu;
  }
  closedir(dir);
  return ns / 1e6;
}

// Keeps a child's output read (a full pipe would stop it), its last lines kept for a failure's report.
class OutputDrain {
 public:
  explicit OutputDrain(int fd)
      : thread_([this, fd] {
          bench::HostLines lines(fd);
          std::string line;
          while (lines.Next(&line, std::chrono::hours(1))) {
            tail_[next_++ % tail_.size()] = line;
          }
          close(fd);
        }) {}
  ~OutputDrain() { thread_.join(); }
  void PrintTail() const {
    for (size_t i = 0; i < tail_.size(); ++i) {
      const std::string& line = tail_[(next_ + i) % tail_.size()];
      if (!line.empty()) std::fprintf(stderr, "  | %s\n", line.c_str());
    }
  }

 private:
  std::vector<std::string> tail_ = std::vector<std::string>(20);
  size_t next_ = 0;
  std::thread thread_;
};

// A child process, reaped once.
struct Child {
  pid_t pid = -1;
  bool ended = false;
  int status = 0;
  // Whether it still runs; reaps it when it ended.
  bool Running() {
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return !ended;
  }
  // Whether it ended with status 0 within a minute; killed when it did not.
  bool EndedCleanly() {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Running() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Running()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ended = true;
      return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

// Waits until the server took `receipts` receipts; false when it did not within the limit or the child ended.
bool AwaitReceipts(const hux_test::HostileChatServer& server, int receipts, Child& child) {
  const auto until = Clock::now() + kLimit;
  while (server.liveReceipts() < receipts) {
    if (Clock::now() > until || !child.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One side's run: `spawn` starts the client on the server's port and CA, in `folder`, and answers its pid, its
// input (or -1) and its output. Times the CPU of the timed messages.
template <typename Spawn>
void RunSide(benchmark::State& state, const char* side, Spawn spawn) {
  static uint64_t seed = 1;
  double cpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    hux_test::HostileChatServer server(hux_test::HostileChatServer::Attack::kNone);
    server.SetLive(LiveStanzas(++seed));
    std::string why;
    bench::HostRequire(server.Start(&why), "start the local chat server");
    int input = -1, output = -1;
    Child child;
    child.pid = spawn(server.port(), server.CaFile(), folder.path, &input, &output);
    bool ok;
    {
      OutputDrain drain(output);
      ok = AwaitReceipts(server, kWarmUp, child);
      const double before = ProcessCpuMs(child.pid);
      state.ResumeTiming();
      ok = ok && AwaitReceipts(server, kWarmUp + kTimed, child);
      state.PauseTiming();
      const double after = ProcessCpuMs(child.pid);
      ok = ok && before >= 0 && after >= before;
      cpuMs += after - before;
      if (input >= 0) {
        const char quit[] = "quit\n";
        if (write(input, quit, sizeof quit - 1) < 0) ok = false;
        close(input);
      }
      if (!ok) kill(child.pid, SIGKILL);
      if (!child.EndedCleanly()) ok = false;
      if (!ok) {
        std::fprintf(stderr, "live receive, %s: the run ended after %d receipts; its last lines:\n", side,
                     server.liveReceipts());
        drain.PrintTail();
      }
    }
    if (!ok) {
      state.SkipWithError("the live messages were not all acknowledged");
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTimed);
  state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
}

// The host signed in as alice@localhost on a new data folder under the run's.
void BM_LiveReceive_Host(benchmark::State& state) {
  RunSide(state, "host", [](int port, const std::string& ca, const fs::path& folder, int* input, int* output) {
    const fs::path script = folder / "signin.json";
    std::ofstream(script) << R"({"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"sink": )"
                             R"("OnLoginResult", "code": 0, "profile": {"2": "uid-alice", "3": "alice@example.com", )"
                             R"("17": 100, "30": "alice@localhost", "31": "alice-pass"}}]}]})";
    const pid_t pid =
        bench::SpawnHost({bench::HostProgram(), "--data-dir", (folder / "data").string(), "--ws-script",
                          script.string(), "--chat-server", "127.0.0.1:" + std::to_string(port), "--chat-ca", ca},
                         input, output);
    const char login[] = "login alice@example.com any\n";
    bench::HostRequire(write(*input, login, sizeof login - 1) == sizeof login - 1, "ask for the sign-in");
    return pid;
  });
}

void BM_LiveReceive_Stock(benchmark::State& state) {
  RunSide(state, "stock client", [](int port, const std::string& ca, const fs::path& folder, int* input, int* output) {
    *input = -1;
    return bench::SpawnHost({"/usr/bin/python3", "-c", kStockClient, std::to_string(port), ca,
                             (folder / "stock.db").string(), std::to_string(kWarmUp + kTimed)},
                            nullptr, output);
  });
}

BENCHMARK(BM_LiveReceive_Host)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);
BENCHMARK(BM_LiveReceive_Stock)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    double hostCpu, hostWall, stockCpu, stockWall;
    if (reporter.Median("BM_LiveReceive_Host", hostCpu, hostWall) &&
        reporter.Median("BM_LiveReceive_Stock", stockCpu, stockWall)) {
      std::printf("live receive, CPU per message: host %.3f ms, stock client (slixmpp, SQLite) %.3f ms\n",
                  hostCpu / kTimed, stockCpu / kTimed);
    }
    reporter.PrintRatio("live receive, 1,000 messages one at a time: host / stock client storing each in SQLite",
                        "BM_LiveReceive_Host", "BM_LiveReceive_Stock", 1.5);
  });
}
