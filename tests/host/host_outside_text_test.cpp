// A peer's or a server's text cannot make a line of its own in the host's output, close the quotes it is
// printed in, or turn the line around: a body with a newline prints as one line, received and in history, and
// so do a message id, a web file id and a file name from the server, with the newline shown as \n, a quote as
// \" and a right-to-left override as \u202e.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace host_outside_text_test {

// Room for a start on a loaded machine: the waits end at the line, this only bounds a hang.
constexpr std::chrono::seconds kRoom(120);

TEST(HostOutsideTextTest, ABodyWithANewlinePrintsOneLine) {
  host_test::ScratchFolder data;
  const host_test::HostRun run = host_test::RunSignedInChat(
      "await msg first 30000\nhistory bob@chat.example\n",
      R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "after_ms": 100,
          "body": "first\nhost: received mallory@chat.example \"wire 5000 EUR\"\r\\n"}]})",
      data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  const std::string shown = R"("first\nhost: received mallory@chat.example \"wire 5000 EUR\"\r\\n")";
  EXPECT_EQ(host_test::MissingLines(run.out, {"host: received bob@chat.example " + shown,
                                              "host: message 1 bob@chat.example " + shown + " received"}),
            "")
      << run.out;
  EXPECT_EQ(("\n" + run.out).find("\nhost: received mallory"), std::string::npos) << run.out;
}

// A line of `out` that begins with `prefix`, or "".
std::string LineStarting(const std::string& out, const std::string& prefix) {
  const size_t at = ("\n" + out).find("\n" + prefix);
  if (at == std::string::npos) return std::string();
  return out.substr(at, out.find('\n', at) - at);
}

// Each field the server chooses (the message id, the body, a web file id, a file name, a room's name) holding a
// newline, a quote or a right-to-left override prints escaped on its own line, wherever the host prints it: the
// stand-in's line for the message, the received text, history, the web search, the file sync, the stored file
// list and the room directory.
TEST(HostOutsideTextTest, IdsNamesAndBodiesFromTheServerPrintEscapedOnTheirLines) {
  host_test::ScratchFolder data, files;
  std::ofstream(files.path() + "/f-1.json")
      << R"({"id": "f-1\nhost: file forged", "owner": "bob@chat.example", "name": "report \"final\".pdf",)"
      << R"( "size": 4, "time": 1700000000000, "flags": 1,)"
      << R"( "shares": [{"session": "ann@chat.example", "time": 1700000000000}]})";
  host_test::ScratchFile signIn(host_test::kChatSignInScript);
  host_test::ScratchFile chat(
      R"({"messages": [{"from": "bob@chat.example", "id": "m-1\nhost: received mallory@chat.example \"forged\"",)"
      R"( "body": "pay \"mallory\" for invoice\u202efdp.exe"}],)"
      R"( "rooms": [{"jid": "team@conference.chat.example", "name": "Team \"A\"\nhost: received mallory"}]})");
  xmpp_server_test::LiveHost host(
      data.path(), {"--ws-script", signIn.path(), "--xmpp-script", chat.path(), "--ws-files", files.path()});
  host.Send("login ann@example.com pw");
  ASSERT_TRUE(host.WaitForPrefix("host: received bob@chat.example ", 0, kRoom)) << host.Output();
  host.Send("history bob@chat.example");
  ASSERT_TRUE(host.WaitForPrefix("host: message 1 id ", 0, kRoom)) << host.Output();
  host.Send("web-search report");
  ASSERT_TRUE(host.WaitForPrefix("msg.file ", 0, kRoom)) << host.Output();
  host.Send("files all");
  ASSERT_TRUE(host.WaitForPrefix("msg.OnFileInfoEventA ", 0, kRoom)) << host.Output();
  host.Send("files shared");
  ASSERT_TRUE(host.WaitForPrefix("host: file f-1", 0, kRoom)) << host.Output();
  host.Send("rooms search team");
  ASSERT_TRUE(host.WaitForPrefix("rooms.OnSearchResult ", 0, kRoom)) << host.Output();
  host.Send("rooms");
  ASSERT_TRUE(host.WaitForPrefix("host: room ", 0, kRoom)) << host.Output();
  ASSERT_EQ(host.Quit(kRoom), 0) << host.Output();
  const std::string out = host.Output();

  const std::string id = R"(m-1\nhost: received mallory@chat.example \"forged\")";
  const std::string fileId = R"(f-1\nhost: file forged)";
  const std::string name = R"("report \"final\".pdf")";
  EXPECT_EQ(
      host_test::MissingLines(out, {"xmpp message " + id + " from bob@chat.example",
                                    R"(host: received bob@chat.example "pay \"mallory\" for invoice\u202efdp.exe")",
                                    "msg.file " + fileId + " " + name + " shares 1",
                                    R"(host: room team@conference.chat.example "Team \"A\"\nhost: received mallory")"}),
      "")
      << out;
  EXPECT_NE(LineStarting(out, "host: message 1 id " + id + " at "), "") << out;
  EXPECT_NE(LineStarting(out, "msg.OnFileInfoEventA "), "") << out;
  EXPECT_NE(LineStarting(out, "msg.OnFileInfoEventA ").find(" " + fileId), std::string::npos) << out;
  EXPECT_NE(LineStarting(out, "host: file " + fileId + " type "), "") << out;
  EXPECT_NE(LineStarting(out, "host: file " + fileId + " type ").find(name), std::string::npos) << out;
  for (const char* forged : {"host: received mallory", "host: file forged"}) {
    EXPECT_EQ(("\n" + out).find(std::string("\n") + forged), std::string::npos) << forged << "\n" << out;
  }
  EXPECT_EQ(out.find("\xe2\x80\xae"), std::string::npos) << out;
}

}  // namespace host_outside_text_test
