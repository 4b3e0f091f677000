// Inserts 100,000 message rows in one transaction and loads the last 100 messages of each of 5,000
// sessions, once through SqliteMessengerDB and once with raw prepared statements on the same schema,
// then prints how much slower the database layer is.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 100000;
constexpr int kSessions = 5000;
constexpr int kPageSize = 100;

Hux::CStringW Wide(const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); }

std::vector<MessageRow> MakeMessages() {
  std::vector<MessageRow> rows(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    MessageRow& m = rows[i];
    m.peer_jid = Wide("user" + std::to_string(i % kSessions) + "@chat.example.com");
    m.sender_name = Wide("User " + std::to_string(i % kSessions));
    m.time = Hux::Time::FromTimeT(1700000000 + i);
    m.outgoing = i % 3 == 0;
    m.message_type = 0;
    m.body = Wide("message body number " + std::to_string(i) + " with some ordinary chat text");
    m.message_id = Wide("5C1D2E3F-0000-4000-8000-" + std::to_string(100000000000LL + i));
    m.server_time_text = Wide(std::to_string(1700000000000LL + i));
    m.server_time = 1700000000000LL + i;
  }
  return rows;
}

const std::vector<MessageRow>& Messages() {
  static const std::vector<MessageRow> rows = MakeMessages();
  return rows;
}

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "msgdb_bench_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

MessengerAccountInfo Account() {
  MessengerAccountInfo a(0);
  a.SetJid(u"bench@chat.example.com");
  return a;
}

