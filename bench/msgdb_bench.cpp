// Inserts 100,000 message rows in one transaction, loads the last 100 messages of each of 500 sessions
// (200 messages each, so the limit applies) and opens the filled file, once through SqliteMessengerDB and
// once with raw statements on the same schema, then prints how much slower the database layer is. The
// file was closed cleanly before each open, so the layer checks nothing for damage; the raw open does what
// the layer's open does for such a file (bench/raw_store_open.h: the header and schema reads, WAL and
// synchronous=NORMAL, the in-use marker) and checks nothing either. An open takes under a millisecond, so
// each repetition times 100 of them: a handful swings by half on a loaded machine. Both sides run
// interleaved over five repetitions and the ratio is of median CPU times. Set-up and teardown run outside
// the timed region; a failing call ends the benchmark with an error instead of timing nothing.

#include <benchmark/benchmark.h>

#include "bench/raw_store_open.h"
#include "bench/run_times.h"
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 100000;
constexpr int kSessions = 500;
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
    Check(sqlite3_open(file.c_str(), &db_), "open");
    Check(sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr),
          "pragmas");
    Check(sqlite3_prepare_v2(db_,
                       "INSERT INTO message(time, sender_name, peer_jid, group_id, outgoing, type, body, state, "
                       "attachment_id, read, message_id, server_time_text, mentions, sender_resource, flags, "
                       "server_time, update_time, extension, e2e, xmpp_value, giphy_id, session_key, message_key) "
                       "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert_, nullptr),
          "prepare insert");
    Check(sqlite3_prepare_v2(db_,
                       "SELECT id, time, sender_name, peer_jid, group_id, outgoing, type, body, state, "
                       "attachment_id, read, message_id, server_time_text, mentions, sender_resource, flags, "
                       "server_time, update_time, extension, e2e, xmpp_value, giphy_id FROM message "
                       "WHERE session_key=? ORDER BY time DESC, id DESC LIMIT ?",
                       -1, &select_, nullptr),
          "prepare select");
  }
  ~RawDb() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }

  // A failed call ends the run: a benchmark of calls that did nothing measures nothing.
  void Check(int rc, const char* what) const {
    if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
    std::fprintf(stderr, "raw SQLite: %s failed: %s\n", what, db_ ? sqlite3_errmsg(db_) : "no connection");
    std::abort();
  }

  void InsertAll(const std::vector<MessageRow>& rows) {
    Check(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
    for (const auto& m : rows) {
      int i = 0;
      int rc = sqlite3_bind_int64(insert_, ++i, m.time.ToInternalValue());
      rc |= Text(insert_, ++i, m.sender_name);
      rc |= Text(insert_, ++i, m.peer_jid);
      rc |= Text(insert_, ++i, m.group_id);
      rc |= sqlite3_bind_int(insert_, ++i, m.outgoing);
      rc |= sqlite3_bind_int(insert_, ++i, m.message_type);
      rc |= Text(insert_, ++i, m.body);
      rc |= sqlite3_bind_int(insert_, ++i, m.state);
      rc |= sqlite3_bind_int(insert_, ++i, m.attachment_row_id);
      rc |= sqlite3_bind_int(insert_, ++i, m.read);
      rc |= Text(insert_, ++i, m.message_id);
      rc |= Text(insert_, ++i, m.server_time_text);
      rc |= Text(insert_, ++i, m.mention_list);
      rc |= Text(insert_, ++i, m.sender_resource);
      rc |= sqlite3_bind_int64(insert_, ++i, m.flags);
      rc |= sqlite3_bind_int64(insert_, ++i, m.server_time);
      rc |= sqlite3_bind_int64(insert_, ++i, m.update_time);
      rc |= sqlite3_bind_zeroblob(insert_, ++i, 0);
      rc |= sqlite3_bind_zeroblob(insert_, ++i, 0);
      rc |= sqlite3_bind_int64(insert_, ++i, m.xmpp_value);
      rc |= Text(insert_, ++i, m.giphy_id);
      rc |= Text(insert_, ++i, m.SessionKey());
      // The id's entry in the index of ids, as the store makes one (its key is a hash of the chat and the id).
      rc |= sqlite3_bind_int64(insert_, ++i, static_cast<int64_t>(std::hash<std::u16string>{}(m.message_id.str())));
      Check(rc, "bind");  // SQLITE_OK is 0: any failure leaves a bit set
      Check(sqlite3_step(insert_), "insert");
      Check(sqlite3_reset(insert_), "reset");
    }
    Check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), "commit");
  }

  size_t LoadPage(const Hux::CStringW& session, std::vector<MessageRow>& out) {
    out.clear();
    Check(Text(select_, 1, session) | sqlite3_bind_int(select_, 2, kPageSize), "bind");
    int rc;
    while ((rc = sqlite3_step(select_)) == SQLITE_ROW) {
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
    Check(rc, "select");
    Check(sqlite3_reset(select_), "reset");
    std::reverse(out.begin(), out.end());
    return out.size();
  }

 private:
  static int Text(sqlite3_stmt* st, int i, const Hux::CStringW& s) {
    if (s.IsEmpty()) return sqlite3_bind_zeroblob(st, i, 0);
    return sqlite3_bind_blob(st, i, s.c_str(), s.GetLength() * 2, SQLITE_TRANSIENT);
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
    Require(db->OpenAccount(Account(), nullptr) == 1, "open");
    file = db->open_folder() / SqliteMessengerDB::kFileName;
    if (fill) Fill(*db);
  }

  static void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "MessengerDB: %s failed\n", what);
    std::abort();
  }
  static void Fill(SqliteMessengerDB& db) {
    Require(db.BeginTransaction() != 0, "begin");
    for (const auto& m : Messages()) Require(db.AddMessage(m) >= 0, "add");
    Require(db.EndTransaction() == 1, "commit");
  }
};

