// Pages a chat session from the newest message back to the oldest, 50 messages a page, once over 10,000
// and once over 50,000 messages of that one session, and prints the time per page of both and their ratio
// (the baseline is the same paging over the shorter history): the session's time per page must not grow
// with the length of the history. Both lengths run interleaved over five repetitions; medians, CPU beside
// wall.
//
// Lines:
// - Goal line (within 1.2): the session's own work per page. The session pages over a stand-in store holding
//   every message in memory (local id n is the n-th message of a vector, no database), and the store's
//   look-ups of the same ids, timed alone, are taken off: what is left is the session's work (its window of
//   ids, the page bounds, the merge of older ids), which is what this code controls.
// - The user's figure (no goal): the product's own store. The messages are rows of the account's SQLite
//   database (seeded once, outside the timed region, in one transaction), opened by the product's client data
//   with its own settings (WAL, synchronous=NORMAL, the damage check awaited at open); the data store signs in
//   over it and its own session pages: each load asks the database for a page of rows, builds the messages
//   and caches them, and the session looks each id up in that cache. Every run signs in afresh (untimed). This
//   is what a user's scroll back through a long chat costs in the product; most of it is SQLite's.
// - Beside them, as figures: the in-memory paging whole, and the look-ups alone.
// Closing the session or the store is no page: it runs outside the timed region.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_times.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_data.h"
#include "platform/linux/messenger_db/sqlite_client_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"
#include "scoped_data_dir.h"

namespace {

using namespace ns_kelu_messager;

constexpr int kPageSize = 50;
constexpr int64_t kBaseSeconds = 1700000000;
constexpr char16_t kMe[] = u"me@chat.example.com";
constexpr char16_t kPeer[] = u"peer@chat.example.com";

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "session_paging_bench: %s failed\n", what);
    std::exit(1);
  }
}

Hux::CStringW Wide(const std::string& text) { return Hux::CStringW(Hux::Utf8ToUtf16(text)); }

// An account folder whose database holds `count` messages of one chat with kPeer, one second apart, as the
// product stores received and sent chat messages; written once, in one transaction.
class SeededAccount {
 public:
  explicit SeededAccount(int count) {
    Require(!folder_.path().empty(), "temporary folder");
    SqliteMessengerDB db(folder());
    MessengerAccountInfo account(1);
    account.SetJid(kMe);
    Require(db.OpenAccount(account, nullptr) == 1, "open");
    Require(db.BeginTransaction(), "begin");
    BuddyRow buddy;
    buddy.jid = buddy.email = kPeer;
    buddy.first_name = u"Peer";
    buddy.last_name = u"One";
    Require(db.AddBuddy(buddy), "add buddy");
    int32_t last = -1;
    for (int i = 0; i < count; ++i) {
      MessageRow m;
      m.peer_jid = kPeer;
      m.sender_name = u"Peer One";
      m.time = Hux::Time::FromTimeT(static_cast<time_t>(kBaseSeconds + i));
      m.outgoing = i % 3 == 0;
      m.message_type = 0;
      m.read = 1;
      m.body = Wide("message body number " + std::to_string(i) + " with some ordinary chat text");
      m.message_id = Wide("5C1D2E3F-0000-4000-8000-" + std::to_string(100000000000LL + i));
      m.server_time = (kBaseSeconds + i) * 1000;
      m.server_time_text = Wide(std::to_string(m.server_time));
      last = db.AddMessage(m);
      Require(last != -1, "add message");
    }
    SessionRow session;
    session.session_id = kPeer;
    session.last_message_time = kBaseSeconds + count - 1;
    session.last_message_row_id = last;
    Require(db.AddSession(session), "add session");
    Require(db.EndTransaction(), "commit");
  }

  std::filesystem::path folder() const { return folder_.path(); }

 private:
  hux_test::ScopedDataDir folder_;
};

