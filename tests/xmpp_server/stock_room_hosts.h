#pragma once
// Hosts on the test's server beside stock XMPP clients (Debian's python3-slixmpp) in rooms: each client is
// tests/xmpp_server/stock_room_peer.py, driven line by line.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "live_host.h"
#include "local_chat_server.h"
#include "signed_in_hosts.h"

namespace xmpp_server_test {

class StockRoomHostsFixture : public SignedInHostsFixture {
 protected:
  void SetUp() override {
    python_ = LocalChatServer::StockClientPython();
    if (python_.empty()) {
      GTEST_SKIP() << "no python3 with slixmpp here (Debian python3-slixmpp, installed by scripts/setup.sh)";
    }
    SignedInHostsFixture::SetUp();
  }

  // A stock client signed in as the user, ready for commands.
  std::unique_ptr<LiveHost> StockPeer(const std::string& user) {
    const std::string script = std::string(std::getenv("KCHAT_SOURCE_DIR")) + "/tests/xmpp_server/stock_room_peer.py";
    auto peer = std::make_unique<LiveHost>(std::vector<std::string>{python_, script, user + "@localhost",
                                                                    user + "-pass", "127.0.0.1",
                                                                    std::to_string(server_.port()), server_.CaFile()});
    EXPECT_TRUE(peer->WaitForLine("ready", 0, std::chrono::seconds(30))) << peer->Output();
    return peer;
  }

  // A host signed in as the user with its chat up.
  std::unique_ptr<LiveHost> ChatUp(const std::string& user, const std::string& dataDir,
                                   const host_test::ScratchFile& signIn) {
    auto host = SignedIn(user, dataDir, signIn);
    EXPECT_TRUE(host->WaitForLine("host: await chat -> reached", 0, std::chrono::seconds(40))) << host->Output();
    return host;
  }

  std::string python_;
};

}  // namespace xmpp_server_test
