// The conversation list's order and badge count for 10,000 sessions of a fresh account, against a plain
// sort of the same rows. The messenger looks every id up in the store's session table, orders those with a
// last message newest first (whole seconds, stable), puts the others after them in contact order, and sums
// the unread counts; the plain side does the same on a std::unordered_map from id to a flat copy of each
// session's time and unread count, with the same stable sorts. Both sides run in alternating rounds; prints
// the ratio of the messenger to the plain sort in wall and CPU time (goal: at most 1.5 times). Seeding runs
// once, outside the timed region.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/fresh_account_messenger.h"
#include "bench/run_times.h"
#include "hux/number.h"
#include "messenger_store/kelu_chat_session.h"

namespace {

using namespace ns_kelu_messager;

constexpr int kSessions = 10000;
constexpr int kRounds = 5;

struct PlainSession {
  int64_t seconds = 0;  // 0: no last message
  int unread = 0;
};

struct Fixture {
  Fixture() : road(u"me@chat.example.com") {
    CKeluMessengerData* data = road.messenger->GetMessengerData();
    const Hux::Time base = Hux::Time::Now();
    for (int i = 0; i < kSessions; ++i) {
      const Hux::CStringW id = Hux::CStringW(u"user") + Hux::IntToStringW(i) + u"@chat.example.com";
      data->AddOrUpdateBuddy(id, {}, {}, u"Contact", Hux::IntToStringW(i), 0, 0, {}, {}, 0, 0);
      int created = 0;
      CKeluChatSession* session = data->GetOrCreateSession(id, &created);
      if (!session) {
        std::fprintf(stderr, "session_order_bench: seeding failed\n");
        std::exit(1);
      }
      PlainSession plainSession;
      // Every tenth id is a contact without a conversation; the times repeat so the sort meets ties.
      if (i % 10 != 0) {
        plainSession.seconds = (i * 7919) % 5000 + 1;
        session->SetLastTime(base + Hux::TimeDelta::FromSeconds(plainSession.seconds));
      }
      plainSession.unread = i % 4;
      session->SetUnreadCount(plainSession.unread);
      plain.emplace(id.str(), plainSession);
      ids.push_back(id);
    }
    // The UI hands the ids in no particular order.
    std::reverse(ids.begin(), ids.end());
  }
  bench::FreshAccountMessenger road;
  std::unordered_map<std::u16string, PlainSession> plain;
  TextList ids;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_Messenger(benchmark::State& state) {
  Fixture& f = TheFixture();
  IKeluMessenger* messenger = f.road.messenger.get();
  for (auto _ : state) {
    TextList out;
    TextList copy;
    int count = 0;
    messenger->MergeSessionLists(f.ids, 0, &out, u"");
    messenger->QueryUnreadOfSessions(f.ids, &copy, &count);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(count);
  }
}

void BM_PlainSort(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    TextList out;
    std::vector<std::pair<int64_t, const Hux::CStringW*>> timed;
    std::vector<const Hux::CStringW*> rest;
    timed.reserve(f.ids.size());
    for (const Hux::CStringW& id : f.ids) {
      auto found = f.plain.find(id.str());
      if (found != f.plain.end() && found->second.seconds != 0) {
        timed.emplace_back(found->second.seconds, &id);
      } else {
        rest.push_back(&id);
      }
    }
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::stable_sort(rest.begin(), rest.end(), [](const auto* a, const auto* b) { return *a < *b; });
    out.reserve(f.ids.size());
    for (const auto& entry : timed) out.push_back(*entry.second);
    for (const Hux::CStringW* id : rest) out.push_back(*id);
    TextList copy = f.ids;
    int count = 0;
    for (const Hux::CStringW& id : copy) {
      auto found = f.plain.find(id.str());
      if (found != f.plain.end()) count += found->second.unread;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(count);
  }
}

class Ratio : public bench::RunTimes {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool messenger = run.benchmark_name().find("Messenger") != std::string::npos;
      (messenger ? messengerWall_ : plainWall_).push_back(run.GetAdjustedRealTime());
      (messenger ? messengerCpu_ : plainCpu_).push_back(run.GetAdjustedCPUTime());
    }
    bench::RunTimes::ReportRuns(runs);
  }
  void PrintRatio() {
    if (messengerWall_.empty() || plainWall_.empty()) return;
    std::printf(
        "session order + badge, %d sessions: messenger / plain sort = %.2f CPU, %.2f wall (median of %d "
        "rounds; goal <= 1.50)\n",
        kSessions, Median(messengerCpu_) / Median(plainCpu_), Median(messengerWall_) / Median(plainWall_),
        static_cast<int>(messengerWall_.size()));
  }

 private:
  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  std::vector<double> messengerWall_, plainWall_, messengerCpu_, plainCpu_;
};

}  // namespace

int main(int argc, char** argv) {
  TheFixture();
  for (int round = 0; round < kRounds; ++round) {
    benchmark::RegisterBenchmark("BM_Messenger", BM_Messenger)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlainSort", BM_PlainSort)->Unit(benchmark::kMillisecond);
  }
  Ratio reporter;
  return bench::RunAndPrintRatio(argc, argv, reporter);
}
