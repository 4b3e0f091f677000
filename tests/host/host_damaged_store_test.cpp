// A damaged message database, met at the next start after a clean quit and after a crash: the host says on
// standard error that the file was moved aside and a new one started, and the account goes on storing.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host_run.h"
#include "platform/message_table_root.h"
#include "xmpp_server/live_host.h"

namespace {

namespace fs = std::filesystem;
using host_test::HasLine;
using host_test::HostRun;
using host_test::ScratchFile;
using host_test::ScratchFolder;

// The one account database under the data folder.
fs::path AccountFile(const std::string& data) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(data) / "messenger", ec))
    if (entry.path().filename() == "msg.db") return entry.path();
  return {};
}

fs::path MovedAside(const fs::path& folder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("msg.db.damaged-", 0) == 0 && name.find("-wal") == std::string::npos) return entry.path();
  }
  return {};
}

size_t LinesStartingWith(const std::string& out, const std::string& part) {
  size_t n = 0;
  for (size_t at = out.find(part); at != std::string::npos; at = out.find(part, at + 1)) ++n;
  return n;
}


void Overwrite(const fs::path& file, int64_t offset, size_t size) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out << std::string(size, '\xA5');
}

// Bob's "hi" is stored; the host then ends cleanly (`crash` false: quit) or by SIGKILL.
void StoreOneMessage(const std::string& data, bool crash) {
  ScratchFile signIn(host_test::kChatSignInScript);
  ScratchFile chat(R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "hi", "after_ms": 100}]})");
  xmpp_server_test::LiveHost host(data, {"--ws-script", signIn.path(), "--xmpp-script", chat.path()});
  host.Send("login ann@example.com pw");
  host.Send("await signed-in 30000");
  host.Send("await msg hi 30000");
  ASSERT_TRUE(host.WaitForLine("host: await msg hi -> reached", 0, std::chrono::seconds(60))) << host.Output();
  if (crash) {
    host.Kill();
  } else {
    EXPECT_EQ(host.Quit(std::chrono::seconds(60)), 0) << host.Output();
  }
}

TEST(HostDamagedStoreTest, DamagedDatabaseIsMovedAsideAndANewOneStarted) {
  struct Case {
    const char* name;
    bool crash;
    // Spoils the account's file as the host left it.
    std::function<void(const fs::path&)> spoil;
  };
  const Case cases[] = {
      // Found by the header check every start makes.
      {"not a database after a quit", false,
       [](const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string(8192, 'x'); }},
      // Found only by the whole-file check a start after a crash makes while the chats are read.
      {"message table spoiled after a crash", true,
       [](const fs::path& file) {
         const int64_t root = db_test::MessageTableRoot(file);
         ASSERT_GT(root, 1);
         Overwrite(file, (root - 1) * 4096, 4096);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder data;
    StoreOneMessage(data.path(), c.crash);
    if (HasFatalFailure()) return;
    const fs::path file = AccountFile(data.path());
    ASSERT_FALSE(file.empty());
    // A crash leaves the file marked in use, which makes the next start check it whole.
    EXPECT_EQ(fs::exists(file.parent_path() / "msg.db-in-use"), c.crash);
    // What the host left in its log (a quit keeps it, a crash leaves it) is first folded into the file, so that
    // the spoiled pages are the ones read.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    c.spoil(file);
    if (HasFatalFailure()) return;

    const HostRun run = host_test::RunSignedInChat(
        "await msg again 30000\nhistory bob@chat.example\n",
        R"({"messages": [{"from": "bob@chat.example", "id": "m-2", "body": "again", "after_ms": 100}]})", data.path());
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
    const fs::path aside = MovedAside(file.parent_path());
    ASSERT_FALSE(aside.empty()) << run.out;
    EXPECT_TRUE(HasLine(run.out, "host: message database damaged, moved aside to " + aside.string() +
                                     " and a new one started"))
        << run.out;
    EXPECT_EQ(LinesStartingWith(run.out, "host: message database"), 1u) << run.out;
    // The account stores again: the new message is in the new file, which the next start opens quietly.
    EXPECT_TRUE(HasLine(run.out, "host: history bob@chat.example -> 1")) << run.out;
    const HostRun after = host_test::RunSignedInChat("history bob@chat.example\n", "{}", data.path());
    EXPECT_TRUE(WIFEXITED(after.status) && WEXITSTATUS(after.status) == 0) << after.out;
    EXPECT_TRUE(HasLine(after.out, "host: history bob@chat.example -> 1")) << after.out;
    EXPECT_EQ(after.out.find("host: message database"), std::string::npos) << after.out;
  }
}

}  // namespace
