// The host program's sign-in to a large account against a small one, as a user meets it. Each run starts
// kchat-host (--cpu-marks) on a data folder of its own side, waits for UI event 69 (the module's managers
// started), types "login" as the user does, and the host signs in through its web-service stand-in (a
// --ws-script that answers the e-mail sign-in with the account's chat address and password) and then logs in
// to its stand-in chat server (an --xmpp-script whose roster is the account's roster: every contact of the
// store with its name, in its roster group by that group's key, type and name). The stand-in reports the roster
// as the real client reports a stock server's (each contact as an item added, then the roster received), so
// the messenger matches every contact to its stored group, adding nothing and deleting nothing. The run ends
// at the end of the host's input (a clean quit, the store closed cleanly). The large account holds 5,000
// one-to-one chats (a message each) and 10,000 contacts in 10 roster groups; the small one, the baseline, 50
// chats and 100 contacts in the same 10 groups, seeded as signin_scale_bench seeds them
// (bench/signin_account.h). Both were signed in before: an untimed first run of each side made the host's own
// stores and signed in once, and the archive's catch-up time is stored (the stand-in's archive holds nothing
// newer), so both sign-ins are a returning user's.
//
// Measured per run, on both sides alike: the CPU of the whole process (every thread) from its start to the
// first chat login (the host's own reading, "host: cpu chat-login"), less the stand-ins' start (the CPU between
// the host's "services" and "stand-ins" marks: reading their scripts and indexing the chat stand-in's roster
// once, 10,000 entries on the large side, which no user's client does, then giving the parse's freed memory
// back to the system, so that the product neither reuses pages the stand-ins faulted in nor sees them go back
// later as its own growth shrinking; a real chat server's roster arrives after
// the login; the chat clients the module makes later answer from that one roster and keep no record of the calls
// the stand-in does not read, so no stand-in copy is left in the judged part), judged as large over small
// (goal: at most 1.5); the resident set's growth from UI event 69 (the stand-ins' scripts read, nothing signed
// in; the sides differ there only by the stand-in's one roster) to the roster in (the messenger's
// msg.OnUserDataReady after the stand-in sent the roster), read from /proc, compared as large less small in
// MB (goal: at most 10 MB more). Figures beside them: the resident set signed in itself, the whole process's
// CPU with the stand-ins' start, the CPU from the sign-in request (read from the process's CPU clock as the
// line is typed) to the chat login, and the CPU from the chat login to the roster in. Sides interleaved at
// random over five repetitions, medians. The wall time beside the CPU ratio is from the host's spawn to the
// chat login's line. After every run the store must hold the rows it was seeded with. KCHAT_SIGNIN_PERF=<prefix>
// adds an untimed large sign-in recorded by perf, cut at the chat login and at the roster in.
//
// Then, in runs of their own after those, the user's first look at the contacts, judged as large less small, each
// command's CPU from the line typed to its last line printed (read off a cheap command typed behind it), once the
// host is quiet: signed in with the chat login refused (the stand-in's script says so), so that no roster reads
// the contacts first, a "contacts search" that finds one contact on either side, the question that reads them
// (goal: at most 50 ms beyond the small account), and the resident set's growth over it (goal: at most 10 MB
// more); logged in with the roster in, the "roster" command, which lists the chat server's contacts too (goal: at
// most 50 ms beyond). A search that finds every contact, and roster signed in without the chat server, are shown
// as figures. Five runs a side of each kind, alternating, medians.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/host_child.h"
#include "bench/run_times.h"
#include "bench/signin_account.h"
#include "hux/string_convert.h"

