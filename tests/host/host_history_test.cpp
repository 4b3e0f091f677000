// Stored chats as a user reads them: "history" pages back through everything stored, each message with its
// local time; a file message shows its file's name and size; a stored file downloads after a restart without
// its chat listed first.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host_run.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::MissingLines;
using host_test::RunHost;
using host_test::ScratchFile;
using host_test::ScratchFolder;

bool HistoryRunEnded(const HostRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

HostRun RunAnn(const std::string& commands, const std::string& chatScript, const ScratchFolder& files,
               const ScratchFolder& data) {
  ScratchFile signIn(host_test::kChatSignInScript);
  ScratchFile chat(chatScript);
  return RunHost("login ann@example.com pw\nawait signed-in 30000\n" + commands + "quit\n",
                 "--ws-script '" + signIn.path() + "' --xmpp-script '" + chat.path() + "' --ws-files '" +
                     files.path() + "'",
                 data.path());
}

// The local id history printed for the message with that text ("" when none).
std::string LocalIdOf(const std::string& out, const std::string& sender, const std::string& text) {
  const std::string head = "host: message ";
  const std::string tail = " " + sender + " \"" + text + "\"";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    const size_t space = line.find(' ', head.size());
    if (space != std::string::npos && line.compare(space, tail.size(), tail) == 0)
      return line.substr(head.size(), space - head.size());
  }
  return "";
}

// Whether "host: message <id> id <message id> at YYYY-MM-DD HH:MM:SS" is a line of `out`.
bool ListedWithTime(const std::string& out, const std::string& id, const std::string& messageId) {
  const std::string head = "\nhost: message " + id + " id " + messageId + " at ";
  const size_t at = out.find(head);
  if (at == std::string::npos) return false;
  const std::string time = out.substr(at + head.size(), out.find('\n', at + 1) - at - head.size());
  return time.size() == 19 && time[4] == '-' && time[7] == '-' && time[10] == ' ' && time[13] == ':' &&
         time[16] == ':';
}

TEST(HostHistoryTest, HistoryPagesBackThroughTheStoreWithTimesAndFileNames) {
  ScratchFolder data;
  ScratchFolder files;
  ScratchFile plan("data");
  // Bob's three texts come within a second: a page below one of them keeps its neighbours in that second.
  HostRun run = RunAnn(
      "await msg three 30000\nsendfile bob@chat.example " + plan.path() + "\n"
      "await msg got it 30000\nhistory bob@chat.example\n",
      // Bob's answer comes after the file, so that the file's message is not the one a start loads with the chat.
      R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "one", "after_ms": 100},
                       {"from": "bob@chat.example", "id": "m-2", "body": "two", "after_ms": 150},
                       {"from": "bob@chat.example", "id": "m-3", "body": "three", "after_ms": 200}],
          "outbound": [{"to": "bob@chat.example", "reply": "got it", "after_ms": 300}]})",
      files, data);
  ASSERT_TRUE(HistoryRunEnded(run)) << run.out;
  const std::string name = plan.path().substr(plan.path().rfind('/') + 1);
  const std::string one = LocalIdOf(run.out, "bob@chat.example", "one");
  const std::string two = LocalIdOf(run.out, "bob@chat.example", "two");
  const std::string three = LocalIdOf(run.out, "bob@chat.example", "three");
  // The sender's own history names the file instead of the text sent for clients without files.
  const std::string file = LocalIdOf(run.out, "ann@chat.example", "[file " + name + ", 4 bytes]");
  ASSERT_FALSE(one.empty() || two.empty() || three.empty() || file.empty()) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: history bob@chat.example -> 5")) << run.out;
  EXPECT_TRUE(ListedWithTime(run.out, one, "m-1") && ListedWithTime(run.out, three, "m-3")) << run.out;

  // After a restart, from the store alone: the file downloads with its chat not yet listed, and history pages
  // back below a message, then below the oldest one to the server's archive.
  const std::string target = files.path() + "/downloaded.txt";
  run = RunAnn("download bob@chat.example " + file + " " + target + "\nawait msg never 1500\n" +
                   "history bob@chat.example 2 before " + three + "\nhistory bob@chat.example 5 before " + two +
                   "\nhistory bob@chat.example before 999\nhistory bob@chat.example 2 after " + three + "\n",
               "{}", files, data);
  ASSERT_TRUE(HistoryRunEnded(run)) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: download bob@chat.example " + file + " -> 1")) << run.out;
  std::ifstream got(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "data");
  const size_t below = run.out.find("host: history bob@chat.example -> 2\nhost: message " + one +
                                    " bob@chat.example \"one\" received\nhost: message " + one + " id m-1 at ");
  EXPECT_NE(below, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nhost: message " + two + " bob@chat.example \"two\" received\n", below), std::string::npos)
      << run.out;
  EXPECT_EQ(MissingLines(run.out, {"host: history bob@chat.example -> 1", "host: history bob@chat.example -> no "
                                                                           "message 999 in this chat",
                                   "host: usage: history <jid> [count 1..200] [before <local id>]"}),
            "")
      << run.out;
  EXPECT_NE(run.out.find("\nhost: history bob@chat.example fetching "), std::string::npos) << run.out;
  // "three" and what followed lie above every page asked for.
  EXPECT_EQ(run.out.find("\"three\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"got it\""), std::string::npos) << run.out;
}

}  // namespace
