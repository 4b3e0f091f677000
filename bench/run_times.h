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

}  // namespace bench
