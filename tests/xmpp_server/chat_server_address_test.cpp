/*
 * Runs the chat server address parser over a table of texts, each with the result, host and port
 * it must give.
 */
#include <gtest/gtest.h>

#include <string>

#include "qvx_xmpp/strophe_client_factory.h"

namespace {

TEST(ChatServerAddressTest, HostAndPortOrNothing) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    int port;
  };
  // Ports 1 and 65535 are the accepted ends, 0 and 65536 their refused neighbours; an IPv6 host
  // keeps its brackets.
  const Case cases[] = {
      {"127.0.0.1:15222", true, "127.0.0.1", 15222},
      {"chat.example.com:1", true, "chat.example.com", 1},
      {"[::1]:65535", true, "[::1]", 65535},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:-1", false, "", 0},
      {"host:+5", false, "", 0},
      {"host:12x", false, "", 0},
      {"host:", false, "", 0},
      {":5222", false, "", 0},
      {"host", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // New settings for each row, so no host or port left from an accepted row can show up in a
    // refused one.
    qvx_xmpp::StropheClientSettings settings;
    EXPECT_EQ(c.ok, qvx_xmpp::ParseChatServerAddress(c.text, &settings));
    EXPECT_EQ(c.host, settings.serverHost);
    EXPECT_EQ(c.port, settings.serverPort);
  }
}

}  // namespace