namespace {

namespace fs = std::filesystem;
using bench::HostRequire;
using Clock = std::chrono::steady_clock;

constexpr char kEmail[] = "me@example.com";
constexpr auto kStepLimit = std::chrono::seconds(120);

std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// What the store holds: contacts, roster group members, chats and messages.
std::string StoreCounts(const fs::path& data) {
  const fs::path file = SqliteMessengerDB::AccountFolder(data, bench::kSignInMe) / SqliteMessengerDB::kFileName;
  sqlite3* db = nullptr;
  HostRequire(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "read the store");
  std::string counts;
  for (const char* table : {"buddy", "buddy_group", "buddy_group_member", "session", "message"}) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT count(*) FROM ") + table;
    HostRequire(
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW,
        "count the store's rows");
    counts += std::string(counts.empty() ? "" : " ") + table + "=" + std::to_string(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return counts;
}

// One account's data folder and the stand-ins' scripts.
struct Side {
  Side(int chats, int contacts) : contacts(contacts) {
    const fs::path data = folder.path / "data";
    const char* failed = bench::SeedSignInAccount(data, bench::kSignInMe, chats, contacts);
    HostRequire(failed == nullptr, failed);
    const std::string me = U8(bench::kSignInMe);
    bench::WriteTextFile(
        folder.path / "ws.json",
        std::string(R"({"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"sink": "OnLoginResult",)") +
            R"( "code": 0, "profile": {"2": "uid-1", "3": ")" + kEmail + R"(", "17": 100, "30": ")" + me +
            R"(", "31": "chat-secret"}}]}]})");
    // The roster as the server keeps it: each contact with its name and its group's "key##type##name".
    std::string chat = R"({"roster":[)";
    for (int i = 0; i < contacts; ++i) {
      const int g = i % bench::kSignInRosterGroups;
      chat += std::string(i ? "," : "") + R"({"jid":")" + U8(bench::SignInContact(i)) + R"(","name":"First )" +
              std::to_string(i) + R"(","group":")" + U8(bench::SignInGroupKey(g)) + "##0##" +
              U8(bench::SignInGroupName(g)) + R"("})";
    }
    bench::WriteTextFile(folder.path / "chat.json", chat + "]}");
    // A chat server that refuses the login: signed in without it, the account's contacts are read when first
    // asked for.
    bench::WriteTextFile(folder.path / "chat-refused.json", chat + R"(], "login": {"outcome": "refused"}})");
    seeded = StoreCounts(data);
  }

  std::vector<std::string> HostArgs(bool chatRefused = false) const {
    return {bench::HostProgram(), "--cpu-marks",
            "--data-dir",         (folder.path / "data").string(),
            "--ws-script",        (folder.path / "ws.json").string(),
            "--xmpp-script",      (folder.path / (chatRefused ? "chat-refused.json" : "chat.json")).string()};
  }

  bench::ScratchFolder folder{"host_signin_scale_bench"};
  int contacts;
  std::string seeded;  // the store's counts as seeded; every sign-in leaves them so
};

struct Run {
  double startToLoginMs = 0;    // the process's CPU at the first chat login
  double judgedMs = 0;          // less the stand-ins' start
  double requestToLoginMs = 0;  // less its CPU when the sign-in was asked for
  double startedMs = 0;         // its CPU at UI event 69
  double standInsMs = 0;        // the CPU of the stand-ins' start (their scripts read)
  double rosterMs = 0;          // from the chat login to the roster in
  double rssMb = 0;             // resident once the roster is in
  double rssStartMb = 0;        // resident at UI event 69: the stand-ins' scripts read, nothing signed in
  double rssGrowthMb = 0;       // from UI event 69 to the roster in
  double wallS = 0;             // from the spawn to the chat login's line
};

// The user's first look at the contacts in a run of its own (see MeasureFirstLooks).
struct FirstLook {
  double searchMs = 0;     // the first `contacts search` (one contact found), from the line typed to its answer printed
  double searchRssMb = 0;  // the resident set's growth over it
  double everyoneMs = 0;   // a search that finds every contact, typed after it, the same way
  double rosterMs = 0;     // the `roster` command typed after that
};

double CpuMs(clockid_t clock) {
  timespec t{};
  HostRequire(clock_gettime(clock, &t) == 0, "read the host's CPU clock");
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double RssMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// The value of a "host: cpu <step> <ms>" line, or -1 when `line` is not that step's.
double Mark(const std::string& line, const std::string& step) {
  const std::string head = "host: cpu " + step + " ";
  return line.rfind(head, 0) == 0 ? std::strtod(line.c_str() + head.size(), nullptr) : -1;
}

// Until the host has used at most a millisecond of CPU in 300 ms (at most 30 s): what the sign-in started is
// done, and a command's CPU is its own.
void WaitQuiet(clockid_t clock) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  for (double before = CpuMs(clock); Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double after = CpuMs(clock);
    if (after - before <= 1) return;
    before = after;
  }
}

