// The host reaches the messenger: a scripted sign-in logs the chat session in to the scripted stand-in
// server, a message arrives, is listed, and is still listed after a restart on the same data folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <string>

#include "host_run.h"
#include "xmpp_server/live_host.h"

namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::RunHost;
using host_test::ScratchFile;
using host_test::ScratchFolder;

// The sign-in names the account's chat address (place 30) and chat password (place 31).
constexpr const char* kSignIn = host_test::kChatSignInScript;

constexpr char kLines[] = "login ann@example.com pw\nawait signed-in 30000\n";

std::string Options(const ScratchFile& signIn, const ScratchFile& chat) {
  return "--ws-script '" + signIn.path() + "' --xmpp-script '" + chat.path() + "'";
}

TEST(HostChatTest, MessageArrivesIsListedAndSurvivesARestart) {
  ScratchFolder data;
  ScratchFile signIn(kSignIn);
  ScratchFile first(R"({"presence": [{"jid": "bob@chat.example", "show": "away"}],
      "messages": [{"from": "bob@chat.example", "id": "m-1", "body": "Grüße <&> \"hi\"", "after_ms": 100}]})");
  HostRun run =
      RunHost(std::string(kLines) + "await msg Grüße 30000\nhistory bob@chat.example\nsessions\nroster\ne2e\nquit\n",
              Options(signIn, first), data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  // The chat login used the account the sign-in named; its password is never printed.
  EXPECT_TRUE(HasLine(run.out, "xmpp login ann@chat.example -> success")) << run.out;
  EXPECT_EQ(run.out.find("chat-secret"), std::string::npos) << run.out;
  for (const char* line : {
           "msg.OnNewMessage bob@chat.example bob@chat.example 1",
           "host: received bob@chat.example \"Grüße <&> \\\"hi\\\"\"",
           "host: await msg Grüße -> reached",
           "host: history bob@chat.example -> 1",
           "host: message 1 bob@chat.example \"Grüße <&> \\\"hi\\\"\" received",
           "host: sessions -> 1",
           "host: roster -> 1",
           // Nothing set in the notification settings: the filter lets the message notify.
           "host: notify 1 notify",
       }) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }

  // The end-to-end context is signed in for the account but not ready.
  EXPECT_NE(run.out.find("host: e2e ready=0 user=ann@chat.example interval="), std::string::npos) << run.out;

  // Restart on the same folder: the message is listed before anything arrives; the server sends it again
  // (dropped as a duplicate) and then a new one.
  ScratchFile second(R"({"messages": [{"from": "bob@chat.example", "id": "m-1", "body": "Grüße <&> \"hi\""},
      {"from": "bob@chat.example", "id": "m-2", "body": "still there?", "after_ms": 300}]})");
  run = RunHost(
      std::string(kLines) + "history bob@chat.example\nawait msg still there? 30000\nhistory bob@chat.example\nquit\n",
      Options(signIn, second), data.path());
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: message 1 bob@chat.example \"Grüße <&> \\\"hi\\\"\" received")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: await msg still there? -> reached")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: history bob@chat.example -> 2")) << run.out;
  EXPECT_EQ(run.out.find("host: received bob@chat.example \"Grüße"), std::string::npos) << run.out;
}

// Presence the server delivers shows in the roster (a first presence makes the sender a buddy, the next one
// applies) and the listed session counts the received messages as unread.
TEST(HostChatTest, RosterShowsPresenceAndSessionsCountUnread) {
  ScratchFile signIn(kSignIn);
  ScratchFile chat(R"({"presence": [{"jid": "bob@chat.example", "resource": "KeluChat_pc", "show": "away"},
      {"jid": "bob@chat.example", "resource": "KeluChat_pc", "show": "available", "after_ms": 100}],
      "messages": [{"from": "bob@chat.example", "id": "m-1", "body": "one", "after_ms": 300},
      {"from": "bob@chat.example", "id": "m-2", "body": "two", "after_ms": 400}]})");
  HostRun run = RunHost(std::string(kLines) + "await msg one 30000\nawait msg two 30000\nsessions\nroster\nquit\n",
                        Options(signIn, chat));
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  // The last message's time as local time, not seconds since 1970.
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex(R"(host: session bob@chat.example group 0 unread 2 last \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)")))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: buddy bob@chat.example \"\" presence 3")) << run.out;
}

