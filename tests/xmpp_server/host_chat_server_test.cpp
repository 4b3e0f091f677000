// The host program against a real prosody: a scripted sign-in names alice's chat account, the host logs
// in over verified TLS, bob (another client of the same server) writes to her, and the host prints the
// message and lists it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "chat_peer.h"
#include "host/host_run.h"
#include "hux/string_convert.h"
#include "local_chat_server.h"

namespace xmpp_server_test {
namespace {

using host_test::HasLine;
using host_test::HostRun;
using host_test::ScratchFile;

TEST(HostChatServerTest, HostSignedInAsAliceReceivesBobsMessage) {
  if (!LocalChatServer::ServerAvailable()) {
    GTEST_SKIP() << "prosody is not installed and cannot be installed here (needs root and apt-get)";
  }
  LocalChatServer server;
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why << "\n" << server.ServerLog();

  // The sign-in answer names the chat account: place 30 the address, place 31 the password.
  ScratchFile signIn(
      R"({"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"sink": "OnLoginResult", "code": 0,)"
      R"( "profile": {"2": "uid-1", "3": "alice@example.com", "17": 100, "30": "alice@localhost",)"
      R"( "31": "alice-pass"}}]}]})");
  const std::string options = "--ws-script '" + signIn.path() +
                              "' --chat-server 127.0.0.1:" + std::to_string(server.port()) + " --chat-ca '" +
                              server.CaFile() + "'";
  const std::string text = "Grüße <&> \"quoted\" — ☃";
  // As the host prints it: its quotes escaped.
  const std::string shown = "Grüße <&> \\\"quoted\\\" — ☃";

  std::atomic<bool> chatReady{false};
  HostRun run;
  std::thread host([&] {
    run = host_test::RunHost(
        "login alice@example.com any\nawait signed-in 30000\nawait chat 30000\nawait msg Grüße 30000\n"
        "history bob@localhost\nquit\n",
        options, "", [&](const std::string& line) {
          if (line == "host: await chat -> reached") chatReady = true;
        });
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!chatReady && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const qvx_xmpp::StropheClientSettings settings = LoopbackSettings(server);
  auto bob = std::make_unique<ChatPeer>(settings, "bob@localhost", "bob-pass");
  bool sent = false;
  if (chatReady) {
    EXPECT_EQ(0, bob->Login());
    EXPECT_TRUE(PumpUntil({bob.get()}, [&] { return bob->Saw("ready"); }));
    qvx_xmpp::IMMessageParam message;
    message.to = u"alice@localhost";
    message.body = Hux::FromUtf8(text.c_str());
    sent = bob->im().SendMessage(message) == 0;
    // Until the server has it (the host's wait ends once it arrives).
    PumpUntil(
        {bob.get()},
        [&] {
          return bob->CountOf("updated " + Hux::ToUtf8String(message.messageId) + " " +
                              Hux::ToUtf8String(message.messageId)) > 0;
        },
        std::chrono::milliseconds(10000));
  }
  host.join();
  ASSERT_TRUE(chatReady) << run.out;
  ASSERT_TRUE(sent);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: chat server 127.0.0.1:" + std::to_string(server.port()) +
                                   " (TLS verified against " + server.CaFile() + ")"))
      << run.out;
  EXPECT_NE(run.out.find("msg.OnNewMessage bob@localhost bob@localhost "), std::string::npos) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: received bob@localhost \"" + shown + "\"")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: await msg Grüße -> reached")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "host: history bob@localhost -> 1")) << run.out;
  EXPECT_NE(run.out.find("host: message 1 bob@localhost \"" + shown + "\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("alice-pass"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace xmpp_server_test
