// The host's start, to UI event 69 (the module's managers started), against `kchat-host --version` (the
// program and its platform library loaded, bound and initialised, and nothing else): the CPU of the whole
// process in both, from its start. The start runs on a data folder an untimed first start made, as a user's
// does; its CPU is the host's own reading at that event (--cpu-marks: every thread's, since the process
// began), the version's the rusage of the ended process. The start is timed twice: bare, and with the 4-line
// web-service script the demo, the tests and the real-road script start the host with (--ws-script: the
// module then finds a web service and hands it the data-protector password). All are started the same way
// (posix_spawn from this program, standard output read through a pipe). A process's CPU swings by a tenth from
// one run to the next, and the machine's speed drifts, so the three run together, one right after the other
// (which goes first turns), 100 times in five repetitions; each ratio is of the two sides' medians over every
// run. Goal: each start costs at most 1.3 times the version's CPU.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/host_child.h"
#include "bench/run_times.h"

namespace {

namespace fs = std::filesystem;

using bench::HostProgram;
using bench::HostRequire;
using bench::ReapHost;
using bench::SpawnHost;

// One start to UI event 69 on `folder` (with the web-service script when one is named): the host's CPU reading
// then, in ms.
double StartOnce(const fs::path& folder, const fs::path& wsScript = {}) {
  int input = -1, output = -1;
  std::vector<std::string> args = {HostProgram(), "--cpu-marks", "--data-dir", (folder / "data").string()};
  if (!wsScript.empty()) args.insert(args.end(), {"--ws-script", wsScript.string()});
  const pid_t pid = SpawnHost(args, &input, &output);
  std::string seen;
  double started = -1;
  char buffer[4096];
  const std::string mark = "host: cpu started ";
  while (started < 0) {
    const ssize_t n = read(output, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    const size_t at = seen.find(mark);
    if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
      started = std::strtod(seen.c_str() + at + mark.size(), nullptr);
  }
  HostRequire(started > 0, "UI event 69 with its CPU mark");
  close(input);  // the end of input quits
  ReapHost(pid, output);
  return started;
}

// The web-service script of docs/host.md and scripts/two-hosts.sh: one sign-in rule.
const fs::path& WsScript(const fs::path& folder) {
  static const fs::path script = [&] {
    const fs::path file = folder / "ws.json";
    bench::WriteTextFile(file,
                         "{\"rules\": [{\"on\": {\"iface\": 2, \"op\": 7}, \"answer\": 1, \"then\": [{\"sink\": "
                         "\"OnLoginResult\", \"code\": 0,\n"
                         " \"profile\": {\"2\": \"uid-1\", \"3\": \"ann@example.com\", \"17\": 100, \"30\": "
                         "\"ann@localhost\", \"31\": \"ann-pass\"}}]}]}\n");
    return file;
  }();
  return script;
}

bench::ScratchFolder& DataFolder() {
  static bench::ScratchFolder folder("startup_bench");
  // The first starts make the folder's stores; every side then finds the code warm in the page cache.
  static const bool made = (StartOnce(folder.path), StartOnce(folder.path, WsScript(folder.path)), true);
  (void)made;
  return folder;
}

double VersionOnce() {
  int output = -1;
  const pid_t pid = SpawnHost({HostProgram(), "--version"}, nullptr, &output);
  return ReapHost(pid, output);
}

struct Runs {
  std::vector<double> start, scripted, version;
};
Runs& Measured() {
  static Runs runs;
  return runs;
}

void BM_StartAgainstVersion(benchmark::State& state) {
  const fs::path folder = DataFolder().path;
  const fs::path& script = WsScript(folder);
  double start = 0, scripted = 0, version = 0;
  size_t first = Measured().start.size() % 3;
  for (auto _ : state) {
    double runs[3] = {0, 0, 0};
    for (size_t k = 0; k < 3; ++k) {
      switch ((first + k) % 3) {
        case 0:
          runs[0] = StartOnce(folder);
          break;
        case 1:
          runs[1] = StartOnce(folder, script);
          break;
        default:
          runs[2] = VersionOnce();
      }
    }
    first = (first + 1) % 3;
    Measured().start.push_back(runs[0]);
    Measured().scripted.push_back(runs[1]);
    Measured().version.push_back(runs[2]);
    start += runs[0];
    scripted += runs[1];
    version += runs[2];
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["start_cpu_ms"] = start / n;
  state.counters["ws_script_start_cpu_ms"] = scripted / n;
  state.counters["version_cpu_ms"] = version / n;
}

BENCHMARK(BM_StartAgainstVersion)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    const Runs& runs = Measured();
    if (runs.start.empty()) {
      std::printf("start-up to UI event 69 / kchat-host --version (CPU of the process): not measured\n");
      std::printf(
          "start-up to UI event 69 with --ws-script / kchat-host --version (CPU of the process): not measured\n");
      return;
    }
    const double version = bench::MedianOf(runs.version);
    std::printf("kchat-host --version: %.1f ms of CPU (median of %zu)\n", version, runs.version.size());
    const auto print = [&](const char* what, const std::vector<double>& side) {
      const double start = bench::MedianOf(side);
      std::vector<double> ratios;
      for (size_t i = 0; i < side.size(); ++i) ratios.push_back(side[i] / runs.version[i]);
      std::sort(ratios.begin(), ratios.end());
      std::printf("start-up to UI event 69%s: %.1f ms of CPU (median of %zu)\n", what, start, side.size());
      std::printf("one run's start%s / the version beside it: %.2f to %.2f, the middle half (a figure)\n", what,
                  ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4]);
      std::printf(
          "start-up to UI event 69%s / kchat-host --version (CPU of the process): %.2f CPU (median of %zu "
          "runs; goal <= 1.30)\n",
          what, start / version, side.size());
    };
    print("", runs.start);
    print(" with --ws-script", runs.scripted);
  });
}
