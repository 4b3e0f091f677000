#pragma once
// What the server tests with hosts share: alice and bob as each other's contacts on the test's server, a
// host signed in as one of them, the scripted sign-in, and the message rows a host stored.

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat_server_fixture.h"
#include "host/host_run.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "live_host.h"

namespace xmpp_server_test {

// One message row of a stored chat: body, state, outgoing flag and the time it is shown at (ms since 1970).
struct StoredMessage {
  std::string body;
  int state = 0;
  int outgoing = 0;
  int64_t timeMs = 0;
};

// The message rows of the messenger database under a host's data folder, oldest first.
inline std::vector<StoredMessage> StoredMessages(const std::string& dataDir) {
  std::vector<StoredMessage> rows;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir, ec)) {
    if (entry.path().filename() != "msg.db") continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 2000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT body, state, outgoing, time FROM message ORDER BY id", -1, &st, nullptr) ==
          SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
          const auto* units = static_cast<const char16_t*>(sqlite3_column_blob(st, 0));
          const size_t count = static_cast<size_t>(sqlite3_column_bytes(st, 0)) / sizeof(char16_t);
          StoredMessage row;
          row.body = Hux::Utf16ToUtf8(std::u16string_view(units ? units : u"", units ? count : 0));
          row.state = sqlite3_column_int(st, 1);
          row.outgoing = sqlite3_column_int(st, 2);
          row.timeMs = (sqlite3_column_int64(st, 3) - Hux::Time::kTimeTToMicrosecondsOffset) / 1000;
          rows.push_back(row);
        }
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
  }
  return rows;
}

// Folds what a closed store keeps in its log into its file, so that a test spoiling the file spoils what is read.
inline bool FoldLogIntoFile(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  bool folded = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return folded;
}

// The bodies of the stored messages in the order the host lists them: by the time they are shown at, rows of one
// time in the order stored.
inline std::vector<std::string> ShownOrder(const std::string& dataDir) {
  std::vector<StoredMessage> rows = StoredMessages(dataDir);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const StoredMessage& a, const StoredMessage& b) { return a.timeMs < b.timeMs; });
  std::vector<std::string> bodies;
  for (const StoredMessage& row : rows) bodies.push_back(row.body);
  return bodies;
}

