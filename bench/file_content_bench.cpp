// One page of shared files over 100,000 cached files, and the file-name index build over 100,000 names.
// The provider answers SelectSessionFiles (a one-to-one chat of 1,000 files among 80 chats) and SelectAllFiles
// (own file-list entries and everything shared with the user) from memory; the baseline is what a reviewer
// would write over the same rows: an in-memory SQLite table with an index on (session, time) and one on time,
// read with ORDER BY time DESC and LIMIT into the same entries (21 rows for the session page, which the
// provider also gives: count + 1; for all files, 20 of each side as the provider does, then the newest 20).
// The index build adds 100,000 names to a FileSearchIndex against inserting them into an SQLite FTS5 table;
// both print their time and the memory they hold afterwards. Release build; sides interleaved at random.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_times.h"
#include "hux/number.h"
#include "messenger_files/file_search_index.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/local_file_content_provider.h"
#include "messenger_store/file_info_container.h"

namespace {

using namespace ns_kelu_messager;

// The session loop in Fixture names its chats peer0 to peer79 from this count, and the two loops
// together must give the 100,000 different values of i over which TimeOf never repeats a time.
constexpr int kSessions = 80;
constexpr int kFilesPerSession = 1000;
constexpr int kListFiles = 20000;  // 80,000 + 20,000 = 100,000 cached files
constexpr int kPage = 20;
// Later than every file time, since TimeOf ends at 1'605'999'940'000, so a page anchored here
// starts at the newest file.
constexpr int64_t kAnchor = 4'000'000'000'000;
// Half way back through the files' times: a later page, whose newer files the provider walks past.
constexpr int64_t kMidAnchor = 1'600'000'000'000 + 50'000LL * 60'000;
const Hux::CStringW kMe = u"me@chat.example.com";
// Must name one of the chats Fixture creates; with an unknown peer the SQLite page would be empty
// and its size check would end the run.
const Hux::CStringW kSession = u"peer42@chat.example.com";

// Unlike assert, this stays active in a release build. That matters because callers put the work
// itself, such as sqlite3_step or OnFileInfoAdded, inside the argument.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "file_content_bench: %s failed\n", what);
    std::exit(1);
  }
}

const char16_t* const kWords[] = {u"Report", u"holiday", u"IMG", u"final", u"budget", u"scan", u"notes", u"draft"};

// Each i gives a different name, because i % 8 picks the first word and i / 8 is written out as
// the number. For i = 42 the parts are word 2, the number 5 and word 5: IMG_5-scan.pdf.
Hux::CStringW NameOf(int i) {
  return Hux::CStringW(kWords[i % 8]) + u"_" + Hux::IntToStringW(i / 8) + u"-" + kWords[(i / 8) % 8] + u".pdf";
}

