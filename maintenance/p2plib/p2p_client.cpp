/*
 * Joins the NAT probe and the UPnP mapper to this computer's address. RunNatProbe opens a socket
 * on a random port, lends it to the probe and closes it afterwards. The UPnP calls each go through
 * Discover first, because the mapper needs a found gateway before it can post anything.
 */
#include "maintenance/p2plib/p2p_client.h"

#include "hux/string_convert.h"
#include "maintenance/p2plib/udp_socket.h"

namespace p2plib {

namespace {

Hux::CStringW Wide(const std::string& s) { return Hux::CStringW(Hux::Utf8ToUtf16(s)); }

}  // namespace

int P2PClient::RunNatProbe(const std::string& serverA, const std::string& serverB, int& reachA, int& reachB,
                           int& natClass) {
  localAddress_ = LocalIpText().value_or(std::string());
  localPort_ = RandomPort();
  AddressRecord local, a, b;
  ParseAddress(localAddress_, local);
  ParseAddress(serverA, a);
  ParseAddress(serverB, b);
  // Overwrites whatever port the server text carried; only SetProbePorts changes the ports asked.
  a.port = probePortA_;
  b.port = probePortB_;
  int s = OpenUdpSocket(static_cast<uint16_t>(localPort_), local.address);
  // The random port may already be in use, so a second one is drawn before giving up. On failure
  // the reach flags stay as the caller set them.
  if (s < 0) {
    localPort_ = RandomPort();
    s = OpenUdpSocket(static_cast<uint16_t>(localPort_), local.address);
  }
  if (s < 0) {
    natClass = 0;
    return kNatNoSocket;
  }
  probe_.Init(a.port, a.address, b.port, b.address, s);
  int result = probe_.Run(reachA, reachB, natClass);
  CloseUdpSocket(s);
  return result;
}

Hux::CStringW P2PClient::GetMappedIpText() const { return Wide(probe_.GetMappedIpText()); }

Hux::CStringW P2PClient::GetLocalIpText() const { return Wide(localAddress_); }

uint16_t P2PClient::AddUPnPMapping(int& error) {
  localAddress_ = LocalIpText().value_or(std::string());
  localPort_ = RandomPort();
  uint16_t port = static_cast<uint16_t>(localPort_);
  if (!upnp_.Discover(error)) return 0;
  // The same number serves as external and internal port, which CheckUPnPMapping later relies on.
  return upnp_.AddPortMapping(localAddress_, port, error) ? port : 0;
}

Hux::CStringW P2PClient::GetExternalIp() {
  int error = 0;
  if (!upnp_.Discover(error)) return Hux::CStringW();
  return Wide(upnp_.GetExternalIPAddress());
}

bool P2PClient::DeleteUPnPMapping(uint16_t port) {
  int error = 0;
  if (upnp_.Discover(error)) upnp_.DeletePortMapping(port);
  return false;
}

bool P2PClient::CheckUPnPMapping(uint16_t port, int& error) {
  if (!upnp_.Discover(error)) {
    error = kUPnPNoGateway;
    return false;
  }
  return upnp_.GetSpecificPortMappingEntry(port, error);
}

}  // namespace p2plib
