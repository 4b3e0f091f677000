// Opens a data store over an account with 10,000 buddies, 1,000 groups of 50 members and 5,000 sessions
// and sorts the sessions unread-first, against raw SQLite statements that read the same rows (every
// buddy, group, member and session, the last message of the first 100 sessions) and sort the sessions
// the same way. Prints how much slower the store is. Seeding runs once, outside the timed region.

#include <benchmark/benchmark.h>

#include "bench/run_times.h"
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

Fixture& Seeded() {
  static Fixture fixture;
  return fixture;
}

void BM_OpenAndSort_Store(benchmark::State& state) {
  Fixture& f = Seeded();
  for (auto _ : state) {
    SqliteMessengerDB db(f.folder);
    ClientData client;
    client.db = &db;
    Hux::HostInstallKeluClientData(&client);
    {
      CKeluMessengerData store;
      store.InitWithAccount(kMe, nullptr, {}, {}, nullptr, nullptr);
      Require(store.GetSessionCount() == kSessions && store.GetBuddyCount() == kBuddies, "store load");
      int flag = 0;
      store.SortSessionsWith(&flag, nullptr);
      benchmark::DoNotOptimize(store.GetSessionAt(0));
      state.PauseTiming();
    }
    Hux::HostInstallKeluClientData(nullptr);
    state.ResumeTiming();
  }
}

struct RawSession {
  std::vector<uint8_t> id;
  int64_t last = 0;
  int unread = 0;
  int lastId = -1;
};

size_t StepAll(sqlite3* db, const char* sql, int columns) {
  sqlite3_stmt* st = nullptr;
  Require(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK, sql);
  size_t rows = 0;
  std::vector<std::vector<uint8_t>> cells(static_cast<size_t>(columns));
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, c));
      cells[static_cast<size_t>(c)].assign(p, p + sqlite3_column_bytes(st, c));
    }
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

void BM_OpenAndSort_RawSqlite(benchmark::State& state) {
  Fixture& f = Seeded();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    Require(sqlite3_open(f.file.c_str(), &db) == SQLITE_OK, "raw open");
    size_t rows = StepAll(db, "SELECT * FROM buddy", 27);
    std::vector<std::vector<uint8_t>> groups;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT jid, name, owner, room_version, flags, admins FROM chat_group", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
      groups.emplace_back(p, p + sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT member FROM group_member WHERE group_jid=? ORDER BY seq", -1, &st, nullptr);
    for (const auto& g : groups) {
      sqlite3_bind_blob(st, 1, g.data(), static_cast<int>(g.size()), SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) rows += sqlite3_column_bytes(st, 0) > 0;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    std::vector<RawSession> sessions;
    sqlite3_prepare_v2(db, "SELECT id, last_time, unread, last_message_id FROM session", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      RawSession s;
      auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
      s.id.assign(p, p + sqlite3_column_bytes(st, 0));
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
    sqlite3_prepare_v2(db, "SELECT * FROM message WHERE session_key=? AND id=?", -1, &st, nullptr);
    for (size_t i = 0; i < 100 && i < sessions.size(); ++i) {
      sqlite3_bind_blob(st, 1, sessions[i].id.data(), static_cast<int>(sessions[i].id.size()), SQLITE_STATIC);
      sqlite3_bind_int(st, 2, sessions[i].lastId);
      while (sqlite3_step(st) == SQLITE_ROW) ++rows;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    std::sort(sessions.begin(), sessions.end(), unreadFirst);
    benchmark::DoNotOptimize(rows);
    sqlite3_close(db);
  }
}

BENCHMARK(BM_OpenAndSort_Store)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAndSort_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

class RatioReporter : public bench::RunTimes {
 public:
  void PrintRatio() const {
    auto a = times_.find("BM_OpenAndSort_Store/iterations:3");
    auto b = times_.find("BM_OpenAndSort_RawSqlite/iterations:3");
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("open and sort unread-first: data store / raw SQLite = %.2f (goal 1.5)\n", a->second / b->second);
  }

};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return bench::RunAndPrintRatio(argc, argv, reporter);
}
