#pragma once
// The XMPP client over a real chat server (libstrophe). The host installs this factory with
// HostInstallXmppClientFactory so the messenger talks to a server instead of the in-process double.

#include <cstdint>
#include <memory>
#include <string>

#include "hux/export.h"
#include "qvx_xmpp/xmpp_client.h"

namespace qvx_xmpp {

struct StropheClientSettings {
  // Where to connect instead of the login's host and port; empty host / 0 port keep the login's.
  std::string serverHost;
  int serverPort = 0;
  // PEM file of the certificate authorities the server's certificate must chain to (besides the
  // system's). TLS is always required and the certificate must name the account's domain.
  std::string trustFile;
  // Keep-alive: after this many seconds without a byte from the server the client pings it (XEP-0199), and a
  // ping or message acknowledgement unanswered this long, with the server silent as long, ends the connection
  // as lost (disconnect type 2). A frozen server or a silently cut network is so noticed within twice the period.
  int keepAliveSeconds = 25;
  // Folder where the client keeps each account's roster with its version (XEP-0237) between runs, so a new
  // client asks with that version; empty: nothing is kept on disk.
  std::string stateDir;
};

class HUX_API StropheClientFactory : public IXmppClientFactory {
 public:
  explicit StropheClientFactory(StropheClientSettings settings) : settings_(std::move(settings)) {}
  IQVXXmppClient* CreateClient() override;
  const StropheClientSettings& settings() const { return settings_; }

 private:
  StropheClientSettings settings_;
};

// For tests: how many times the client ran libstrophe's loop (0 for a client not made by this factory), so a
// test can tell a Process that skipped it on a quiet stream from one that ran it.
HUX_API uint64_t StropheRunsForTesting(IQVXXmppClient* client);
// Reads "HOST:PORT" (port 1..65535, host not empty); false leaves the settings as they were.
HUX_API bool ParseChatServerAddress(const std::string& text, StropheClientSettings* settings);
// Reads an XMPP time stamp ("YYYY-MM-DDThh:mm:ss[.fraction](Z|+hh:mm|-hh:mm)", XEP-0082) as ms since the
// epoch; false for anything else, leaving `ms` as it was.
HUX_API bool ParseXmppTimeStamp(const std::string& text, int64_t* ms);

}  // namespace qvx_xmpp
