// The notification decision for 10,000 received messages with 1,000 channel settings stored: the message
// filter over the setting manager (its stores, services and local copy, all synced) against a plain filter
// over precomputed values: the muted, mention-only and all-messages channels as hash sets, the overall
// configuration, and the snooze, do-not-disturb and suspension windows as times. Both sides make the same
// decision for each message (checked), with the same time comparisons against the clock; the baseline only
// skips reading the settings. Sides interleaved at random, medians of 9 runs, CPU time beside wall time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/run_times.h"
#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "messenger_store/kelu_message.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "qvx_xmpp/private_store_request.h"
#include "sync/message_filter_impl.h"
#include "sync/notification_setting_mgr_impl.h"
#include "tests/sync/one_database.h"

namespace {

using namespace ns_im_notification;
using ns_kelu_messager::CKeluMessage;

constexpr int kMessages = 10000;
constexpr int kChannels = 1000;

using sync_test::OneDatabase;

// Answers every request at once: fetches find nothing stored, stores succeed.
class AnsweringRunner : public qvx_xmpp::PrivateStoreReqRunner {
 public:
  ~AnsweringRunner() override = default;
  void RunBatchStoreRequest(qvx_xmpp::BatchPSStoreRequest* r) override { r->OnComplete(); }
  void RunBatchFetchRequest(qvx_xmpp::BatchPSFetchRequest* r) override { r->OnComplete(); }
  void RunStoreRequest(qvx_xmpp::PSStoreRequest* r) override { r->OnComplete(); }
  void RunFetchRequest(qvx_xmpp::PSFetchRequest* r) override { r->OnComplete(); }
};

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "notify_filter_bench: %s\n", what);
  std::exit(1);
}

Hux::CStringW Channel(int i) { return Hux::FromUtf8("room-" + std::to_string(i) + "@conference.chat.example"); }

struct Fixture {
  Fixture() : clientData(db.get()) {
    MessengerAccountInfo account;
    account.SetLoginAndJid(u"me", u"me@chat.example");
    Require(db->OpenAccount(account, nullptr) == 1, "open the database");
    mgr.Init({&runner, nullptr});
    std::vector<ns_kelu_syncer::PSSyncableService*> services;
    mgr.GetProcessors(services);
    for (auto* s : services) s->OnTimer();  // every fetch answered: all synced
    Require(mgr.SetOverallConfig({kNotifyActionAllow, kNotifyTypeP2POrHighlights, kNotifyTimingAlways}) == 1, "config");
    DndSchedule dnd;
    dnd.off = 0;
    dnd.from = {1, 0};  // a period that does not hold now in most zones and hours
    dnd.to = {1, 1};
    Require(mgr.SetDnd(dnd) == 1, "dnd");
    Require(mgr.SetSnooze({0, {}, {}}) == 1, "snooze");
    std::vector<ChannelNotifySetting> settings;
    for (int i = 0; i < kChannels; ++i) settings.push_back({Channel(i), 1 + i % 3});
    Require(mgr.SetChannelSettings(settings) == 1, "channel settings");
    // Messages: a third one-to-one, the rest in listed and unlisted channels, every fifth mentioning all.
    for (int i = 0; i < kMessages; ++i) {
      auto m = std::make_unique<CKeluMessage>(Hux::CStringW(u"peer@chat.example"), nullptr, nullptr);
      if (i % 3 != 0) {
        const Hux::CStringW room = Channel((i * 7) % (kChannels * 3 / 2));
        m->SetSessionId(room);
        if (i % 5 == 0) m->SetMentionList({room + u".atall"});
      }
      messages.push_back(std::move(m));
    }
  }

  std::unique_ptr<SqliteMessengerDB> db = SqliteMessengerDB::OpenInMemory();
  OneDatabase clientData;
  AnsweringRunner runner;
  NotificationSettingMgrImpl mgr;
  std::vector<std::unique_ptr<CKeluMessage>> messages;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// The precomputed side: what the settings say, read once.
struct PlainFilter {
  explicit PlainFilter(NotificationSettingMgrImpl& mgr) {
    std::vector<ChannelNotifySetting> list;
    mgr.GetMutedChannels(list);
    for (const auto& s : list) muted.insert(std::u16string(s.channel.view()));
    list.clear();
    mgr.GetMentionOnlyChannels(list);
    for (const auto& s : list) mention.insert(std::u16string(s.channel.view()));
    list.clear();
    mgr.GetAllMessagesChannels(list);
    for (const auto& s : list) all.insert(std::u16string(s.channel.view()));
    mgr.GetOverallConfig(config, 0);
    mgr.GetDndPeriod(dndStart, dndEnd);
    mgr.GetSnoozePeriod(snoozeFrom, snoozeTo);
    inCallOption = mgr.GetInCallOptionValue();
  }