// Times spread so the sessions' and the list's files interleave.
int64_t TimeOf(int i) { return 1'600'000'000'000 + static_cast<int64_t>((i * 7919LL) % 100000) * 60'000; }

// Without share infos, or (as the data store gives them) one per file, here with the file's one share
// at its own time, so the order is the same.
class PlainContainer : public IKeluFileInfoContainer {
 public:
  explicit PlainContainer(bool withShares) : withShares_(withShares) {}
  Hux::CStringW& GetMyJidForFiles(Hux::CStringW& jid) override { return jid = kMe; }
  IKeluFileDownloadInfo* GetFileDownloadInfo(const Hux::CStringW&) override { return nullptr; }
  // Makes the share info on the first request for an id and returns the same object afterwards.
  // The share time is whatever nextShareTime holds at that first request, so Fixture sets it just
  // before handing each row to the provider.
  IKeluFileShareInfo* GetFileShareInfo(const Hux::CStringW& webFileId, int32_t) override {
    if (!withShares_) return nullptr;
    // A reference to the map slot, which operator[] creates empty for a new id; assigning through
    // it below is what stores the info.
    auto& info = infos_[webFileId];
    if (!info) {
      info = std::make_unique<CKeluFileShareInfo>();
      info->SetWebFileId(webFileId);
      auto* action = new CKeluFileShareAction();
      action->SetWebFileId(webFileId);
      action->SetSharedSessionId(kSession);
      action->SetShareTime(nextShareTime);
      info->AddAction(action);
    }
    return info.get();
  }
  int CopyFileToWebId(const Hux::CStringW&, const Hux::CStringW&) override { return 0; }

  int64_t nextShareTime = 0;

 private:
  bool withShares_;
  // Owns the infos whose raw pointers GetFileShareInfo hands out. Nothing is erased and each
  // object sits behind its own unique_ptr, so those pointers hold while the map grows and until
  // the container goes.
  std::map<Hux::CStringW, std::unique_ptr<CKeluFileShareInfo>> infos_;
};

// Narrows each UTF-16 unit to one char, which is valid UTF-8 for ASCII text alone. The names
// NameOf builds are ASCII.
std::string Utf8Of(const Hux::CStringW& text) { return std::string(text.str().begin(), text.str().end()); }

// Holds the same 100,000 files twice, in the provider and in an in-memory SQLite table. One loop
// body feeds both, so the two sides answer from equal rows, and the row number n is the id on
// both, which lets a reader recover a file's time as TimeOf(id).
struct Fixture {
  explicit Fixture(bool withShares) : container(withShares) {
    // The container is in place before the first row, so a share info requested while a row is
    // being added gets that row's time.
    provider.SetFileInfoContainer(&container);
    provider.CreateIndex();
    Require(sqlite3_open(":memory:", &db) == SQLITE_OK, "open");
    Exec(
        "CREATE TABLE files(id INTEGER PRIMARY KEY, session TEXT, message_file_id TEXT, web_file_id TEXT, "
        "name TEXT, type INTEGER, size INTEGER, time INTEGER, owner TEXT, list INTEGER)");
    // Serves the session page without a sort: the session is fixed by equality, and its entries
    // already lie in time order.
    Exec("CREATE INDEX files_session_time ON files(session, time)");
    // Serves the all-files queries: SQLite can walk back from the anchor in time order, test the
    // owner of each row and stop at the limit.
    Exec("CREATE INDEX files_time ON files(time)");
    // One transaction around all the inserts; otherwise each row would be a transaction of its
    // own.
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    Require(sqlite3_prepare_v2(db, "INSERT INTO files VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr) == SQLITE_OK,
            "prepare insert");
    // Runs on through both loops: 0 to 79,999 are message files, 80,000 to 99,999 file-list
    // entries, so ids, names and times do not repeat between them.
    int n = 0;
    for (int s = 0; s < kSessions; ++s) {
      const Hux::CStringW session = Hux::CStringW(u"peer") + Hux::IntToStringW(s) + u"@chat.example.com";
      for (int f = 0; f < kFilesPerSession; ++f, ++n) {
        FileInfoRow row;
        row.row_id = n;
        row.session_id = session;
        row.message_file_id = Hux::CStringW(u"msg-") + Hux::IntToStringW(n);
        row.web_file_id = Hux::CStringW(u"web-") + Hux::IntToStringW(n);
        row.file_name = NameOf(n);
        row.file_size = 1000 + n;
        row.file_time = TimeOf(n);
        container.nextShareTime = row.file_time;
        Require(provider.OnFileInfoAdded(row) == 1, "add message file");
        Insert(insert, n, row.session_id, row.message_file_id, row.web_file_id, row.file_name, row.file_type,
               row.file_size, row.file_time, Hux::CStringW(), 0);
      }
    }
    for (int l = 0; l < kListFiles; ++l, ++n) {
      FileShareRow row;
      row.row_id = n;
      row.web_file_id = Hux::CStringW(u"web-") + Hux::IntToStringW(n);
      row.file_name = NameOf(n);
      row.extension = u"pdf";
      row.file_size = 1000 + n;
      row.file_time = TimeOf(n);
      // Odd entries are the user's own and even ones a colleague's, 10,000 each, so both all-files
      // queries have far more than a page to find.
      row.owner_jid = l % 2 ? kMe : Hux::CStringW(u"colleague@chat.example.com");
      row.attribute_set = 1;
      container.nextShareTime = row.file_time;
      Require(provider.OnFileShareAdded(row) == 1, "add list file");
      // The empty session keeps these rows out of the session page, and the final 1 marks them for
      // the own-files query.
      Insert(insert, n, Hux::CStringW(), Hux::CStringW(), row.web_file_id, row.file_name, 100, row.file_size,
             row.file_time, row.owner_jid, 1);
    }
    // A statement left open would make sqlite3_close in the destructor refuse to close the
    // database.
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  ~Fixture() { sqlite3_close(db); }

  void Exec(const char* sql) { Require(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
  // The bind positions count from 1 and follow the column order of CREATE TABLE.
  void Insert(sqlite3_stmt* st, int id, const Hux::CStringW& session, const Hux::CStringW& messageFileId,
              const Hux::CStringW& webFileId, const Hux::CStringW& name, int type, int size, int64_t time,
              const Hux::CStringW& owner, int list) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset. On the first
    // call the reset does nothing.
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, id);
    // SQLITE_TRANSIENT makes SQLite copy the text, since the caller's row and temporary strings
    // are gone before the statement is next used.
    sqlite3_bind_text16(st, 2, session.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text16(st, 3, messageFileId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text16(st, 4, webFileId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text16(st, 5, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 6, type);
    sqlite3_bind_int(st, 7, size);
    sqlite3_bind_int64(st, 8, time);
    sqlite3_bind_text16(st, 9, owner.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 10, list);
    Require(sqlite3_step(st) == SQLITE_DONE, "insert");
  }

  // Declared before the provider, which is given a pointer to it, so it is destroyed after the
  // provider.
  PlainContainer container;
  LocalFileContentProvider provider;
  sqlite3* db = nullptr;
};

// Built on the first call and then shared by the benchmarks. They call it ahead of their timing
// loop, so loading the files is not measured.
Fixture& Files() {
  static Fixture fixture(false);
  return fixture;
}

Fixture& SharedFiles() {
  static Fixture fixture(true);
  return fixture;
}

// SQLite's text pointer lasts only until the statement is stepped or reset, so the text is taken
// into a string at once. Insert binds text to all the text columns, so no NULL column arrives
// here.
Hux::CStringW Text16(sqlite3_stmt* st, int column) {
  const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(st, column));
  return Hux::CStringW(text);
}

// Reads columns by position, so it must change together with kColumns. It appends to out, which
// the caller clears, and stops at any result other than a row; an SQLite error therefore shows up
// as a short page in the caller's size check.
void ReadEntries(sqlite3_stmt* st, FileContentList& out) {
  while (sqlite3_step(st) == SQLITE_ROW) {
    FileContentEntry entry;
    entry.id = {sqlite3_column_int(st, 0), 0};
    entry.sessionId = Text16(st, 1);
    entry.messageFileId = Text16(st, 2);
    entry.webFileId = Text16(st, 3);
    entry.name = Text16(st, 4);
    entry.fileType = sqlite3_column_int(st, 5);
    entry.size = static_cast<uint64_t>(sqlite3_column_int(st, 6));
    out.push_back(entry);
  }
}

// Ends in a space so that a WHERE clause can be appended directly. The time is not among the
// columns; where it is needed it comes from TimeOf(id).
constexpr char kColumns[] = "SELECT id, session, message_file_id, web_file_id, name, type, size FROM files ";

void BM_SessionPage_Provider(benchmark::State& state) {
  Fixture& f = state.range(1) ? SharedFiles() : Files();
  FileSessionQuery query;
  query.id = kSession;
  query.count = kPage;
  query.anchor = state.range(0) ? kMidAnchor : kAnchor;
  // The timed loop reuses this one query, so building it costs the provider nothing in the
  // measurement.
  query.masks = {2, 1};
  FileContentList result;
  for (auto _ : state) {
    result.clear();
    Require(f.provider.SelectSessionFiles(query, result) == 1, "session page");
  }
  Require(result.size() == kPage + 1, "session page size");
}

void BM_SessionPage_Sqlite(benchmark::State& state) {
  Fixture& f = Files();
  sqlite3_stmt* st = nullptr;
  // The anchor itself is included by <=, and the limit is bound as kPage + 1, so both sides return
  // 21 entries.
  const std::string sql = std::string(kColumns) + "WHERE session=? AND time<=? ORDER BY time DESC LIMIT ?";
  Require(sqlite3_prepare_v2(f.db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK, "prepare page");
  FileContentList result;
  for (auto _ : state) {
    result.clear();
    sqlite3_reset(st);
    // SQLITE_STATIC skips the copy, which is allowed because kSession outlives the statement.
    sqlite3_bind_text16(st, 1, kSession.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, state.range(0) ? kMidAnchor : kAnchor);
    sqlite3_bind_int(st, 3, kPage + 1);
    ReadEntries(st, result);
  }
  sqlite3_finalize(st);
  Require(result.size() == kPage + 1, "sqlite page size");
}

void BM_AllFiles_Provider(benchmark::State& state) {
  Fixture& f = state.range(0) ? SharedFiles() : Files();
  FileContentList result;
  for (auto _ : state) {
    result.clear();
    Require(f.provider.SelectAllFiles(result, kAnchor, kPage, 0) == 1, "all files");
  }
  Require(result.size() == kPage, "all files size");
}

void BM_AllFiles_Sqlite(benchmark::State& state) {
  Fixture& f = Files();
  // Shared with me (any owner but me), own file-list entries, then the newest of both.
  const std::string shared =
      std::string(kColumns) + "WHERE time<=?1 AND (owner='' OR owner<>?2) ORDER BY time DESC LIMIT ?3";
  // About one row in ten is the user's own, so a walk down the time index passes some 200 rows to
  // find 20. The numbered parameters let both statements take the same three bindings.
  const std::string own = std::string(kColumns) + "WHERE time<=?1 AND list=1 AND owner=?2 ORDER BY time DESC LIMIT ?3";
  sqlite3_stmt* a = nullptr;
  sqlite3_stmt* b = nullptr;
  Require(sqlite3_prepare_v2(f.db, shared.c_str(), -1, &a, nullptr) == SQLITE_OK, "prepare shared");
  Require(sqlite3_prepare_v2(f.db, own.c_str(), -1, &b, nullptr) == SQLITE_OK, "prepare own");
  FileContentList result;
  std::vector<std::pair<int64_t, FileContentEntry>> both;
  for (auto _ : state) {
    both.clear();
    for (sqlite3_stmt* st : {a, b}) {
      FileContentList part;
      sqlite3_reset(st);
      sqlite3_bind_int64(st, 1, kAnchor);
      sqlite3_bind_text16(st, 2, kMe.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 3, kPage);
      ReadEntries(st, part);
      // The time is kept beside the entry as the sort key. std::move is only a cast here, so
      // reading e.id in the same call is fine in either order of evaluation. The two owner
      // conditions exclude each other, so no file appears twice.
      for (auto& e : part) both.emplace_back(TimeOf(e.id.first), std::move(e));
    }
    // Twenty from each side are enough, as the newest 20 overall cannot include more than 20 from
    // one side. At most 40 entries are sorted.
    std::stable_sort(both.begin(), both.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    result.clear();
    for (size_t i = 0; i < both.size() && result.size() < kPage; ++i) result.push_back(both[i].second);
  }
  sqlite3_finalize(a);
  sqlite3_finalize(b);
  Require(result.size() == kPage, "sqlite all files size");
}

constexpr int kNames = 100000;

size_t HeapInUse() { return mallinfo2().uordblks; }

// Filled by the two build benchmarks and read by PrintRatio under the same keys; a later
// repetition overwrites an earlier one.
std::map<std::string, double> g_memory;

void BM_IndexBuild_FileSearchIndex(benchmark::State& state) {
  std::vector<FileContentEntry> entries(kNames);
  for (int i = 0; i < kNames; ++i) {
    entries[static_cast<size_t>(i)].id = {i, 0};
    entries[static_cast<size_t>(i)].name = NameOf(i);
  }
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto index = std::make_unique<FileSearchIndex>();
    for (const FileContentEntry& entry : entries) index->AddEntry(entry);
    // Reading the heap and destroying the index both fall in the pause, so the timing covers the
    // build alone. The reading must come before the reset, while the index still holds its memory.
    state.PauseTiming();
    g_memory["index"] = static_cast<double>(HeapInUse() - before);
    index.reset();
    state.ResumeTiming();
  }
}

void BM_IndexBuild_SqliteFts5(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back(Utf8Of(NameOf(i)));
  for (auto _ : state) {
    // Counts what SQLite holds in the whole process, including fixture databases already open, so
    // only the difference across the build is meaningful. It is taken before the open so that the
    // connection counts too.
    const int64_t before = sqlite3_memory_used();
    sqlite3* db = nullptr;
    Require(sqlite3_open(":memory:", &db) == SQLITE_OK, "open fts");
    Require(
        sqlite3_exec(db, "CREATE VIRTUAL TABLE names USING fts5(name); BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK,
        "fts5 table");
    sqlite3_stmt* st = nullptr;
    Require(sqlite3_prepare_v2(db, "INSERT INTO names(rowid, name) VALUES(?, ?)", -1, &st, nullptr) == SQLITE_OK,
            "prepare fts");
    for (int i = 0; i < kNames; ++i) {
      sqlite3_reset(st);
      sqlite3_bind_int(st, 1, i);
      // No copy is needed: names is filled before the loop and stays unchanged until after the
      // statement is finalized.
      sqlite3_bind_text(st, 2, names[static_cast<size_t>(i)].c_str(), -1, SQLITE_STATIC);
      Require(sqlite3_step(st) == SQLITE_DONE, "insert fts");
    }
    sqlite3_finalize(st);
    Require(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit fts");
    state.PauseTiming();
    // Taken after the commit with the database still open. An FTS5 table declared this way also
    // stores the names themselves, so the figure covers text as well as index.
    g_memory["fts5"] = static_cast<double>(sqlite3_memory_used() - before);
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

constexpr int kRepetitions = 9;

// The repetition count becomes part of the reported benchmark name, and Median searches for it;
// PrintRatio must therefore pass the same number. The unit here must likewise match the "us"
// printed there.
void Repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}
void Builds(benchmark::internal::Benchmark* b) {
  // One build per repetition. Fixing the iterations adds "/iterations:1" to the reported name, and
  // the 5 is repeated in PrintRatio's call for the index build.
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

// First argument 0: the first page; 1: a page half way back. Provider's last argument 1: every file has a
// share info.
BENCHMARK(BM_SessionPage_Provider)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Apply(Repeated);
BENCHMARK(BM_SessionPage_Sqlite)->Arg(0)->Arg(1)->Apply(Repeated);
BENCHMARK(BM_AllFiles_Provider)->Arg(0)->Arg(1)->Apply(Repeated);
BENCHMARK(BM_AllFiles_Sqlite)->Apply(Repeated);
BENCHMARK(BM_IndexBuild_FileSearchIndex)->Apply(Builds);
BENCHMARK(BM_IndexBuild_SqliteFts5)->Apply(Builds);

class RatioReporter : public bench::RunTimes {
 public:
  // Keeps CPU times by benchmark name, then passes the runs on to the base class, whose times_
  // supplies the wall times in Print.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred) cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    RunTimes::ReportRuns(runs);
  }
  void PrintRatio() const {
    Print("one page of 20, SelectSessionFiles over 100k cached files / SQLite ORDER BY time LIMIT",
          "BM_SessionPage_Provider/0/0", "BM_SessionPage_Sqlite/0", kRepetitions, "us", "goal <= 1");
    // Compared with the same SQLite run as above, since the baseline has no share infos and always
    // reads Files().
    Print("the same, every file with a share info", "BM_SessionPage_Provider/0/1", "BM_SessionPage_Sqlite/0",
          kRepetitions, "us", "goal <= 1");
    Print("a page of 20 half way back, SelectSessionFiles / SQLite ORDER BY time LIMIT", "BM_SessionPage_Provider/1/0",
          "BM_SessionPage_Sqlite/1", kRepetitions, "us", "no goal");
    Print("one page of 20, SelectAllFiles over 100k cached files / SQLite ORDER BY time LIMIT",
          "BM_AllFiles_Provider/0", "BM_AllFiles_Sqlite", kRepetitions, "us", "goal <= 1");
    Print("the same, every file with a share info", "BM_AllFiles_Provider/1", "BM_AllFiles_Sqlite", kRepetitions, "us",
          "goal <= 1");
    Print("index build of 100k names, FileSearchIndex / SQLite FTS5", "BM_IndexBuild_FileSearchIndex",
          "BM_IndexBuild_SqliteFts5", 5, "ms", "no goal; memory below");
    auto index = g_memory.find("index");
    auto fts = g_memory.find("fts5");
    // Either figure is missing when a benchmark filter left that build out; the line is then
    // skipped.
    if (index != g_memory.end() && fts != g_memory.end()) {
      std::printf("memory held after the build: FileSearchIndex %.1f MiB, SQLite FTS5 %.1f MiB (ratio %.2f)\n",
                  index->second / 1048576.0, fts->second / 1048576.0, index->second / fts->second);
    }
  }

 private:
  // Prints measured over baseline, so 12 us against 16 us shows as 0.75 and below 1 means the
  // provider or index was faster. Without both wall medians it prints nothing; without CPU medians
  // it drops just that part.
  void Print(const char* what, const char* measured, const char* baseline, int repetitions, const char* unit,
             const char* goal) const {
    auto a = Median(times_, measured, repetitions);
    auto b = Median(times_, baseline, repetitions);
    auto ca = Median(cpu_, measured, repetitions);
    auto cb = Median(cpu_, baseline, repetitions);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    // CPU first: the machine is shared and wall time swings with the neighbours.
    std::printf("%s = ", what);
    if (ca != cpu_.end() && cb != cpu_.end() && cb->second > 0) std::printf("%.2f CPU, ", ca->second / cb->second);
    std::printf("%.2f wall (%.1f %s / %.1f %s wall; medians of %d runs; %s)\n", a->second / b->second, a->second, unit,
                b->second, unit, repetitions, goal);
  }
  // Tries the name with fixed iterations, then with repetitions alone, then bare, as for a run
  // without repetitions. For example BM_SessionPage_Sqlite/0 is found as
  // BM_SessionPage_Sqlite/0/repeats:9_median. The result points into the map passed in and must be
  // compared with that map's end().
  static std::map<std::string, double>::const_iterator Median(const std::map<std::string, double>& times,
                                                              const std::string& name, int repetitions) {
    auto it = times.find(name + "/iterations:1/repeats:" + std::to_string(repetitions) + "_median");
    if (it != times.end()) return it;
    it = times.find(name + "/repeats:" + std::to_string(repetitions) + "_median");
    return it != times.end() ? it : times.find(name);
  }
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool interleavingGiven = false;
  for (char* arg : args)
    interleavingGiven = interleavingGiven || std::string(arg).starts_with("--benchmark_enable_random_interleaving");
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // Goes right after the program name, and only when the command line does not set the option
  // itself, so a user can still pass =false.
  if (!interleavingGiven) args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  // Added after count is taken, because argv ends in a null pointer that argc does not include.
  args.push_back(nullptr);
  RatioReporter reporter;
  return bench::RunAndPrintRatio(count, args.data(), reporter);
}
