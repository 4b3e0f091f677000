// Pages a chat session from the newest message back to the oldest, 50 messages a page, once over 10,000
// and once over 50,000 stored messages, and prints the CPU time per page of both and their ratio (the
// baseline is the same paging over the shorter history): the time per page must not grow with the length
// of the history (goal: within 1.2). Both lengths run interleaved over five repetitions; medians. The session
// is closed outside the timed region. The in-memory store's look-ups (a hash map from local id to message) are
// timed with the session's own work, as a page costs both; the same look-ups are also timed alone, so the
// session's own share shows apart.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/run_times.h"
#include "hux/number.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"

namespace {

using namespace ns_kelu_messager;

constexpr int kPageSize = 50;
constexpr int64_t kBaseSeconds = 1700000000;

// An in-memory store: messages one second apart, looked up by local id or by time.
class MemoryMessageStore : public IKeluMessageContainer {
 public:
  explicit MemoryMessageStore(int count) {
    ids_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      Hux::CStringW id = Hux::IntToStringW(i + 1);
      auto message = std::make_unique<CKeluMessage>(u"peer@x", nullptr, nullptr);
      message->SetLocalId(id);
      message->SetTime(Hux::Time::FromTimeT(static_cast<time_t>(kBaseSeconds + i)));
      ids_.push_back(id);
      cache_[id] = std::move(message);
    }
  }
  CKeluMessage* GetCachedMessageAdapter(const Hux::CStringW&, const Hux::CStringW& localId) override {
    auto it = cache_.find(localId);
    return it == cache_.end() ? nullptr : it->second.get();
  }
  int LoadMessagePage(const Hux::CStringW&, std::vector<Hux::CStringW>& out, int count, int64_t anchor, int) override {
    // Message i has time kBaseSeconds + i, so "older than the anchor" ends at index anchor - base.
    int64_t end =
        anchor == 0 ? static_cast<int64_t>(ids_.size()) : std::clamp<int64_t>(anchor - kBaseSeconds, 0, ids_.size());
    int64_t begin = std::max<int64_t>(0, end - count);
    out.assign(ids_.begin() + begin, ids_.begin() + end);
    return 1;
  }
  CKeluMessage* FindMessageAdapter(const Hux::CStringW&, const Hux::CStringW&) override { return nullptr; }
  int DeleteMessageByRowId(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int IsMessageStored(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  int SaveMessage(CKeluMessage*) override { return 1; }
  int SaveAttachment(IKeluFile*) override { return 1; }
  CKeluMessage* GetOrLoadMessage(const Hux::CStringW&, const Hux::CStringW&) override { return nullptr; }
  CKeluMessage* FindMessageByServerTime(const Hux::CStringW&, int64_t) override { return nullptr; }
  int SetStoredMessageState(const Hux::CStringW&, const Hux::CStringW&, int) override { return 0; }
  int ReadMessageCounterA(const Hux::CStringW&, int64_t) override { return 0; }
  int ReadMessageCounterB(const Hux::CStringW&, int64_t) override { return 0; }

  const std::vector<Hux::CStringW>& Ids() const { return ids_; }

 private:
  std::vector<Hux::CStringW> ids_;
  std::unordered_map<Hux::CStringW, std::unique_ptr<CKeluMessage>> cache_;
};

void BM_PageThroughHistory(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  MemoryMessageStore store(total);
  int64_t pages = 0;
  for (auto _ : state) {
    auto session = std::make_unique<CKeluChatSession>(nullptr, nullptr, &store, nullptr);
    session->SetBuddySession(u"peer@x");
    std::vector<CKeluMessage*> page;
    for (int offset = 0; offset < total; offset += kPageSize) {
      page.clear();
      session->GetMessages(page, offset, kPageSize, 0, nullptr);
      benchmark::DoNotOptimize(page.data());
      ++pages;
    }
    state.PauseTiming();
    if (session->GetLoadedMessageCount() != total) state.SkipWithError("not every message was paged in");
    session.reset();  // closing the session is no page
    state.ResumeTiming();
  }
  state.SetItemsProcessed(pages);
}

// The store's part of a page alone: the same look-ups, row by row from the newest back, without a session.
// Paging minus this is the session's own work, which must not grow with the history.
void BM_StoreLookupsAlone(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  MemoryMessageStore store(total);
  const std::vector<Hux::CStringW>& ids = store.Ids();
  std::vector<CKeluMessage*> page;
  for (auto _ : state) {
    for (int end = total; end > 0; end -= kPageSize) {
      page.clear();
      for (int i = std::max(0, end - kPageSize); i < end; ++i)
        if (CKeluMessage* m = store.GetCachedMessageAdapter(u"peer@x", ids[static_cast<size_t>(i)])) page.push_back(m);
      benchmark::DoNotOptimize(page.data());
    }
  }
}

BENCHMARK(BM_PageThroughHistory)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Apply(bench::Repeated);
BENCHMARK(BM_StoreLookupsAlone)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    double smallCpu, smallWall, largeCpu, largeWall;
    if (!reporter.Median("BM_PageThroughHistory/10000", smallCpu, smallWall) ||
        !reporter.Median("BM_PageThroughHistory/50000", largeCpu, largeWall)) {
      std::printf("per page, 50,000 / 10,000 messages: not measured\n");
      return;
    }
    const double smallPages = 10000.0 / kPageSize, largePages = 50000.0 / kPageSize;
    // Times are in milliseconds per run.
    std::printf("time per page: 10,000 messages %.2f us, 50,000 messages %.2f us (CPU)\n", smallCpu / smallPages * 1e3,
                largeCpu / largePages * 1e3);
    std::printf("per page, 50,000 / 10,000 messages: %.2f CPU, %.2f wall (median of %zu; goal <= 1.20)\n",
                (largeCpu / largePages) / (smallCpu / smallPages), (largeWall / largePages) / (smallWall / smallPages),
                reporter.Repetitions("BM_PageThroughHistory/50000"));
    double smallStore, largeStore, wall;
    if (!reporter.Median("BM_StoreLookupsAlone/10000", smallStore, wall) ||
        !reporter.Median("BM_StoreLookupsAlone/50000", largeStore, wall)) {
      return;
    }
    // What grows is the store's look-ups (memory-bound: the larger cache misses more); the rest is the session's.
    const double smallOwn = (smallCpu - smallStore) / smallPages * 1e3,
                 largeOwn = (largeCpu - largeStore) / largePages * 1e3;
    std::printf(
        "  the store's look-ups alone per page: 10,000 messages %.2f us, 50,000 messages %.2f us (CPU; no goal)\n",
        smallStore / smallPages * 1e3, largeStore / largePages * 1e3);
    std::printf(
        "  the session's own work per page (paging - look-ups): 10,000 %.2f us, 50,000 %.2f us (CPU; no goal)\n",
        smallOwn, largeOwn);
  });
}