  int Check(ns_kelu_messager::IKeluMessage* m) const {
    const Hux::Time now = Hux::Time::Now();
    if (!snoozeFrom.is_null() && snoozeFrom <= now && now <= snoozeTo) return 2;
    const bool inToday = !dndStart.is_null() && dndStart <= now && now <= dndEnd;
    const Hux::TimeDelta day = Hux::TimeDelta::FromDays(1);
    const bool inYesterday = !dndStart.is_null() && dndStart - day <= now && now <= dndEnd - day;
    if ((inToday || inYesterday) && !(dndNowFrom <= now && now <= dndNowTo && !dndNowFrom.is_null())) return 2;
    if (inCallOption && inCall) return 2;
    const Hux::CStringW group = m->GetSessionId();
    const bool mentioned = m->MentionsSignedInUser() || m->MentionsAllMembers();
    if (!group.IsEmpty()) {
      const std::u16string jid(group.view());
      if (muted.count(jid)) return 2;
      if (mention.count(jid)) return mentioned ? 1 : 2;
      if (all.count(jid)) return 1;
    }
    const bool match = config.type == kNotifyTypeP2P               ? group.IsEmpty()
                       : config.type == kNotifyTypeHighlights      ? mentioned
                       : config.type == kNotifyTypeP2POrHighlights ? mentioned || group.IsEmpty()
                                                                   : true;
    if (config.action == kNotifyActionAllow) return match ? 1 : 2;
    if (config.action == kNotifyActionDeny) return match ? 2 : 1;
    return 1;
  }

  std::unordered_set<std::u16string> muted, mention, all;
  NotifyOverallConfig config;
  Hux::Time dndStart, dndEnd, snoozeFrom, snoozeTo, dndNowFrom, dndNowTo;
  int inCallOption = 0;
  int inCall = 0;
};

void BM_Filter_Manager(benchmark::State& state) {
  Fixture& f = Shared();
  MessageFilterImpl filter(&f.mgr, nullptr);
  int64_t notified = 0;
  for (auto _ : state) {
    for (const auto& m : f.messages) notified += filter.Check(m.get()) == 1;
  }
  benchmark::DoNotOptimize(notified);
}

void BM_Filter_PrecomputedSets(benchmark::State& state) {
  Fixture& f = Shared();
  const PlainFilter plain(f.mgr);
  int64_t notified = 0;
  for (auto _ : state) {
    for (const auto& m : f.messages) notified += plain.Check(m.get()) == 1;
  }
  benchmark::DoNotOptimize(notified);
}

constexpr int kRepetitions = 9;

void Repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Filter_Manager)->Apply(Repeated);
BENCHMARK(BM_Filter_PrecomputedSets)->Apply(Repeated);

class RatioReporter : public bench::RunTimes {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred) cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    bench::RunTimes::ReportRuns(runs);
  }
  void PrintRatio() const {
    const std::string a = Name("BM_Filter_Manager"), b = Name("BM_Filter_PrecomputedSets");
    auto wa = times_.find(a), wb = times_.find(b);
    auto ca = cpu_.find(a), cb = cpu_.find(b);
    if (wa == times_.end() || wb == times_.end() || wb->second <= 0) return;
    // CPU first: the machine is shared and wall time swings with the neighbours.
    std::printf("filter decision, 10k messages, 1k channel settings: manager / precomputed sets = ");
    if (ca != cpu_.end() && cb != cpu_.end() && cb->second > 0) std::printf("%.2f CPU, ", ca->second / cb->second);
    std::printf("%.2f wall (medians of %d runs; goal <= 1.50)\n", wa->second / wb->second, kRepetitions);
  }

 private:
  std::string Name(const std::string& base) const {
    const std::string median = base + "/repeats:" + std::to_string(kRepetitions) + "_median";
    return times_.count(median) ? median : base;
  }
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  // Both sides decide alike for every message before anything is timed.
  {
    Fixture& f = Shared();
    MessageFilterImpl filter(&f.mgr, nullptr);
    const PlainFilter plain(f.mgr);
    int notified = 0;
    for (const auto& m : f.messages) {
      const int decision = filter.Check(m.get());
      Require(decision == plain.Check(m.get()), "the two sides decide differently");
      notified += decision == 1;
    }
    std::printf("decisions: %d of %d notify\n", notified, kMessages);
  }
  int count = 0;
  std::vector<char*> args = bench::WithRandomInterleaving(argc, argv, count);
  RatioReporter reporter;
  return bench::RunAndPrintRatio(count, args.data(), reporter);
}
