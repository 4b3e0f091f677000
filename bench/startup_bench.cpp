// The host's start, to UI event 69 (the module's managers started), against `kchat-host --version` (the
// program and its platform library loaded, bound and initialised, and nothing else): the CPU of the whole
// process in both, from its start. The start runs on a data folder an untimed first start made, as a user's
// does; its CPU is the host's own reading at that event (--cpu-marks: every thread's, since the process
// began), the version's the rusage of the ended process. Both are started the same way (posix_spawn from
// this program, standard output read through a pipe), interleaved over five repetitions. Goal: the start
// costs at most 1.3 times the version's CPU.

#include <benchmark/benchmark.h>
#include <stdlib.h>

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

void BM_Version(benchmark::State& state) {
  DataFolder();
  double cpu = 0;
  for (auto _ : state) {
    int output = -1;
    const pid_t pid = SpawnHost({HostProgram(), "--version"}, nullptr, &output);
    cpu += ReapHost(pid, output);
  }
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}

void BM_StartToEvent69(benchmark::State& state) {
  const fs::path folder = DataFolder().path;
  double cpu = 0;
  for (auto _ : state) cpu += StartOnce(folder);
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(bench::Repeated);
BENCHMARK(BM_StartToEvent69)->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    double cpu = 0, wall = 0;
    if (reporter.Median("BM_StartToEvent69", cpu, wall))
      std::printf("start-up to UI event 69: %.1f ms of CPU (median)\n", cpu);
    if (reporter.Median("BM_Version", cpu, wall)) std::printf("kchat-host --version: %.1f ms of CPU (median)\n", cpu);
    reporter.PrintRatio("start-up to UI event 69 / kchat-host --version (CPU of the process)", "BM_StartToEvent69",
                        "BM_Version", 1.3);
  });
}
