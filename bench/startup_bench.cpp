// The host's start, to UI event 69 (the module's managers started), against `kchat-host --version` (the
// program and its platform library loaded, bound and initialised, and nothing else): the CPU of the whole
// process in both, from its start. The start runs on a data folder an untimed first start made, as a user's
// does; its CPU is the host's own reading at that event (--cpu-marks: every thread's, since the process
// began), the version's the rusage of the ended process. Both are started the same way (posix_spawn from
// this program, standard output read through a pipe). A process's CPU swings by a tenth from one run to the
// next, and the machine's speed drifts, so the two run in pairs, one right after the other (which goes first
// alternates), 100 pairs in five repetitions; the ratio is of the two sides' medians over every pair. Goal:
// the start costs at most 1.3 times the version's CPU.

#include <benchmark/benchmark.h>
#include <stdlib.h>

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

struct Folder {
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "startup_bench_XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// One start to UI event 69 on `folder`: the host's CPU reading then, in ms.
double StartOnce(const fs::path& folder) {
  int input = -1, output = -1;
  const pid_t pid = SpawnHost({HostProgram(), "--cpu-marks", "--data-dir", folder.string()}, &input, &output);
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

Folder& DataFolder() {
  static Folder folder;
  // The first start makes the folder's stores; both sides then find the code warm in the page cache.
  static const bool made = (StartOnce(folder.path), true);
  (void)made;
  return folder;
}

double VersionOnce() {
  int output = -1;
  const pid_t pid = SpawnHost({HostProgram(), "--version"}, nullptr, &output);
  return ReapHost(pid, output);
}

struct Pairs {
  std::vector<double> start, version;
};
Pairs& Measured() {
  static Pairs pairs;
  return pairs;
}

void BM_StartAgainstVersion(benchmark::State& state) {
  const fs::path folder = DataFolder().path;
  double start = 0, version = 0;
  bool startFirst = Measured().start.size() % 2 == 0;
  for (auto _ : state) {
    double s = 0, v = 0;
    if (startFirst) {
      s = StartOnce(folder);
      v = VersionOnce();
    } else {
      v = VersionOnce();
      s = StartOnce(folder);
    }
    startFirst = !startFirst;
    Measured().start.push_back(s);
    Measured().version.push_back(v);
    start += s;
    version += v;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["start_cpu_ms"] = start / n;
  state.counters["version_cpu_ms"] = version / n;
}

BENCHMARK(BM_StartAgainstVersion)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    const Pairs& pairs = Measured();
    if (pairs.start.empty()) {
      std::printf("start-up to UI event 69 / kchat-host --version (CPU of the process): not measured\n");
      return;
    }
    const double start = bench::MedianOf(pairs.start), version = bench::MedianOf(pairs.version);
    std::vector<double> ratios;
    for (size_t i = 0; i < pairs.start.size(); ++i) ratios.push_back(pairs.start[i] / pairs.version[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("start-up to UI event 69: %.1f ms of CPU (median of %zu)\n", start, pairs.start.size());
    std::printf("kchat-host --version: %.1f ms of CPU (median of %zu)\n", version, pairs.version.size());
    std::printf("one pair's start / version: %.2f to %.2f, the middle half (a figure)\n", ratios[ratios.size() / 4],
                ratios[ratios.size() * 3 / 4]);
    std::printf("start-up to UI event 69 / kchat-host --version (CPU of the process): %.2f CPU (median of %zu pairs; "
                "goal <= 1.30)\n",
                start / version, pairs.start.size());
  });
}
