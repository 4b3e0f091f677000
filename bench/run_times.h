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

}  // namespace bench
