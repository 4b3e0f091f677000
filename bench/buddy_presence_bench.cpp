// Presence from a contact with very many resources: each presence of one of 10,000 resources against each
// presence of one of 100, the same contact model doing the same work per presence on both sides. A peer
// can announce as many resources as it likes; what one presence costs must not grow with them.
//
// Both sides first announce their resources (outside the timed region), then take the same number of
// presences per iteration, going round their resources in order, each with a show value and a policy text
// (so the policy counts change too). Names have the same length on both sides and are read from lists of
// the same length. The ratio is of median CPU times over interleaved repetitions (goal: at most 1.05).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/run_times.h"
#include "hux/string_convert.h"
#include "messenger_store/kelu_buddy.h"

namespace {

using ns_kelu_messager::CKeluBuddy;

constexpr int kPresencesPerIteration = 1000;

// The presences' names, 10,000 on both sides, each text a heap object of its own: the 100 side names its
// 100 resources in turn, so both sides read their names from the same spread of memory.
constexpr int kNames = 10000;

std::vector<Hux::CStringW> ResourceNames(int distinct) {
  std::vector<Hux::CStringW> names;
  for (int i = 0; i < kNames; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "dev%05d_pc", i % distinct);
    names.emplace_back(Hux::CStringW(Hux::Utf8ToUtf16(name)));
  }
  return names;
}

void BM_Presence(benchmark::State& state) {
  const std::vector<Hux::CStringW> names = ResourceNames(static_cast<int>(state.range(0)));
  const Hux::CStringW status(u"here"), policies[2] = {u"e2e:optional;cid:a", u""};
  CKeluBuddy buddy(nullptr);
  for (const Hux::CStringW& name : names) buddy.UpdateResourcePresence(name, status, 0, policies[0]);
  size_t next = 0;
  int changes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPresencesPerIteration; ++i) {
      const Hux::CStringW& name = names[next];
      next = next + 1 == names.size() ? 0 : next + 1;
      changes += buddy.UpdateResourcePresence(name, status, i & 2, policies[i & 1]).first;
    }
  }
  benchmark::DoNotOptimize(changes);
  if (buddy.ResourceCount() == 0) state.SkipWithError("no resource kept");
}

BENCHMARK(BM_Presence)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("a presence of one of 10,000 resources / of one of 100", "BM_Presence/10000", "BM_Presence/100",
                        1.05);
  });
}
