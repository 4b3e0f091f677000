#pragma once
// A test with a prosody of its own, started before each test and skipped where prosody cannot run.

#include <gtest/gtest.h>

#include <string>

#include "local_chat_server.h"

namespace xmpp_server_test {

class ChatServerFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!LocalChatServer::ServerAvailable()) {
      GTEST_SKIP() << "prosody is not installed and cannot be installed here (needs root and apt-get)";
    }
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why << "\n" << server_.ServerLog();
  }

  LocalChatServer server_;
};

}  // namespace xmpp_server_test