// The CPU of one typed command, from the line written to the end of its answer: a cheap command typed behind
// it prints its line once the first is done (the commands run in the order typed).
double TimedCommand(int input, bench::HostLines& lines, clockid_t clock, const std::string& command) {
  const std::string typed = command + "\nstate\n";
  const double before = CpuMs(clock);
  HostRequire(write(input, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()), "type a command");
  std::string line;
  do {
    HostRequire(lines.Next(&line, kStepLimit), "a command's answer");
  } while (line.rfind("host: meeting state ", 0) != 0);
  return CpuMs(clock) - before;
}

// Once the host is quiet: a search that finds one contact on either side, one that finds every contact, then the
// whole list.
// With `profile`, perf records the first search alone into that file (attached to the host once it is quiet).
FirstLook LookOnceQuiet(int input, bench::HostLines& lines, clockid_t clock, pid_t pid, const char* profile = nullptr) {
  FirstLook look;
  WaitQuiet(clock);
  pid_t perf = -1;
  if (profile) {
    int perfOutput = -1;
    perf = bench::SpawnHost({"/usr/bin/perf", "record", "-q", "-F", "4999", "--call-graph", "dwarf", "-o", profile,
                             "-p", std::to_string(pid)},
                            nullptr, &perfOutput);
    close(perfOutput);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // attached
  }
  const double beforeSearchMb = RssMb(pid);
  look.searchMs = TimedCommand(input, lines, clock, "contacts search user42@");
  if (perf > 0) {
    kill(perf, SIGINT);
    int status = 0;
    waitpid(perf, &status, 0);
  }
  look.searchRssMb = RssMb(pid) - beforeSearchMb;
  look.everyoneMs = TimedCommand(input, lines, clock, "contacts search First");
  look.rosterMs = TimedCommand(input, lines, clock, "roster");
  return look;
}

// Signed in with the chat login refused, so that no roster comes in: the search is the first question that
// reads the account's contacts.
FirstLook FirstAskOnce(const Side& side, const char* profile = nullptr) {
  int input = -1, output = -1;
  const pid_t pid = bench::SpawnHost(side.HostArgs(true), &input, &output);
  clockid_t clock{};
  HostRequire(clock_getcpuclockid(pid, &clock) == 0, "the host's CPU clock");
  bench::HostLines lines(output);
  std::string line;
  const std::string login = std::string("login ") + kEmail + " any-password\nawait signed-in 120000\n";
  do {
    HostRequire(lines.Next(&line, kStepLimit), "UI event 69");
  } while (line != "ui 69 0");
  HostRequire(write(input, login.data(), login.size()) == static_cast<ssize_t>(login.size()), "ask for the sign-in");
  do {
    HostRequire(lines.Next(&line, kStepLimit), "the sign-in");
  } while (line.rfind("host: await signed-in -> ", 0) != 0);
  HostRequire(line == "host: await signed-in -> reached", "the sign-in");
  const FirstLook look = LookOnceQuiet(input, lines, clock, pid, profile);
  close(input);  // the end of input quits
  bench::ReapHost(pid, output);
  HostRequire(StoreCounts(side.folder.path / "data") == side.seeded, "a sign-in that leaves the store's rows");
  return look;
}