// A public-room search goes to the stand-in server, which answers with the scripted rooms whose names contain
// the text in any case: the search sink hears how many came and the search data lists them. The server answers
// a search ahead of a message due at the same time, so waiting for a later message waits for the answer.
TEST(HostChatTest, PublicRoomSearchIsAnsweredWithTheMatchingRooms) {
  ScratchFile signIn(kSignIn);
  ScratchFile chat(R"({"rooms": [{"jid": "lunch@conference.chat.example", "name": "Team lunch"},
      {"jid": "design@conference.chat.example", "name": "Design"},
      {"jid": "standup@conference.chat.example", "name": "TEAM standup"}],
      "messages": [{"from": "bob@chat.example", "body": "one", "after_ms": 100},
      {"from": "bob@chat.example", "body": "late", "after_ms": 1500}]})");
  HostRun run =
      RunHost(std::string(kLines) + "await msg one 30000\nrooms search team\nawait msg late 30000\nrooms\nquit\n",
              Options(signIn, chat));
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_EQ(host_test::MissingLines(run.out, {"host: rooms search team -> 1", "xmpp rooms \"team\" from 0 -> 2 next 0",
                                              "rooms.OnSearchResult 0 0 2", "host: rooms -> 2",
                                              "host: room lunch@conference.chat.example \"Team lunch\"",
                                              "host: room standup@conference.chat.example \"TEAM standup\""}),
            "")
      << run.out;
  EXPECT_EQ(run.out.find("design@"), std::string::npos) << run.out;
}

// With --cpu-marks the first chat login that succeeds is marked, after the start's marks and just before its
// line, so a sign-in's CPU can be read from the process's start to it; a login that failed is no chat login.
TEST(HostChatTest, CpuMarksTellTheChatLoginBeforeItsLine) {
  const struct {
    const char* chatScript;
    const char* loginLine;
    bool marked;
  } cases[] = {
      {"{}", "msg.OnXmppLoggedIn 0", true},
      {R"({"login": {"outcome": "disconnect"}})", "msg.OnXmppLoggedIn 1", false},
  };
  for (const auto& c : cases) {
    ScratchFolder data;
    ScratchFile signIn(kSignIn);
    ScratchFile chat(c.chatScript);
    xmpp_server_test::LiveHost host(data.path(),
                                    {"--cpu-marks", "--ws-script", signIn.path(), "--xmpp-script", chat.path()});
    host.Send("login ann@example.com pw");
    ASSERT_TRUE(host.WaitForLine(c.loginLine, 0, std::chrono::seconds(60))) << host.Output();
    const std::string out = host.Output();
    const std::regex mark(R"((^|\n)host: cpu chat-login ([0-9.]+)\n)");
    std::smatch login;
    ASSERT_EQ(std::regex_search(out, login, mark), c.marked) << out;
    if (!c.marked) continue;
    std::smatch start;
    ASSERT_TRUE(std::regex_search(out, start, std::regex(R"((^|\n)host: cpu started ([0-9.]+)\n)"))) << out;
    const size_t after = static_cast<size_t>(login.position(0) + login.length(0));
    EXPECT_EQ(out.find("msg.OnXmppLoggedIn"), after) << out;
    EXPECT_GE(std::stod(login[2]), std::stod(start[2])) << out;
  }
}

// No message that matches: the wait ends after its time, and the host goes on.
TEST(HostChatTest, AwaitMessageTimesOut) {
  ScratchFile signIn(kSignIn);
  ScratchFile chat(R"({"messages": [{"from": "bob@chat.example", "body": "other"}]})");
  HostRun run = RunHost(std::string(kLines) + "await msg other 30000\nawait msg missing 200\nsessions\nquit\n",
                        Options(signIn, chat));
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: await msg other -> reached")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: await msg missing -> timed out")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: sessions -> 1")) << run.out;
}

// A chat script the host cannot use, or one beside a real server, stops it with code 2 and the reason.
TEST(HostChatTest, UnusableChatScriptEndsWithCodeTwo) {
  ScratchFile bad(R"({"messages": [{"from": "bob", "body": "x"}]})");
  const struct {
    std::string options;
    const char* reason;
  } cases[] = {
      {"--xmpp-script '" + bad.path() + "'", "messages[0] has \"from\" that is not a bare jid"},
      {"--xmpp-script /nonexistent/chat.json", "the script cannot be read"},
      {"--xmpp-script '" + bad.path() + "' --chat-server 127.0.0.1:1", "cannot go with --chat-server"},
  };
  for (const auto& c : cases) {
    HostRun run = RunHost("quit\n", c.options);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << run.out;
    EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("host: loaded module"), std::string::npos) << run.out;
  }
}

}  // namespace
