// Contact search by keyword over 10,000 buddies in the contact groups of a data store, and the ranking of
// 5,000 followed contacts by the contact cache, each against a plain in-memory scan of the same data.
// The store's search walks the contact groups in list order and looks each member's buddy up by jid (the
// own jid excluded), so the plain scan does the same walk in plain containers: member jid vectors per group
// and a std::unordered_map from jid to a flat copy of the contact, matched the same way (the same five
// texts, folded in place while compared, no lower-cased copies) into the same jid set. The cache must check
// each entry's stale flag while ranking, so the plain ranking reads weights and flags from a hash map of
// the same entries (the fastest plain look-up, not the cache's own container) and sorts stably, highest
// first. Both sides run interleaved over repetitions; the ratios are of median CPU times (goal: at most
// 1.2 times). Seeding runs once, outside the timed region. The search is also timed warm: a user types
// several letters in a row, and each search then meets the caches the one before filled.
//
// Memory layout and placement of the search, and why they are the fair ones. Each side walks several
// megabytes, more than the caches keep, so its time depends on where its records lie, on what the caches
// still hold and on the processor it runs on; the two sides do not depend on these alike (on a slow
// processor the plain scan took up to twice as long, the store half as long again), so any of them left
// to chance moves the ratio.
// - Each side is seeded in a pass of its own, as it would be in use: the store takes the buddies as a
//   roster hands them over (buddy, screen name, group membership), then the plain copy is built in one
//   pass, so neither side's records lie spread between the other's. Seeded in one loop, the plain copy's
//   nodes sat between the store's buddies and its scan took 1.6 times as long.
// - Every timed search starts from caches that hold neither side's data (evicted outside the timed region):
//   a search runs when the user types, after other work, so this is the state it meets in use.
// - Every timed search runs on the next of the processors the program may use, round all of them. The
//   same walk took from 2.3 to 6.2 ms depending on the processor a thread sat on, and a thread keeps the
//   processor it was first given, so each run of the program drew one processor's speed for both sides.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/run_times.h"
#include "hux/number.h"
#include "messenger_store/contact_weight.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/messenger_data.h"
#include "messenger_store/msg_contact_cache.h"

namespace {

using namespace ns_kelu_messager;

constexpr int kBuddies = 10000;
constexpr int kGroups = 20;
constexpr int kFollowed = 5000;
const Hux::CStringW kMe = u"me@chat.example.com";
const Hux::CStringW kKeyword = u"LEE";

Hux::CStringW Buddy(int i) { return Hux::CStringW(u"user") + Hux::IntToStringW(i) + u"@chat.example.com"; }

const char16_t* const kFirstNames[] = {u"Ann", u"Bob", u"Carla", u"Dmitri", u"Eve", u"Farid", u"Grace", u"Hiro"};
const char16_t* const kLastNames[] = {u"Lee", u"Smith", u"Okafor", u"Kowalski", u"Nguyen", u"Garcia", u"Haddad"};

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "contact_search_bench: %s failed\n", what);
    std::exit(1);
  }
}

// The baseline's copy of one contact: the texts the keyword search looks at.
struct PlainContact {
  Hux::CStringW jid, first, last, screen, email, phone;
};

// Whether the text contains the lower-case keyword, ASCII letters folded while compared.
bool PlainContains(const Hux::CStringW& text, std::u16string_view lowerKeyword) {
  const std::u16string_view t = text.view();
  if (t.empty() || lowerKeyword.size() > t.size()) return false;
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (size_t at = 0; at + lowerKeyword.size() <= t.size(); ++at) {
    size_t i = 0;
    while (i < lowerKeyword.size() && fold(t[at + i]) == lowerKeyword[i]) ++i;
    if (i == lowerKeyword.size()) return true;
  }
  return false;
}

PlainContact Contact(int i) {
  return PlainContact{
      Buddy(i), kFirstNames[i % 8], kLastNames[i % 7], Hux::CStringW(u"nick") + Hux::IntToStringW(i), Buddy(i), {}};
}