// With `profile`, the host runs under perf (call graphs from DWARF, as the Release build keeps no frame
// pointers), which writes "<profile>.<time stamp>" files: the start to the chat login, from there to the roster
// in, and the rest to the quit. The run's figures are then perf's, not the host's: such a run is not timed.
// With `look`, the run goes on once the roster is in: the first look at the contacts, measured there.
Run SignInOnce(const Side& side, const char* profile = nullptr, FirstLook* look = nullptr) {
  const auto spawned = Clock::now();
  int input = -1, output = -1;
  std::vector<std::string> args = side.HostArgs();
  if (profile) {
    const std::vector<std::string> perf = {
        "/usr/bin/env",           "perf", "record", "-q", "-F", "999", "--call-graph", "dwarf",
        "--switch-output=signal", "-o",   profile,  "--"};
    args.insert(args.begin(), perf.begin(), perf.end());
  }
  const pid_t pid = bench::SpawnHost(args, &input, &output);
  // perf writes what it recorded so far at each SIGUSR2.
  const auto cut = [&] {
    if (profile) kill(pid, SIGUSR2);
  };
  clockid_t clock{};
  HostRequire(clock_getcpuclockid(pid, &clock) == 0, "the host's CPU clock");
  bench::HostLines lines(output);
  Run run;
  std::string line;
  double services = -1, standIns = -1;
  while (run.startedMs <= 0) {
    HostRequire(lines.Next(&line, kStepLimit), "UI event 69 with its CPU mark");
    if (const double v = Mark(line, "services"); v >= 0) services = v;
    if (const double v = Mark(line, "stand-ins"); v >= 0) standIns = v;
    if (const double v = Mark(line, "started"); v >= 0) run.startedMs = v;
  }
  run.rssStartMb = RssMb(pid);
  HostRequire(services >= 0 && standIns >= 0, "the stand-ins' CPU marks");
  run.standInsMs = standIns - services;
  const double atRequest = CpuMs(clock);
  const std::string login = std::string("login ") + kEmail + " any-password\n";
  HostRequire(write(input, login.data(), login.size()) == static_cast<ssize_t>(login.size()), "ask for the sign-in");
  bool rosterSent = false;
  while (run.startToLoginMs <= 0 || run.rssMb <= 0) {
    HostRequire(lines.Next(&line, kStepLimit), "the chat login and the roster");
    if (const double v = Mark(line, "chat-login"); v >= 0) {
      run.startToLoginMs = v;
      run.requestToLoginMs = v - atRequest;
      run.wallS = std::chrono::duration<double>(Clock::now() - spawned).count();
      cut();
    } else if (line == "xmpp roster " + std::to_string(side.contacts)) {
      rosterSent = true;
    } else if (line == "msg.OnUserDataReady" && rosterSent) {
      // Also told once the store is open; the one after the roster sent is the roster in.
      run.rssMb = RssMb(pid);
      run.rosterMs = CpuMs(clock);
      cut();
    } else if (line == "msg.OnXmppLoggedIn 0") {
      HostRequire(run.startToLoginMs > 0, "the chat login's CPU mark");
    }
  }
  run.rosterMs -= run.startToLoginMs;
  run.judgedMs = run.startToLoginMs - run.standInsMs;
  if (look) *look = LookOnceQuiet(input, lines, clock, pid);
  run.rssGrowthMb = run.rssMb - run.rssStartMb;
  close(input);  // the end of input quits
  bench::ReapHost(pid, output);
  HostRequire(StoreCounts(side.folder.path / "data") == side.seeded, "a sign-in that leaves the store's rows");
  return run;
}

Side& Small() {
  static Side side(bench::kSignInSmallChats, bench::kSignInSmallContacts);
  return side;
}
Side& Large() {
  static Side side(bench::kSignInLargeChats, bench::kSignInLargeContacts);
  return side;
}

std::map<const Side*, std::vector<Run>>& Runs() {
  static std::map<const Side*, std::vector<Run>> runs;
  return runs;
}

void SignIn(benchmark::State& state, Side& side) {
  for (auto _ : state) {
    const Run run = SignInOnce(side);
    Runs()[&side].push_back(run);
    state.SetIterationTime(run.wallS);
    state.counters["cpu_ms"] = run.judgedMs;
  }
}

void BM_HostSignIn_Large(benchmark::State& state) { SignIn(state, Large()); }
void BM_HostSignIn_Small(benchmark::State& state) { SignIn(state, Small()); }