// A sign-in over a seeded account: the product's client data opens the database with its own settings and
// the data store loads the account (buddies, sessions); of the chat's messages it caches only the last, which
// the session list shows.
class SignedIn {
 public:
  explicit SignedIn(const SeededAccount& account) : clientData_(account.folder()) {
    Hux::HostInstallKeluClientData(&clientData_);
    store_.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
    session_ = store_.FindSession(kPeer);
    Require(session_ != nullptr, "sign-in");
  }
  ~SignedIn() { Hux::HostInstallKeluClientData(nullptr); }
  SignedIn(const SignedIn&) = delete;
  SignedIn& operator=(const SignedIn&) = delete;

  ns_kelu_messager::CKeluChatSession& session() { return *session_; }

 private:
  SqliteKeluClientData clientData_;
  ns_kelu_messager::CKeluMessengerData store_;
  ns_kelu_messager::CKeluChatSession* session_ = nullptr;
};

// Every page from the newest back to the oldest; the pages' message count.
int64_t PageBack(IKeluChatSession& session, int total) {
  std::vector<CKeluMessage*> page;
  int64_t messages = 0;
  for (int offset = 0; offset < total; offset += kPageSize) {
    page.clear();
    session.GetMessages(page, offset, kPageSize, 0, nullptr);
    benchmark::DoNotOptimize(page.data());
    messages += static_cast<int64_t>(page.size());
  }
  return messages;
}

const SeededAccount& Account(int count) {
  static std::map<int, std::unique_ptr<SeededAccount>> accounts;
  auto& slot = accounts[count];
  if (!slot) {
    slot = std::make_unique<SeededAccount>(count);
    // One untimed pass first: whichever length ran first would otherwise pay alone for the first touch of
    // the code, the heap and the file.
    SignedIn warm(*slot);
    Require(PageBack(warm.session(), count) == count, "warm-up paging");
  }
  return *slot;
}

void BM_PageStoredSession(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  const SeededAccount& account = Account(total);
  int64_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto signedIn = std::make_unique<SignedIn>(account);
    state.ResumeTiming();
    const int64_t messages = PageBack(signedIn->session(), total);
    pages += (total + kPageSize - 1) / kPageSize;
    state.PauseTiming();
    if (messages != total || signedIn->session().GetLoadedMessageCount() != total)
      state.SkipWithError("not every message was paged in");
    signedIn.reset();  // signing out is no page
    state.ResumeTiming();
  }
  state.SetItemsProcessed(pages);
}

// An in-memory store: messages one second apart, looked up by local id or by time. Local id n is the n-th
// message, so a look-up reads the id's digits and indexes a vector: the least a store can do, which leaves
// the session's own work to show in the paging.
class MemoryMessageStore : public IKeluMessageContainer {
 public:
  explicit MemoryMessageStore(int count) {
    ids_.reserve(static_cast<size_t>(count));
    byIndex_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      Hux::CStringW id = Hux::IntToStringW(i + 1);
      auto message = std::make_unique<CKeluMessage>(u"peer@x", nullptr, nullptr);
      message->SetLocalId(id);
      message->SetTime(Hux::Time::FromTimeT(static_cast<time_t>(kBaseSeconds + i)));
      ids_.push_back(id);
      byIndex_.push_back(std::move(message));
    }
  }
  CKeluMessage* GetCachedMessageAdapter(const Hux::CStringW&, const Hux::CStringW& localId) override {
    size_t n = 0;
    for (char16_t c : localId.view()) {
      if (c < u'0' || c > u'9') return nullptr;
      n = n * 10 + static_cast<size_t>(c - u'0');
    }
    return n >= 1 && n <= byIndex_.size() ? byIndex_[n - 1].get() : nullptr;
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
  std::vector<std::unique_ptr<CKeluMessage>> byIndex_;
};

void BM_PageInMemoryStore(benchmark::State& state) {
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

// Both lengths, three runs of every page per repetition, five repetitions.
void BothLengths(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);
}
// The in-memory paging takes about a millisecond a run: forty runs a repetition, so the goal line (a difference
// of two such times) is not the scheduler's noise.
void BothLengthsInMemory(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(40)->Apply(bench::Repeated);
}

