// What the host costs while nothing happens, signed in with no chat server (the stand-in chat server, as the
// demo and the stand-in tests run it): the host program signs in through its web-service stand-in (a 4-line
// --ws-script) and logs in to its stand-in chat server (an --xmpp-script with one contact and nothing more to
// send), then, once it is quiet (2 s with at most a millisecond of CPU, after at most a minute), the same host is
// watched in 10 s windows of two kinds, interleaved (which goes first turns): idle, and with an "await 2 10000"
// pending (a meeting state that never comes, so the wait runs its whole time). Read from /proc: the CPU of every
// thread (schedstat, in ns) and the wake-ups of every thread (voluntary context switches) over each window.
// Goals: idle, at most 0.3 % of a core and 5 wake-ups/s; while the await is pending, at most 1.5 times the idle
// CPU (the ratio of the two kinds' sums) and 5 wake-ups/s. Each kind runs three times.
// Not a Google Benchmark: it ignores its arguments. Judged by scripts/bench.sh.

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/host_child.h"

namespace {

namespace fs = std::filesystem;
using bench::HostRequire;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kWindowMs = 10000;
constexpr auto kStepLimit = std::chrono::seconds(120);

// Every thread's CPU (ns) and voluntary context switches, summed.
struct Sample {
  double cpuNs = 0;
  double wakeUps = 0;
  Clock::time_point at;
};

Sample Take(pid_t pid) {
  Sample s;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  HostRequire(dir != nullptr, "read the host's threads");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + e->d_name;
    std::ifstream schedstat(task + "/schedstat");
    double ns = 0;
    if (schedstat >> ns) s.cpuNs += ns;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.wakeUps += std::atof(line.c_str() + 24);
    }
  }
  closedir(dir);
  s.at = Clock::now();
  return s;
}

struct Totals {
  double cpuNs = 0, wakeUps = 0, seconds = 0;
  void Add(const Sample& from, const Sample& to) {
    cpuNs += to.cpuNs - from.cpuNs;
    wakeUps += to.wakeUps - from.wakeUps;
    seconds += std::chrono::duration<double>(to.at - from.at).count();
  }
  double CoreShare() const { return seconds > 0 ? cpuNs / 1e9 / seconds * 100 : 0; }
  double WakeUpsPerSecond() const { return seconds > 0 ? wakeUps / seconds : 0; }
};

void Type(int input, const std::string& line) {
  const std::string typed = line + "\n";
  HostRequire(write(input, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()), "type a command");
}

void WaitForLine(bench::HostLines& lines, const std::string& wanted) {
  std::string line;
  do {
    HostRequire(lines.Next(&line, kStepLimit), wanted.c_str());
  } while (line != wanted);
}

// Reads what the host prints for `ms`, so that it never blocks on a full pipe.
void Drain(bench::HostLines& lines, int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  std::string line;
  for (auto left = until - Clock::now(); left > Clock::duration::zero(); left = until - Clock::now()) {
    lines.Next(&line, std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
  }
}

}  // namespace

int main() {
  bench::ScratchFolder folder("host_idle_bench");
  bench::WriteTextFile(
      folder.path / "ws.json",
      "{\"rules\": [{\"on\": {\"iface\": 2, \"op\": 7}, \"answer\": 1, \"then\": [{\"sink\": \"OnLoginResult\", "
      "\"code\": 0,\n \"profile\": {\"2\": \"uid-1\", \"3\": \"ann@example.com\", \"17\": 100, \"30\": "
      "\"ann@chat.example\", \"31\": \"ann-pass\"}}]}]}\n");
  bench::WriteTextFile(folder.path / "chat.json",
                       "{\"roster\": [{\"jid\": \"bob@chat.example\", \"name\": \"Bob\", \"group\": "
                       "\"Team\"}]}\n");
  int input = -1, output = -1;
  const pid_t pid =
      bench::SpawnHost({bench::HostProgram(), "--data-dir", (folder.path / "data").string(), "--ws-script",
                        (folder.path / "ws.json").string(), "--xmpp-script", (folder.path / "chat.json").string()},
                       &input, &output);
  bench::HostLines lines(output);
  WaitForLine(lines, "ui 69 0");
  Type(input, "login ann@example.com any-password");
  Type(input, "await signed-in 60000");
  Type(input, "await chat 60000");
  WaitForLine(lines, "host: await chat -> reached");
  // Quiet: what the sign-in started is done.
  const auto settleBy = Clock::now() + std::chrono::seconds(60);
  for (Sample before = Take(pid); Clock::now() < settleBy;) {
    Drain(lines, 2000);
    const Sample after = Take(pid);
    if (after.cpuNs - before.cpuNs <= 1e6) break;
    before = after;
  }
  Totals idle, awaiting;
  for (int round = 0; round < 2 * kRounds; ++round) {
    if ((round + round / 2) % 2 == 0) {
      const Sample from = Take(pid);
      Drain(lines, kWindowMs);
      idle.Add(from, Take(pid));
    } else {
      const Sample from = Take(pid);
      Type(input, "await 2 " + std::to_string(kWindowMs));
      WaitForLine(lines, "host: await 2 -> timed out");
      awaiting.Add(from, Take(pid));
    }
  }
  close(input);  // the end of input quits
  bench::ReapHost(pid, output);
  const double ratio = idle.cpuNs > 0 ? (awaiting.cpuNs / awaiting.seconds) / (idle.cpuNs / idle.seconds) : 0;
  std::printf("host idle, signed in with no chat server: %.3f %% of a core (%.1f ms of CPU in %.0f s; goal <= 0.3)\n",
              idle.CoreShare(), idle.cpuNs / 1e6, idle.seconds);
  std::printf("host idle, signed in with no chat server: %.2f wake-ups/s (%.0f in %.0f s; goal <= 5)\n",
              idle.WakeUpsPerSecond(), idle.wakeUps, idle.seconds);
  std::printf(
      "host CPU while an await is pending / the same host idle: %.2f CPU (%.1f ms in %.0f s against %.1f ms in "
      "%.0f s; goal <= 1.50)\n",
      ratio, awaiting.cpuNs / 1e6, awaiting.seconds, idle.cpuNs / 1e6, idle.seconds);
  std::printf("host while an await is pending: %.2f wake-ups/s (%.0f in %.0f s; goal <= 5)\n",
              awaiting.WakeUpsPerSecond(), awaiting.wakeUps, awaiting.seconds);
  return 0;
}