struct SearchFixture {
  SearchFixture() {
    store.Init(1, kMe, {}, nullptr, nullptr, nullptr);  // no database: everything in memory
    std::vector<CMessengerBuddyGroup*> groups;
    for (int g = 0; g < kGroups; ++g)
      groups.push_back(store.CreateBuddyGroup(Hux::CStringW(u"g") + Hux::IntToStringW(g), 0,
                                              Hux::CStringW(u"Group ") + Hux::IntToStringW(g), {}));
    for (int i = 0; i < kBuddies; ++i) {
      const PlainContact c = Contact(i);
      CKeluBuddy* buddy = store.AddBuddy(c.jid, c.email, {}, c.first, c.last, 0, 0, {}, {});
      Require(buddy != nullptr, "add buddy");
      buddy->SetScreenName(c.screen);
      Require(groups[static_cast<size_t>(i % kGroups)]->AddMember(c.jid, 1) == 1, "add member");
    }
    for (int i = 0; i < kBuddies; ++i) {
      PlainContact c = Contact(i);
      plainGroups[static_cast<size_t>(i % kGroups)].push_back(c.jid);
      plain.emplace(c.jid.str(), std::move(c));
    }
    for (size_t i = 0; i < evicting.size(); ++i) evicting[i] = i;  // written once, so each page is its own
  }
  // Reads a buffer twice the size of the shared cache, so neither side's records stay cached.
  void Evict() {
    uint64_t sum = 0;
    for (size_t i = 0; i < evicting.size(); i += 64 / sizeof(uint64_t)) sum += evicting[i];
    benchmark::DoNotOptimize(sum);
  }
  CKeluMessengerData store;
  std::vector<std::vector<Hux::CStringW>> plainGroups{kGroups};
  std::unordered_map<std::u16string, PlainContact> plain;
  std::vector<uint64_t> evicting = std::vector<uint64_t>((64u << 20) / sizeof(uint64_t));
};

// Moves the thread round the processors it may run on, one a step; at the end it returns to the processor
// it sat on before, free to run on any of them again, so what runs next runs where it would have. How fast
// a walk over memory runs depends on the processor the thread sits on, and a thread keeps the one it was
// first given for its life.
class ProcessorRotation {
 public:
  ProcessorRotation() {
    CPU_ZERO(&started_);
    if (sched_getaffinity(0, sizeof(started_), &started_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &started_)) cpus_.push_back(cpu);
  }
  ~ProcessorRotation() {
    if (cpus_.size() < 2) return;
    if (home_ >= 0) MoveTo(home_);
    sched_setaffinity(0, sizeof(started_), &started_);
  }
  void Next() {
    if (cpus_.size() > 1) MoveTo(cpus_[next_++ % cpus_.size()]);
  }

 private:
  static void MoveTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof(one), &one);
  }
  cpu_set_t started_;
  std::vector<int> cpus_;
  int home_ = sched_getcpu();
  size_t next_ = 0;
};

SearchFixture& Searching() {
  static SearchFixture fixture;
  return fixture;
}

void StoreSearch(SearchFixture& f, std::set<Hux::CStringW>& found) {
  f.store.QueryGroupMemberJidsByKeyword(kKeyword, found, {});
  benchmark::DoNotOptimize(found.size());
}

void PlainSearch(SearchFixture& f, std::set<Hux::CStringW>& found) {
  found.clear();
  const std::u16string_view lower = u"lee";
  for (const auto& members : f.plainGroups)
    for (const Hux::CStringW& jid : members) {
      if (jid == kMe) continue;
      auto it = f.plain.find(jid.str());
      if (it == f.plain.end()) continue;
      const PlainContact& c = it->second;
      if (PlainContains(c.first, lower) || PlainContains(c.last, lower) || PlainContains(c.screen, lower) ||
          PlainContains(c.email, lower) || PlainContains(c.phone, lower))
        found.insert(c.jid);
    }
  benchmark::DoNotOptimize(found.size());
}

// Cold: every search from caches that hold neither side's data, on the next processor.
void ColdSearches(benchmark::State& state, void (*search)(SearchFixture&, std::set<Hux::CStringW>&)) {
  SearchFixture& f = Searching();
  ProcessorRotation processors;
  std::set<Hux::CStringW> found;
  for (auto _ : state) {
    state.PauseTiming();
    processors.Next();
    f.Evict();
    state.ResumeTiming();
    search(f, found);
  }
  Require(found.size() == (kBuddies + 6) / 7, "search result");
}

