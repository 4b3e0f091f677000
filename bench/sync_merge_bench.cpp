// Merges a fetched call list into a local snapshot of the same size (a tenth of each side unknown to the
// other) at 1,000 and 10,000 items, then prints how the time grows: near 10 for a linear merge,
// near 100 for a quadratic one (goal: at most 15). Both sizes run interleaved over five repetitions; medians.

#include <benchmark/benchmark.h>

#include "bench/run_times.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sync/syncable_service_data.h"

namespace {

using ns_kelu_syncer::SyncableServiceData;
using Data = SyncableServiceData<ns_kelu_syncer::kSyncTypeCallHistory>;

std::vector<CallHistoryRecord> Calls(int first, int count) {
  std::vector<CallHistoryRecord> calls(count);
  for (int i = 0; i < count; ++i) {
    std::string id = "call-" + std::to_string(first + i);
    calls[i].callId = Hux::CStringW(std::u16string(id.begin(), id.end()));
    calls[i].type = 1;
  }
  return calls;
}

void BM_MergeFetchedItems(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<CallHistoryRecord> local = Calls(0, n);
  const std::vector<CallHistoryRecord> fetched = Calls(n / 10, n);
  for (auto _ : state) {
    state.PauseTiming();
    Data data;
    data.SetSnapshot(local);
    state.ResumeTiming();
    data.MergeFetchedItems(fetched);
    benchmark::DoNotOptimize(data.snapshot().size());
  }
}
BENCHMARK(BM_MergeFetchedItems)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("merge 10,000 / merge 1,000 items (linear ~10, quadratic ~100)", "BM_MergeFetchedItems/10000",
                        "BM_MergeFetchedItems/1000", 15);
  });
}
