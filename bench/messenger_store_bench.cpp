// Opens a data store over an account with 10,000 buddies, 1,000 groups of 50 members and 5,000 sessions
// and sorts the sessions unread-first, against raw SQLite statements that read the same rows (every
// buddy, group, member and session, the last message of the first 100 sessions) and sort the sessions
// the same way. Prints how much slower the store is. Seeding runs once, outside the timed region.
// The store must hold every buddy, group (with its members) and session it read, so the raw side
// copies the same columns into plain structs (texts as UTF-16 strings) rather than only stepping over
// them; it does not build maps or model objects. The file was closed cleanly before each open, so the
// store checks nothing for damage; the raw side opens it as the store does (bench/raw_store_open.h: the
// same header and schema reads, WAL and synchronous=NORMAL, a busy wait of 2 s, the in-use marker made at
// the open and removed at the close) and checks nothing either. The ratio is of the CPU time of every
// thread. Both sides run interleaved over five repetitions with the allocator as the product has it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/raw_store_open.h"
#include "bench/run_times.h"
#include "hux/number.h"
#include "kelu_data/client_data.h"
#include "messenger_store/messenger_data.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace {

namespace fs = std::filesystem;
using ns_kelu_messager::CKeluMessengerData;

constexpr int kBuddies = 10000;
constexpr int kGroups = 1000;
constexpr int kMembers = 50;
constexpr int kSessions = 5000;
const Hux::CStringW kMe = u"me@chat.example.com";

Hux::CStringW Buddy(int i) { return Hux::CStringW(u"user") + Hux::IntToStringW(i) + u"@chat.example.com"; }
Hux::CStringW Room(int i) { return Hux::CStringW(u"room") + Hux::IntToStringW(i) + u"@conference.chat.example.com"; }

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "messenger_store_bench: %s failed\n", what);
    std::exit(1);
  }
}

class ClientData : public kelu_data::IKeluClientData {
 public:
  IMessengerDB* GetMessengerDB() override { return db; }
  int OpenMessengerDB(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override { return 1; }
  int RenameAccountJid(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) override { return 0; }
  IMessengerDB* db = nullptr;
};

struct Fixture {
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "store_bench_XXXXXX").string();
    folder = ::mkdtemp(tmpl.data());
    SqliteMessengerDB db(folder);
    MessengerAccountInfo account(1);
    account.SetJid(kMe);
    Require(db.OpenAccount(account, nullptr) == 1, "open");
    db.BeginTransaction();
    for (int i = 0; i < kBuddies; ++i) {
      BuddyRow row;
      row.jid = row.email = Buddy(i);
      row.first_name = u"First";
      row.last_name = Hux::IntToStringW(i);
      Require(db.AddBuddy(row), "add buddy");
    }
    for (int g = 0; g < kGroups; ++g) {
      GroupRow row;
      row.jid = Room(g);
      row.name = Hux::CStringW(u"Room ") + Hux::IntToStringW(g);
      row.room_version = u"1";
      Require(db.AddGroup(row), "add group");
      WideList members;
      for (int m = 0; m < kMembers; ++m) members.push_back(Buddy((g * kMembers + m) % kBuddies));
      Require(db.SaveGroupMembers(row.jid, members), "add members");
    }
    for (int s = 0; s < kSessions; ++s) {
      MessageRow message;
      message.peer_jid = Buddy(s);
      message.outgoing = 0;
      message.message_type = 0;
      message.time = Hux::Time::FromTimeT(1700000000 + s);
      message.body = u"the last words of this chat";
      SessionRow session;
      session.session_id = Buddy(s);
      session.last_message_time = 1700000000 + (s * 7919) % kSessions;
      session.unread_count = s % 3 == 0 ? s % 5 : 0;
      session.last_message_row_id = db.AddMessage(message);
      Require(db.AddSession(session), "add session");
    }
    db.EndTransaction();
    file = (SqliteMessengerDB::AccountFolder(folder, kMe) / SqliteMessengerDB::kFileName).string();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  std::string file;
};

// Pauses the timer while what was read is freed (the model's teardown is not part of opening); a
// no-op for the untimed warm-up pass.
class Untimed {
 public:
  explicit Untimed(benchmark::State* state) : state_(state) {
    if (state_) state_->PauseTiming();
  }
  ~Untimed() {
    if (state_) state_->ResumeTiming();
  }

 private:
  benchmark::State* state_;
};

void OpenAndSortStore(const Fixture& f, benchmark::State* state) {
  SqliteMessengerDB db(f.folder);
  ClientData client;
  client.db = &db;
  Hux::HostInstallKeluClientData(&client);
  auto store = std::make_unique<CKeluMessengerData>();
  store->InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
  Require(store->GetSessionCount() == kSessions && store->GetBuddyCount() == kBuddies, "store load");
  int flag = 0;
  store->SortSessionsWith(&flag, nullptr);
  benchmark::DoNotOptimize(store->GetSessionAt(0));
  Untimed untimed(state);
  store.reset();
  Hux::HostInstallKeluClientData(nullptr);
}

void ReadAndSortRaw(const Fixture& f, benchmark::State* state);

Fixture& Seeded() {
  static Fixture fixture;
  // One untimed pass of each side first: whichever ran first would otherwise pay alone for the first
  // touch of the code and of the heap that the other then finds warm.
  static const bool warm = (OpenAndSortStore(fixture, nullptr), ReadAndSortRaw(fixture, nullptr), true);
  (void)warm;
  return fixture;
}