// Warm: the user types several letters in a row, so each search finds what the one before left in the
// caches, on the same processor.
void WarmSearches(benchmark::State& state, void (*search)(SearchFixture&, std::set<Hux::CStringW>&)) {
  SearchFixture& f = Searching();
  std::set<Hux::CStringW> found;
  search(f, found);  // the first letter, untimed
  for (auto _ : state) search(f, found);
  Require(found.size() == (kBuddies + 6) / 7, "search result");
}

void BM_Search_Store(benchmark::State& state) { ColdSearches(state, StoreSearch); }
void BM_Search_PlainScan(benchmark::State& state) { ColdSearches(state, PlainSearch); }
void BM_Search_StoreWarm(benchmark::State& state) { WarmSearches(state, StoreSearch); }
void BM_Search_PlainScanWarm(benchmark::State& state) { WarmSearches(state, PlainSearch); }

// The cache's helper: every contact is known and nothing is sent.
class QuietHelper : public IMSGContactCacheHelper {
 public:
  int32_t IsOutsideContactGroups(const Hux::CStringW&) override { return 1; }
  int32_t RequestContactVCards(const ContactListQuery&, Hux::CStringW&) override { return 4; }
  int32_t RequestContactVCards2(const std::vector<Hux::CStringW>&, Hux::CStringW&) override { return 4; }
  int32_t GetContactRelation(const Hux::CStringW&, ContactWeightRecord&) override { return 1; }
  void SaveContactSetChange(const ContactSetChange&) override {}
  void SaveContactRecord(const Hux::CStringW&, const ContactWeightRecord&, int32_t, int32_t) override {}
};

struct RankFixture {
  RankFixture() {
    std::map<Hux::CStringW, ContactWeightRecord> records;
    for (int i = 0; i < kFollowed; ++i) {
      ContactWeightRecord record;
      record.fields[kWeightSentDirect] = static_cast<uint32_t>((i * 7919) % 140);
      record.fields[kWeightReceivedGroup] = static_cast<uint32_t>((i * 104729) % 30);
      record.fields[kWeightSharedGroups] = static_cast<uint32_t>(i % 3);
      records[Buddy(i)] = record;
      jids.push_back(Buddy((i * 2749) % kFollowed));
    }
    cache.SetHelper(&helper);
    cache.LoadWeights(records);
    for (const auto& [jid, record] : records)
      plain.emplace(jid.str(), ContactWeight{ComputeContactWeight(record), record});
  }
  QuietHelper helper;
  CMSGContactCache cache;
  std::unordered_map<std::u16string, ContactWeight> plain;
  std::vector<Hux::CStringW> jids;
};

RankFixture& Ranking() {
  static RankFixture fixture;
  return fixture;
}

void BM_Rank_Cache(benchmark::State& state) {
  RankFixture& f = Ranking();
  std::vector<Hux::CStringW> ranked, unranked;
  for (auto _ : state) {
    f.cache.RankContacts(f.jids, ranked, unranked);
    benchmark::DoNotOptimize(ranked.data());
  }
  Require(ranked.size() == kFollowed && unranked.empty(), "cache ranking");
}

void BM_Rank_PlainSort(benchmark::State& state) {
  RankFixture& f = Ranking();
  std::vector<Hux::CStringW> ranked;
  for (auto _ : state) {
    std::vector<std::pair<uint32_t, const Hux::CStringW*>> order;
    order.reserve(f.jids.size());
    for (const Hux::CStringW& jid : f.jids) {
      const ContactWeight& entry = f.plain.find(jid.str())->second;
      if (entry.record.fields[kWeightStale] != 0) continue;  // never in this data
      order.emplace_back(entry.weight, &jid);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    ranked.clear();
    for (const auto& entry : order) ranked.push_back(*entry.second);
    benchmark::DoNotOptimize(ranked.data());
  }
  Require(ranked.size() == kFollowed, "plain ranking");
}

BENCHMARK(BM_Search_Store)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_Search_PlainScan)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_Search_StoreWarm)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_Search_PlainScanWarm)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_Rank_Cache)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_Rank_PlainSort)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("contact search over 10k buddies: data store / plain scan", "BM_Search_Store",
                        "BM_Search_PlainScan", 1.2);
    reporter.PrintRatio("  the same with warm caches (letters typed in a row)", "BM_Search_StoreWarm",
                        "BM_Search_PlainScanWarm", 1.2);
    reporter.PrintRatio("ranking 5k followed contacts: contact cache / hash-map sort", "BM_Rank_Cache",
                        "BM_Rank_PlainSort", 1.2);
  });
}