BENCHMARK(BM_HostSignIn_Large)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->Apply(bench::Repeated);
BENCHMARK(BM_HostSignIn_Small)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->Apply(bench::Repeated);

double Median(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.*field);
  return bench::MedianOf(std::move(v));
}

void PrintSide(const char* what, const std::vector<Run>& runs) {
  std::printf(
      "host sign-in, %s: %.0f ms of CPU from the start to the chat login less the stand-ins' start (the "
      "whole process %.0f ms, of it %.0f ms the stand-ins' start and %.0f ms to UI event 69; %.0f ms from the "
      "sign-in request), then %.0f ms to the roster in; %.1f MB resident with the roster in (medians of %zu; "
      "a figure)\n",
      what, Median(runs, &Run::judgedMs), Median(runs, &Run::startToLoginMs), Median(runs, &Run::standInsMs),
      Median(runs, &Run::startedMs), Median(runs, &Run::requestToLoginMs), Median(runs, &Run::rosterMs),
      Median(runs, &Run::rssMb), runs.size());
}

// "<what>, large / small: <ratio> CPU (<large> ms against <small> ms, median of N; a figure)".
void PrintFigure(const char* what, const std::vector<Run>& large, const std::vector<Run>& small, double Run::*field) {
  const double l = Median(large, field), s = Median(small, field);
  std::printf("%s, large / small: %.2f CPU (%.0f ms against %.0f ms, median of %zu; a figure)\n", what,
              s > 0 ? l / s : 0, l, s, large.size());
}

// "<what>, 10,000 contacts less 100: <large - small> <unit> (<large> against <small>, median of N; <goal>)".
void PrintLargeLessSmall(const char* what, const std::vector<FirstLook>& large, const std::vector<FirstLook>& small,
                         double FirstLook::*field, const char* unit, const std::string& goal) {
  std::vector<double> l, s;
  for (const FirstLook& look : large) l.push_back(look.*field);
  for (const FirstLook& look : small) s.push_back(look.*field);
  const double lm = bench::MedianOf(l), sm = bench::MedianOf(s);
  std::printf("%s, 10,000 contacts less 100: %.1f %s (%.1f against %.1f, median of %zu; %s)\n", what, lm - sm, unit, lm,
              sm, l.size(), goal.c_str());
}
void PrintBeyond(const char* what, const std::vector<FirstLook>& large, const std::vector<FirstLook>& small,
                 double FirstLook::*field, const char* unit, int goal) {
  PrintLargeLessSmall(what, large, small, field, unit, "goal <= " + std::to_string(goal));
}
void PrintFigure(const char* what, const std::vector<FirstLook>& large, const std::vector<FirstLook>& small,
                 double FirstLook::*field, const char* unit) {
  PrintLargeLessSmall(what, large, small, field, unit, "a figure");
}
// The first looks run after every sign-in run: a host left running that long leaves the store otherwise than a
// sign-in alone does, which would change the sign-ins that follow. Two kinds, each with one untimed run per side
// first (so that every timed one starts from what such a run leaves), then five runs a side, alternating: with
// the chat login refused, the first search is the question that reads the contact set (judged, with the resident
// set's growth); logged in with the roster in, roster lists the chat server's contacts too (judged).
void MeasureFirstLooks() {
  struct Kind {
    std::vector<FirstLook> large, small;
  } firstAsk, rosterIn;
  const auto measure = [](Kind& kind, const std::function<FirstLook(const Side&)>& once) {
    for (Side* side : {&Small(), &Large()}) once(*side);
    for (int i = 0; i < 5; ++i) {
      for (Side* side : i % 2 ? std::vector<Side*>{&Small(), &Large()} : std::vector<Side*>{&Large(), &Small()})
        (side == &Large() ? kind.large : kind.small).push_back(once(*side));
    }
  };
  measure(firstAsk, [](const Side& side) { return FirstAskOnce(side); });
  // KCHAT_FIRST_LOOK_PERF=<file>: one more first search of the large account, untimed, recorded by perf.
  if (const char* profile = std::getenv("KCHAT_FIRST_LOOK_PERF"); profile && *profile) {
    FirstAskOnce(Large(), profile);
    std::fprintf(stderr, "host_signin_scale_bench: perf recorded the large account's first search into %s\n", profile);
  }
  measure(rosterIn, [](const Side& side) {
    FirstLook look;
    SignInOnce(side, nullptr, &look);
    return look;
  });
  PrintBeyond("host's first contacts search (one contact found; the contacts read on this first question)",
              firstAsk.large, firstAsk.small, &FirstLook::searchMs, "ms of CPU", 50);
  PrintBeyond("host resident set growth over that search", firstAsk.large, firstAsk.small, &FirstLook::searchRssMb,
              "MB", 10);
  PrintBeyond("host's roster command logged in to the chat server (its contacts listed too)", rosterIn.large,
              rosterIn.small, &FirstLook::rosterMs, "ms of CPU", 50);
  PrintFigure("host's contacts search that finds every contact, after the first", firstAsk.large, firstAsk.small,
              &FirstLook::everyoneMs, "ms of CPU");
  PrintFigure("host's roster command, not logged in to the chat server", firstAsk.large, firstAsk.small,
              &FirstLook::rosterMs, "ms of CPU");
  PrintFigure("host's first contacts search (one contact found) with the roster in", rosterIn.large, rosterIn.small,
              &FirstLook::searchMs, "ms of CPU");
}

}  // namespace