// Limits the bytes a running host may write to a file: a limit of one byte fails every write as a full disk does,
// RLIM_INFINITY lifts it.
inline bool LimitFileSize(pid_t pid, rlim_t bytes) {
  rlimit limit{};
  if (prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0) return false;
  limit.rlim_cur = bytes;
  return prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// Waits until the host's catch-up from the archive after its login ended with everything stored.
inline bool CaughtUp(LiveHost& host) {
  for (int i = 0; i < 300; ++i) {
    const size_t mark = host.Mark();
    host.Send("catch-up");
    if (host.WaitForPrefix("host: catch-up -> idle", mark, std::chrono::milliseconds(200))) return true;
  }
  return false;
}

// Lists the host's chat with the peer until it shows `count` messages and none "sending" (at most about 90 s);
// the last listing's states by body.
inline std::map<std::string, std::string> SettledStates(LiveHost& host, const std::string& peer, int count) {
  std::map<std::string, std::string> states;
  for (int round = 0; round < 90; ++round) {
    const size_t mark = host.Mark();
    host.Send("history " + peer + " " + std::to_string(std::min(count + 50, 200)));
    if (!host.WaitForPrefix("host: history " + peer + " -> ", mark)) break;
    // The listing's lines follow its head at once.
    states.clear();
    host.WaitFor(
        [&](const std::string& l) {
          if (l.rfind("host: message ", 0) != 0) return false;
          const size_t open = l.find(" \"");
          const size_t close = l.rfind("\" ");
          if (open == std::string::npos || close == std::string::npos || close <= open) return false;
          states[l.substr(open + 2, close - open - 2)] = l.substr(close + 2);
          return static_cast<int>(states.size()) == count;
        },
        mark, std::chrono::milliseconds(2000));
    int sending = 0;
    for (const auto& [body, state] : states) sending += state == "sending" ? 1 : 0;
    if (static_cast<int>(states.size()) == count && sending == 0) return states;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return states;
}

// The host's listing of a chat or room by `history`: "<sender> \"<text>\" <state>" of each of its newest `count`
// messages, oldest first.
inline std::vector<std::string> ListedMessages(LiveHost& host, const std::string& jid, int count = 10) {
  const size_t mark = host.Mark();
  host.Send("history " + jid + " " + std::to_string(count));
  std::vector<std::string> lines;
  size_t listed = 0;
  const std::string head = "host: history " + jid + " -> ";
  host.WaitFor(
      [&](const std::string& l) {
        if (l.rfind(head, 0) == 0) listed = std::stoul(l.substr(head.size()));
        return l.rfind(head, 0) == 0;
      },
      mark);
  host.WaitFor(
      [&](const std::string& l) {
        if (l.rfind("host: message ", 0) == 0 && l.find(" id ") == std::string::npos) {
          lines.push_back(l.substr(l.find(' ', std::string("host: message ").size()) + 1));
        }
        return lines.size() >= listed;
      },
      mark, std::chrono::seconds(5));
  return lines;
}

// Lists the host's roster until it shows the line (presence and roster pushes arrive on their own time).
inline bool RosterShows(LiveHost& host, const std::string& line) {
  for (int i = 0; i < 100; ++i) {
    const size_t mark = host.Mark();
    host.Send("roster");
    if (!host.WaitForPrefix("host: roster -> ", mark)) return false;
    if (host.WaitForLine(line, mark, std::chrono::milliseconds(100))) return true;
  }
  return false;
}

// What the lines about a room made by CreateRoom end with: the name it was given.
inline const std::string kTeamNameField = " name \"Team\"";

// Makes a room "Team" of the host (signed in as user@localhost) with the members (words); answers the room's
// jid once the host reports it, or an empty text.
inline std::string CreateRoom(LiveHost& host, const std::string& user, const std::string& members) {
  const size_t mark = host.Mark();
  host.Send("group Team " + members);
  std::string room;
  const std::string head = "msg.OnGroupEvent 0 " + user + "@localhost ";
  host.WaitFor(
      [&](const std::string& l) {
        if (l.rfind(head, 0) != 0) return false;
        room = l.substr(head.size(), l.find(' ', head.size()) - head.size());
        return true;
      },
      mark);
  return room;
}

// Every byte of the server's storage.
inline std::string ServerBytes(const std::string& dir) {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() == ".log") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// Waits until the server's storage holds every text.
inline bool ServerHolds(const std::string& dir, const std::vector<std::string>& texts) {
  for (int i = 0; i < 200; ++i) {
    const std::string bytes = ServerBytes(dir);
    bool all = true;
    for (const std::string& t : texts) all = all && bytes.find(t) != std::string::npos;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The host's stored line for the session: "host: session <jid> group <0|1> unread <n> last <ms>".
inline std::string SessionLine(LiveHost& host, const std::string& jid) {
  const size_t mark = host.Mark();
  host.Send("sessions");
  std::string found;
  const std::string head = "host: session " + jid + " ";
  host.WaitFor(
      [&](const std::string& l) {
        if (l.rfind(head, 0) != 0) return false;
        found = l.substr(0, l.find(" last "));
        return true;
      },
      mark, std::chrono::seconds(5));
  return found;
}

// Both hosts' chats are up and alice's roster lists bob: the start of most two-host cases.
inline ::testing::AssertionResult ChatsUpAndBobListed(LiveHost& alice, LiveHost& bob) {
  if (!alice.WaitForLine("host: await chat -> reached", 0, std::chrono::seconds(40)))
    return ::testing::AssertionFailure() << alice.Output();
  if (!bob.WaitForLine("host: await chat -> reached", 0, std::chrono::seconds(40)))
    return ::testing::AssertionFailure() << bob.Output();
  if (!alice.WaitForLine("msg.OnBuddyInfoChanged bob@localhost", 0))
    return ::testing::AssertionFailure() << alice.Output();
  return ::testing::AssertionSuccess();
}

class SignedInHostsFixture : public ChatServerFixture {
 protected:
  void SetUp() override {
    ChatServerFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(server_.Befriend("alice", "bob"));
  }

  // A host signed in as the user whose chat session is logged in.
  std::unique_ptr<LiveHost> SignedIn(const std::string& user, const std::string& dataDir,
                                     const host_test::ScratchFile& signIn) {
    return ChatServerFixture::SignedIn(user, dataDir, signIn.path());
  }

  // alice, bob and carol, carol alice's contact too: the start of the room cases with three members.
  struct ThreeHosts {
    host_test::ScratchFolder aliceDir, bobDir, carolDir;
    host_test::ScratchFile aliceSignIn{ChatSignInScript("alice")}, bobSignIn{ChatSignInScript("bob")},
        carolSignIn{ChatSignInScript("carol")};
    std::unique_ptr<LiveHost> alice, bob, carol;
  };

  // Every host's chat up and carol on alice's roster.
  ::testing::AssertionResult SignInThree(ThreeHosts& h) {
    if (!server_.Register("carol") || !server_.Befriend("alice", "carol"))
      return ::testing::AssertionFailure() << "carol could not be made alice's contact";
    h.alice = SignedIn("alice", h.aliceDir.path(), h.aliceSignIn);
    h.bob = SignedIn("bob", h.bobDir.path(), h.bobSignIn);
    h.carol = SignedIn("carol", h.carolDir.path(), h.carolSignIn);
    for (LiveHost* host : {h.alice.get(), h.bob.get(), h.carol.get()}) {
      if (!host->WaitForLine("host: await chat -> reached", 0, std::chrono::seconds(40)))
        return ::testing::AssertionFailure() << host->Output();
    }
    if (!h.alice->WaitForLine("msg.OnBuddyInfoChanged carol@localhost", 0))
      return ::testing::AssertionFailure() << h.alice->Output();
    return ::testing::AssertionSuccess();
  }
};

}  // namespace xmpp_server_test
