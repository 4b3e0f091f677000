#pragma once
// One NAT probe and one UPnP mapper over a socket on this computer's address; the P2P test thread makes
// one per run.

#include <cstdint>
#include <string>

#include "hux/cstring.h"
#include "maintenance/p2plib/nat_type_probe.h"
#include "maintenance/p2plib/upnp_port_mapping.h"

namespace p2plib {

class P2PClient {
 public:
  P2PClient() = default;
  virtual ~P2PClient() = default;

  // The probe servers' ports (3478 and 3479 unless a test runs its own servers elsewhere).
  void SetProbePorts(uint16_t portA, uint16_t portB) {
    probePortA_ = portA;
    probePortB_ = portB;
  }
  int RunNatProbe(const std::string& serverA, const std::string& serverB, int& reachA, int& reachB, int& natClass);
  Hux::CStringW GetMappedIpText() const;
  Hux::CStringW GetLocalIpText() const;

  void ResetUPnP() { upnp_.Reset(); }
  void SetUrlRequestHandler(ISyncUrlRequestHandler* handler) { upnp_.SetUrlRequestHandler(handler); }
  // The mapped port, or 0.
  uint16_t AddUPnPMapping(int& error);
  Hux::CStringW GetExternalIp();
  bool DeleteUPnPMapping(uint16_t port);
  bool CheckUPnPMapping(uint16_t port, int& error);

  UPNPPortMapping& upnp() { return upnp_; }

 private:
  std::string localAddress_ = "0.0.0.0";
  int32_t localPort_ = 0;
  uint16_t probePortA_ = kProbePortA;
  uint16_t probePortB_ = kProbePortB;
  UPNPPortMapping upnp_;
  NatTypeProbe probe_;
};

}  // namespace p2plib