// One filled file shared by the page and open benchmarks.
Fixture& Filled() {
  static const std::unique_ptr<Fixture> fixture = std::make_unique<Fixture>(true);
  return *fixture;
}

void BM_Insert_MessengerDB(benchmark::State& state) {
  Messages();
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<Fixture>(false);
    state.ResumeTiming();
    Fixture::Fill(*f->db);
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Insert_RawSqlite(benchmark::State& state) {
  const auto& rows = Messages();
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<Fixture>(false);
    f->db->Close();
    auto raw = std::make_unique<RawDb>(f->file);
    state.ResumeTiming();
    raw->InsertAll(rows);
    state.PauseTiming();
    raw.reset();
    f.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Every page is full: each session holds more messages than a page.
void BM_LoadPages_MessengerDB(benchmark::State& state) {
  Fixture& f = Filled();
  Fixture::Require(f.db->OpenAccount(Account(), nullptr) == 1, "open");
  const auto keys = SessionKeys();
  std::vector<MessageRow> page;
  for (auto _ : state) {
    size_t loaded = 0;
    for (const auto& key : keys) {
      Fixture::Require(f.db->LoadMessagePage(key, page, kPageSize, 0, 0) == 1 && page.size() == kPageSize, "page");
      loaded += page.size();
    }
    benchmark::DoNotOptimize(loaded);
  }
  f.db->Close();
  state.SetItemsProcessed(state.iterations() * kSessions);
}

void BM_LoadPages_RawSqlite(benchmark::State& state) {
  Fixture& f = Filled();
  f.db->Close();
  RawDb raw(f.file);
  const auto keys = SessionKeys();
  std::vector<MessageRow> page;
  for (auto _ : state) {
    size_t loaded = 0;
    for (const auto& key : keys) {
      Fixture::Require(raw.LoadPage(key, page) == kPageSize, "raw page");
      loaded += page.size();
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(state.iterations() * kSessions);
}

// Opening the 100,000-message file, closed cleanly: no damage check is due.
void BM_Open_MessengerDB(benchmark::State& state) {
  Fixture& f = Filled();
  f.db->Close();
  for (auto _ : state) {
    SqliteMessengerDB db(f.folder.path());
    Fixture::Require(db.OpenAccount(Account(), nullptr) == 1, "open");
    state.PauseTiming();
    db.Close();
    state.ResumeTiming();
  }
}

// The same open of the cleanly closed file: connect, read the header and schema, the layer's settings and
// in-use marker; closed (the marker removed) outside the timed region, as the layer's side is.
void BM_Open_RawSqlite(benchmark::State& state) {
  Fixture& f = Filled();
  f.db->Close();
  for (auto _ : state) {
    bench::RawStoreOpen open(f.file);
    state.PauseTiming();
    open.Close();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_Insert_MessengerDB)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_Insert_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_LoadPages_MessengerDB)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_LoadPages_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_Open_MessengerDB)->Unit(benchmark::kMillisecond)->Iterations(100)->Apply(bench::Repeated);
BENCHMARK(BM_Open_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(100)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
  bench::Medians reporter;
  return bench::RunThenPrint(argc, argv, reporter, [&] {
    reporter.PrintRatio("insert 100,000 messages in one transaction: MessengerDB / raw SQLite", "BM_Insert_MessengerDB",
                        "BM_Insert_RawSqlite", 1.3);
    reporter.PrintRatio("last 100 messages of 500 sessions: MessengerDB / raw SQLite", "BM_LoadPages_MessengerDB",
                        "BM_LoadPages_RawSqlite", 1.3);
    reporter.PrintRatio("open the 100,000-message file closed cleanly, same open: MessengerDB / raw SQLite",
                        "BM_Open_MessengerDB", "BM_Open_RawSqlite", 1.3);
  });
}