int main(int argc, char** argv) {
  // Seeded and signed in once before any run, so that neither side pays for its first sign-in.
  for (Side* side : {&Small(), &Large()}) SignInOnce(*side);
  // KCHAT_SIGNIN_PERF=<prefix>: one more sign-in of the large account, untimed, recorded by perf (see SignInOnce),
  // to see where its CPU goes.
  if (const char* profile = std::getenv("KCHAT_SIGNIN_PERF"); profile && *profile) {
    SignInOnce(Large(), profile);
    std::fprintf(stderr, "host_signin_scale_bench: perf recorded the large account's sign-in into %s.*\n", profile);
  }
  bench::Medians reporter;
  const int code = bench::RunThenPrint(argc, argv, reporter, [&] {
    const auto& runs = Runs();
    auto large = runs.find(&Large());
    auto small = runs.find(&Small());
    if (large == runs.end() || small == runs.end()) {
      std::printf("host sign-in, large account against small: not measured\n");
      return;
    }
    PrintSide("5,000 chats and 10,000 contacts", large->second);
    PrintSide("50 chats and 100 contacts", small->second);
    reporter.PrintRatio(
        "host sign-in CPU from the start to the chat login (less the stand-ins' start), 5,000 chats "
        "and 10,000 contacts / 50 chats and 100 contacts",
        "BM_HostSignIn_Large", "BM_HostSignIn_Small", 1.5);
    PrintFigure("host sign-in CPU from the start to the chat login with the stand-ins' start", large->second,
                small->second, &Run::startToLoginMs);
    PrintFigure("host sign-in CPU from the sign-in request to the chat login", large->second, small->second,
                &Run::requestToLoginMs);
    PrintFigure("host roster CPU from the chat login to the roster in", large->second, small->second, &Run::rosterMs);
    const double l = Median(large->second, &Run::rssGrowthMb), s = Median(small->second, &Run::rssGrowthMb);
    std::printf(
        "host resident set from UI event 69 to signed in with the roster in, large account less small: %.1f MB "
        "(%.1f MB against %.1f MB, median of %zu; goal <= 10)\n",
        l - s, l, s, large->second.size());
    const double ls = Median(large->second, &Run::rssMb), ss = Median(small->second, &Run::rssMb);
    const double lt = Median(large->second, &Run::rssStartMb), st = Median(small->second, &Run::rssStartMb);
    std::printf(
        "host resident set signed in with the roster in, large account less small, with the stand-ins' "
        "scripts: %.1f MB (%.1f MB against %.1f MB; at UI event 69 %.1f MB against %.1f MB; medians of %zu; "
        "a figure)\n",
        ls - ss, ls, ss, lt, st, large->second.size());
  });
  if (code == 0) MeasureFirstLooks();
  return code;
}
