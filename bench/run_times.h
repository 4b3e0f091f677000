#pragma once
// A console reporter that also keeps each run's time per iteration, so a benchmark can print its ratio to the
// baseline it measured in the same run.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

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

// The main of a benchmark with a ratio: runs what the command line selects, then `print` writes the ratios.
template <typename Reporter, typename Print>
int RunThenPrint(int argc, char** argv, Reporter& reporter, Print print) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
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

// The command line with random interleaving of the benchmarks asked for unless it says otherwise; the
// returned list ends in a null entry and `count` is set to its length without it.
inline std::vector<char*> WithRandomInterleaving(int argc, char** argv, int& count) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  bool given = false;
  for (char* arg : args)
    given = given || std::string(arg).starts_with("--benchmark_enable_random_interleaving");
  if (!given) args.insert(args.begin() + 1, interleave);
  count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return args;
}

}  // namespace bench