void BM_OpenAndSort_Store(benchmark::State& state) {
  Fixture& f = Seeded();
  for (auto _ : state) OpenAndSortStore(f, &state);
}

std::u16string Text(sqlite3_stmt* st, int column) {
  auto size = static_cast<size_t>(sqlite3_column_bytes(st, column));
  std::u16string text(size / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), sqlite3_column_blob(st, column), text.size() * sizeof(char16_t));
  return text;
}

// The buddy table's 27 columns: 20 texts and 7 numbers.
constexpr bool kBuddyTextColumn[27] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1};

struct RawBuddy {
  std::u16string texts[20];
  int64_t numbers[7] = {};
};

struct RawGroup {
  std::u16string jid, name, owner, roomVersion;
  int flags = 0;
  std::string admins;
  std::vector<std::u16string> members;
};

struct RawSession {
  std::u16string id;
  int64_t last = 0;
  int unread = 0;
  int lastId = -1;
};

void ReadAndSortRaw(const Fixture& f, benchmark::State* state) {
  {
    bench::RawStoreOpen open(f.file);
    sqlite3* db = open.db();
    sqlite3_stmt* st = nullptr;
    // Reserved to the seeded counts, so the raw side pays for no regrowth.
    std::vector<RawBuddy> buddies;
    buddies.reserve(kBuddies);
    sqlite3_prepare_v2(db, "SELECT * FROM buddy", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      RawBuddy& b = buddies.emplace_back();
      for (int c = 0, t = 0, n = 0; c < 27; ++c) {
        if (kBuddyTextColumn[c]) {
          b.texts[t++] = Text(st, c);
        } else {
          b.numbers[n++] = sqlite3_column_int64(st, c);
        }
      }
    }
    sqlite3_finalize(st);
    std::vector<RawGroup> groups;
    groups.reserve(kGroups);
    sqlite3_prepare_v2(db, "SELECT jid, name, owner, room_version, flags, admins FROM chat_group", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      RawGroup& g = groups.emplace_back();
      g.jid = Text(st, 0);
      g.name = Text(st, 1);
      g.owner = Text(st, 2);
      g.roomVersion = Text(st, 3);
      g.flags = sqlite3_column_int(st, 4);
      auto* p = static_cast<const char*>(sqlite3_column_blob(st, 5));
      if (p) g.admins.assign(p, static_cast<size_t>(sqlite3_column_bytes(st, 5)));
    }
    sqlite3_finalize(st);
    // Members in one pass in stored order, as the store reads them; a row of the same group as the one
    // before needs no look-up.
    std::unordered_map<std::u16string, RawGroup*> byJid;
    for (auto& g : groups) byJid.emplace(g.jid, &g);
    RawGroup* current = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_jid, member FROM group_member ORDER BY seq", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto size = static_cast<size_t>(sqlite3_column_bytes(st, 0));
      if (!current || size != current->jid.size() * sizeof(char16_t) ||
          std::memcmp(sqlite3_column_blob(st, 0), current->jid.data(), size) != 0) {
        auto it = byJid.find(Text(st, 0));
        current = it == byJid.end() ? nullptr : it->second;
      }
      if (!current) continue;
      if (current->members.empty()) current->members.reserve(kMembers);
      current->members.push_back(Text(st, 1));
    }
    sqlite3_finalize(st);
    std::vector<RawSession> sessions;
    sessions.reserve(kSessions);
    sqlite3_prepare_v2(db, "SELECT id, last_time, unread, last_message_id FROM session", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      RawSession s;
      s.id = Text(st, 0);
      s.last = sqlite3_column_int64(st, 1);
      s.unread = sqlite3_column_int(st, 2);
      s.lastId = sqlite3_column_int(st, 3);
      sessions.push_back(std::move(s));
    }
    sqlite3_finalize(st);
    auto unreadFirst = [](const RawSession& a, const RawSession& b) {
      if ((a.unread > 0) != (b.unread > 0)) return a.unread > 0;
      return a.last > b.last;
    };
    std::sort(sessions.begin(), sessions.end(), unreadFirst);
    size_t rows = 0;
    sqlite3_prepare_v2(db, "SELECT * FROM message WHERE session_key=? AND id=?", -1, &st, nullptr);
    for (size_t i = 0; i < 100 && i < sessions.size(); ++i) {
      sqlite3_bind_blob(st, 1, sessions[i].id.data(), static_cast<int>(sessions[i].id.size() * sizeof(char16_t)),
                        SQLITE_STATIC);
      sqlite3_bind_int(st, 2, sessions[i].lastId);
      while (sqlite3_step(st) == SQLITE_ROW) ++rows;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    std::sort(sessions.begin(), sessions.end(), unreadFirst);
    Require(buddies.size() == kBuddies && groups.size() == kGroups && sessions.size() == kSessions, "raw read");
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(groups.data());
    open.Close();
    // What was read is freed outside the timed region, as the store's model is.
    Untimed untimed(state);
    buddies.clear();
    groups.clear();
    sessions.clear();
  }
}

void BM_OpenAndSort_RawSqlite(benchmark::State& state) {
  Fixture& f = Seeded();
  for (auto _ : state) ReadAndSortRaw(f, &state);
}

BENCHMARK(BM_OpenAndSort_Store)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->Apply(
    bench::Repeated);
BENCHMARK(BM_OpenAndSort_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->Apply(
    bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("open and sort unread-first: data store / raw SQLite, same open (CPU of all threads)",
                        "BM_OpenAndSort_Store", "BM_OpenAndSort_RawSqlite", 1.5);
  });
}
