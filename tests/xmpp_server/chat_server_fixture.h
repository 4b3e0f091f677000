#pragma once
// A test with a prosody of its own, started before each test and skipped where prosody cannot run.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "live_host.h"
#include "local_chat_server.h"

namespace xmpp_server_test {

// A web-service stand-in script whose sign-in names <user>@localhost (password "<user>-pass") as the chat account;
// `moreProfile` adds members to the profile (`"4": "<avatar URL>"`).
inline std::string ChatSignInScript(const std::string& user, const std::string& moreProfile = "") {
  return R"({"rules": [{"on": {"iface": 2, "op": 7}, "answer": 1, "then": [{"sink": "OnLoginResult", "code": 0,)"
         R"( "profile": {"2": "uid-)" +
         user + R"(", "3": ")" + user + R"(@example.com", "17": 100, "30": ")" + user + R"(@localhost", "31": ")" +
         user + R"(-pass")" + (moreProfile.empty() ? "" : ", " + moreProfile) + R"(}}]}]})";
}

class ChatServerFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!LocalChatServer::ServerAvailable()) {
      GTEST_SKIP() << "prosody is not installed and cannot be installed here (needs root and apt-get)";
    }
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why << "\n" << server_.ServerLog();
  }

  // A host on the server signing in as the user with the sign-in script at `signInPath`; it waits (in its
  // input) until signed in and until the chat session is logged in.
  std::unique_ptr<LiveHost> SignedIn(const std::string& user, const std::string& dataDir,
                                     const std::string& signInPath, const std::vector<std::string>& more = {}) {
    std::vector<std::string> options{"--ws-script", signInPath, "--chat-server",
                                     "127.0.0.1:" + std::to_string(server_.port()), "--chat-ca", server_.CaFile()};
    options.insert(options.end(), more.begin(), more.end());
    auto host = std::make_unique<LiveHost>(dataDir, options);
    host->Send("login " + user + "@example.com any");
    host->Send("await signed-in 30000");
    host->Send("await chat 30000");
    return host;
  }

  LocalChatServer server_;
};

}  // namespace xmpp_server_test
