#pragma once
// A console reporter that also keeps each run's time per iteration, so a benchmark can print its ratio to the
// baseline it measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double MedianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class RunTimes : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  // Time per iteration by run name ("BM_Name/iterations:3").
  std::map<std::string, double> times_;
};

// Medians of CPU and wall time per benchmark over its repetitions, and the ratio lines every benchmark
// prints: CPU first (machines are shared; wall time swings with the neighbours), wall beside it.
class Medians : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Samples& s = samples_[Key(run)];
      // A run that measures its own CPU (every thread of the process but a stand-in server's) says so in
      // the "cpu_ms" counter, in milliseconds per iteration.
      auto own = run.counters.find("cpu_ms");
      s.cpu.push_back(own != run.counters.end() ? own->second.value : run.GetAdjustedCPUTime());
      s.wall.push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Median CPU and wall time per iteration of the benchmark named `name` ("BM_Open" or "BM_Open/50000").
  bool Median(const std::string& name, double& cpu, double& wall) const {
    auto it = samples_.find(name);
    if (it == samples_.end() || it->second.cpu.empty()) return false;
    cpu = MedianOf(it->second.cpu);
    wall = MedianOf(it->second.wall);
    return true;
  }
  size_t Repetitions(const std::string& name) const {
    auto it = samples_.find(name);
    return it == samples_.end() ? 0 : it->second.cpu.size();
  }

  // One line: "<what>: <cpu ratio> CPU, <wall ratio> wall (median of N; goal <= G)"; false when a side is missing.
  // `scale` multiplies both ratios (a cost per item of runs of different sizes).
  bool PrintRatio(const std::string& what, const std::string& ours, const std::string& baseline, double goal,
                  const char* relation = "<=", double scale = 1.0) const {
    double oc, ow, bc, bw;
    if (!Median(ours, oc, ow) || !Median(baseline, bc, bw) || bc <= 0 || bw <= 0) {
      std::printf("%s: not measured\n", what.c_str());
      return false;
    }
    std::printf("%s: %.2f CPU, %.2f wall (median of %zu; goal %s %.2f)\n", what.c_str(), scale * oc / bc,
                scale * ow / bw, Repetitions(ours), relation, goal);
    return true;
  }
  // The same for a figure shown to the user without a goal.
  bool PrintFigure(const std::string& what, const std::string& ours, const std::string& baseline) const {
    double oc, ow, bc, bw;
    if (!Median(ours, oc, ow) || !Median(baseline, bc, bw) || bc <= 0 || bw <= 0) {
      std::printf("%s: not measured\n", what.c_str());
      return false;
    }
    std::printf("%s: %.2f CPU, %.2f wall (median of %zu; a figure)\n", what.c_str(), oc / bc, ow / bw,
                Repetitions(ours));
    return true;
  }

 private:
  struct Samples {
    std::vector<double> cpu, wall;
  };
  static std::string Key(const Run& run) {
    const std::string& args = run.run_name.args;
    return args.empty() ? run.run_name.function_name : run.run_name.function_name + "/" + args;
  }
  std::map<std::string, Samples> samples_;
};

// How every compared benchmark runs: five repetitions, interleaved with the other side's (see
// WithRandomInterleaving), each reported.
inline void Repeated(benchmark::internal::Benchmark* b) { b->Repetitions(5); }

// The command line with random interleaving of the benchmarks asked for unless it says otherwise; the
// returned list ends in a null entry and `count` is set to its length without it.
inline std::vector<char*> WithRandomInterleaving(int argc, char** argv, int& count) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  bool given = false;
  for (char* arg : args) given = given || std::string(arg).starts_with("--benchmark_enable_random_interleaving");
  if (!given) args.insert(args.begin() + 1, interleave);
  count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return args;
}

// The main of a benchmark with a ratio: runs what the command line selects, then `print` writes the ratios.
template <typename Reporter, typename Print>
int RunThenPrint(int argc, char** argv, Reporter& reporter, Print print) {
  int count = 0;
  std::vector<char*> args = WithRandomInterleaving(argc, argv, count);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print();
  benchmark::Shutdown();
  return 0;
}

// The same for a reporter that prints its own ratio.
template <typename Reporter>
int RunAndPrintRatio(int argc, char** argv, Reporter& reporter) {
  return RunThenPrint(argc, argv, reporter, [&] { reporter.PrintRatio(); });
}

}  // namespace bench