BENCHMARK(BM_PageStoredSession)->Apply(BothLengths);
BENCHMARK(BM_PageInMemoryStore)->Apply(BothLengthsInMemory);
BENCHMARK(BM_StoreLookupsAlone)->Apply(BothLengthsInMemory);

// Times are in milliseconds per run of every page; prints the time per page of both lengths and their ratio.
bool PrintPerPage(const bench::Medians& reporter, const std::string& name, const char* what, const char* goal,
                  double& smallCpu, double& largeCpu) {
  double smallWall, largeWall;
  if (!reporter.Median(name + "/10000", smallCpu, smallWall) ||
      !reporter.Median(name + "/50000", largeCpu, largeWall)) {
    std::printf("per page, 50,000 / 10,000 messages, %s: not measured\n", what);
    return false;
  }
  const double smallPages = 10000.0 / kPageSize, largePages = 50000.0 / kPageSize;
  std::printf("per page, 50,000 / 10,000 messages, %s: %.2f CPU, %.2f wall (median of %zu; %s)\n", what,
              (largeCpu / largePages) / (smallCpu / smallPages), (largeWall / largePages) / (smallWall / smallPages),
              reporter.Repetitions(name + "/50000"), goal);
  std::printf("  time per page: 10,000 messages %.2f us, 50,000 messages %.2f us (CPU)\n", smallCpu / smallPages * 1e3,
              largeCpu / largePages * 1e3);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    double smallCpu, largeCpu;
    PrintPerPage(reporter, "BM_PageStoredSession", "a session of the data store over its database (user figure)",
                 "a figure", smallCpu, largeCpu);
    double smallWall, largeWall, smallStore, largeStore, smallStoreWall, largeStoreWall;
    if (!PrintPerPage(reporter, "BM_PageInMemoryStore", "session over a store holding every message in memory",
                      "a figure", smallCpu, largeCpu) ||
        !reporter.Median("BM_PageInMemoryStore/10000", smallCpu, smallWall) ||
        !reporter.Median("BM_PageInMemoryStore/50000", largeCpu, largeWall) ||
        !reporter.Median("BM_StoreLookupsAlone/10000", smallStore, smallStoreWall) ||
        !reporter.Median("BM_StoreLookupsAlone/50000", largeStore, largeStoreWall)) {
      std::printf("per page, 50,000 / 10,000 messages, the session's own work: not measured\n");
      return;
    }
    // What grows is the store's look-ups (memory-bound: the larger cache misses more); the rest is the session's.
    const double smallPages = 10000.0 / kPageSize, largePages = 50000.0 / kPageSize;
    const double smallOwn = (smallCpu - smallStore) / smallPages * 1e3,
                 largeOwn = (largeCpu - largeStore) / largePages * 1e3;
    const double smallOwnWall = (smallWall - smallStoreWall) / smallPages * 1e3,
                 largeOwnWall = (largeWall - largeStoreWall) / largePages * 1e3;
    std::printf("  the store's look-ups alone per page: 10,000 messages %.2f us, 50,000 messages %.2f us (CPU)\n",
                smallStore / smallPages * 1e3, largeStore / largePages * 1e3);
    std::printf("  the session's own work per page (paging - look-ups): 10,000 %.2f us, 50,000 %.2f us (CPU)\n",
                smallOwn, largeOwn);
    if (smallOwn <= 0 || smallOwnWall <= 0) {
      std::printf("per page, 50,000 / 10,000 messages, the session's own work: not measured\n");
      return;
    }
    std::printf(
        "per page, 50,000 / 10,000 messages, the session's own work: %.2f CPU, %.2f wall (median of %zu; "
        "goal <= 1.20)\n",
        largeOwn / smallOwn, largeOwnWall / smallOwnWall, reporter.Repetitions("BM_PageInMemoryStore/50000"));
  });
}