// Raw statements on the schema the database layer made, binding and reading the same columns.
class RawDb {
 public:
  explicit RawDb(const fs::path& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_,
                       "INSERT INTO message(time, sender_name, peer_jid, group_id, outgoing, type, body, state, "
                       "attachment_id, read, message_id, server_time_text, mentions, sender_resource, flags, "
                       "server_time, update_time, extension, e2e, xmpp_value, giphy_id, session_key) "
                       "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_,
                       "SELECT id, time, sender_name, peer_jid, group_id, outgoing, type, body, state, "
                       "attachment_id, read, message_id, server_time_text, mentions, sender_resource, flags, "
                       "server_time, update_time, extension, e2e, xmpp_value, giphy_id FROM message "
                       "WHERE session_key=? ORDER BY time DESC, id DESC LIMIT ?",
                       -1, &select_, nullptr);
  }
  ~RawDb() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }

  void InsertAll(const std::vector<MessageRow>& rows) {
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& m : rows) {
      int i = 0;
      sqlite3_bind_int64(insert_, ++i, m.time.ToInternalValue());
      Text(insert_, ++i, m.sender_name);
      Text(insert_, ++i, m.peer_jid);
      Text(insert_, ++i, m.group_id);
      sqlite3_bind_int(insert_, ++i, m.outgoing);
      sqlite3_bind_int(insert_, ++i, m.message_type);
      Text(insert_, ++i, m.body);
      sqlite3_bind_int(insert_, ++i, m.state);
      sqlite3_bind_int(insert_, ++i, m.attachment_row_id);
      sqlite3_bind_int(insert_, ++i, m.read);
      Text(insert_, ++i, m.message_id);
      Text(insert_, ++i, m.server_time_text);
      Text(insert_, ++i, m.mention_list);
      Text(insert_, ++i, m.sender_resource);
      sqlite3_bind_int64(insert_, ++i, m.flags);
      sqlite3_bind_int64(insert_, ++i, m.server_time);
      sqlite3_bind_int64(insert_, ++i, m.update_time);
      sqlite3_bind_zeroblob(insert_, ++i, 0);
      sqlite3_bind_zeroblob(insert_, ++i, 0);
      sqlite3_bind_int64(insert_, ++i, m.xmpp_value);
      Text(insert_, ++i, m.giphy_id);
      Text(insert_, ++i, m.SessionKey());
      sqlite3_step(insert_);
      sqlite3_reset(insert_);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }

  size_t LoadPage(const Hux::CStringW& session, std::vector<MessageRow>& out) {
    out.clear();
    Text(select_, 1, session);
    sqlite3_bind_int(select_, 2, kPageSize);
    while (sqlite3_step(select_) == SQLITE_ROW) {
      MessageRow m;
      int c = 0;
      m.row_id = sqlite3_column_int(select_, c++);
      m.time = Hux::Time::FromInternalValue(sqlite3_column_int64(select_, c++));
      m.sender_name = Read(c++);
      m.peer_jid = Read(c++);
      m.group_id = Read(c++);
      m.outgoing = sqlite3_column_int(select_, c++);
      m.message_type = sqlite3_column_int(select_, c++);
      m.body = Read(c++);
      m.state = sqlite3_column_int(select_, c++);
      m.attachment_row_id = sqlite3_column_int(select_, c++);
      m.read = sqlite3_column_int(select_, c++);
      m.message_id = Read(c++);
      m.server_time_text = Read(c++);
      m.mention_list = Read(c++);
      m.sender_resource = Read(c++);
      m.flags = static_cast<uint32_t>(sqlite3_column_int64(select_, c++));
      m.server_time = sqlite3_column_int64(select_, c++);
      m.update_time = sqlite3_column_int64(select_, c++);
      c += 2;  // extension and E2E blobs are empty here
      m.xmpp_value = sqlite3_column_int64(select_, c++);
      m.giphy_id = Read(c++);
      out.push_back(std::move(m));
    }
    sqlite3_reset(select_);
    std::reverse(out.begin(), out.end());
    return out.size();
  }

 private:
  static void Text(sqlite3_stmt* st, int i, const Hux::CStringW& s) {
    if (s.IsEmpty())
      sqlite3_bind_zeroblob(st, i, 0);
    else
      sqlite3_bind_blob(st, i, s.c_str(), s.GetLength() * 2, SQLITE_TRANSIENT);
  }
  Hux::CStringW Read(int col) {
    const void* p = sqlite3_column_blob(select_, col);
    int n = sqlite3_column_bytes(select_, col) / 2;
    return n > 0 ? Hux::CStringW(static_cast<const char16_t*>(p), n) : Hux::CStringW();
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

std::vector<Hux::CStringW> SessionKeys() {
  std::vector<Hux::CStringW> keys;
  for (int i = 0; i < kSessions; ++i) keys.push_back(Wide("user" + std::to_string(i) + "@chat.example.com"));
  return keys;
}

// A fresh account database holding the schema and, when asked, every message.
struct Fixture {
  TempFolder folder;
  std::unique_ptr<SqliteMessengerDB> db;
  fs::path file;

  explicit Fixture(bool fill) {
    db = std::make_unique<SqliteMessengerDB>(folder.path());
    db->OpenAccount(Account(), nullptr);
    file = db->open_folder() / "msg.db";
    if (fill) {
      db->BeginTransaction();
      for (const auto& m : Messages()) db->AddMessage(m);
      db->EndTransaction();
    }
  }
};

void BM_Insert_MessengerDB(benchmark::State& state) {
  const auto& rows = Messages();
  for (auto _ : state) {
    state.PauseTiming();
    Fixture f(false);
    state.ResumeTiming();
    f.db->BeginTransaction();
    for (const auto& m : rows) f.db->AddMessage(m);
    f.db->EndTransaction();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Insert_RawSqlite(benchmark::State& state) {
  const auto& rows = Messages();
  for (auto _ : state) {
    state.PauseTiming();
    Fixture f(false);
    f.db->Close();
    RawDb raw(f.file);
    state.ResumeTiming();
    raw.InsertAll(rows);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_LoadPages_MessengerDB(benchmark::State& state) {
  Fixture f(true);
  const auto keys = SessionKeys();
  std::vector<MessageRow> page;
  for (auto _ : state) {
    size_t loaded = 0;
    for (const auto& key : keys) {
      f.db->LoadMessagePage(key, page, kPageSize, 0, 0);
      loaded += page.size();
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(state.iterations() * kSessions);
}

void BM_LoadPages_RawSqlite(benchmark::State& state) {
  Fixture f(true);
  f.db->Close();
  RawDb raw(f.file);
  const auto keys = SessionKeys();
  std::vector<MessageRow> page;
  for (auto _ : state) {
    size_t loaded = 0;
    for (const auto& key : keys) loaded += raw.LoadPage(key, page);
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(state.iterations() * kSessions);
}

BENCHMARK(BM_Insert_MessengerDB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Insert_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPages_MessengerDB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPages_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& ours, const std::string& raw) const {
    auto a = times_.find(ours), b = times_.find(raw);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("%s: MessengerDB / raw SQLite = %.2f\n", what, a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("insert 100,000 messages in one transaction", "BM_Insert_MessengerDB/iterations:3",
                      "BM_Insert_RawSqlite/iterations:3");
  reporter.PrintRatio("last 100 messages of 5,000 sessions", "BM_LoadPages_MessengerDB/iterations:3",
                      "BM_LoadPages_RawSqlite/iterations:3");
  benchmark::Shutdown();
  return 0;
}
