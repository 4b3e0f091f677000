#pragma once
// A test whose clients talk to the test's prosody directly (ChatPeer), trusting only the test's CA.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "chat_peer.h"
#include "chat_server_fixture.h"

namespace xmpp_server_test {

// A room member record naming only the jid.
inline qvx_xmpp::RoomMemberParam RoomMember(const char16_t* jid) {
  qvx_xmpp::RoomMemberParam member;
  member.jid = jid;
  return member;
}

class ChatPeerFixture : public ChatServerFixture {
 protected:
  void SetUp() override {
    ChatServerFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Only the trust file counts: no system CA can vouch for the test server, and the large system
    // bundle is not parsed on every connection.
    const std::string none = server_.dir() + "/no-system-cas";
    setenv("SSL_CERT_FILE", none.c_str(), 1);
    setenv("SSL_CERT_DIR", none.c_str(), 1);
    settings_.serverHost = "127.0.0.1";
    settings_.serverPort = server_.port();
    settings_.trustFile = server_.CaFile();
  }

  // A peer logged in (ready) that has asked for its roster, as the session does: subscription presences reach
  // only a resource that asked for it.
  std::unique_ptr<ChatPeer> LoggedIn(const std::string& jid, const std::string& password,
                                     const std::string& resource = "test") {
    auto peer = std::make_unique<ChatPeer>(settings_, jid, password, resource);
    EXPECT_EQ(0, peer->Login());
    EXPECT_TRUE(PumpUntil({peer.get()}, [&] { return peer->Saw("ready") || peer->Saw("disconnected 2 0"); }));
    EXPECT_TRUE(peer->Saw("loggedin")) << jid;
    Hux::CStringW requestId;
    EXPECT_EQ(0, peer->client().RequestRoster(&requestId));
    EXPECT_TRUE(PumpUntil({peer.get()}, [&] { return peer->Saw("roster"); }));
    return peer;
  }

  qvx_xmpp::StropheClientSettings settings_;
};

}  // namespace xmpp_server_test
