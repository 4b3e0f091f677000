/*
 * Runs one network probe from start to end inside the command and prints a line for the NAT result
 * and one for the UPnP mapping. A single P2PClient carries both halves: probe ports are set before
 * the NAT probe, and the search address and request handler before the mapping. The mapping is
 * made, checked, reported and then removed.
 */
#include "tools/kchat-host/p2p_commands.h"

#include <cstdlib>
#include <ostream>

#include "hux/string_convert.h"
#include "maintenance/p2plib/p2p_client.h"
#include "maintenance/p2plib/udp_socket.h"
#include "platform/testing/fake_web_service.h"
#include "tools/kchat-host/command_table.h"
#include "tools/kchat-host/shown_text.h"
#include "tools/kchat-host/result_text.h"

namespace {

const char* ClassName(int natClass) {
  switch (natClass) {
    case 0:
      return "Socket";
    case 1:
      return "MappedIpSame";
    case 2:
      return "MappedIpNotSame";
    case 3:
      return "NotNat";
  }
  // Any value outside 0 to 3 is reported as blocked.
  return "UDPBlocked";
}

class StandInRequests : public ISyncUrlRequestHandler {
 public:
  int SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                         const Hux::CStringA& body, Hux::CStringA& response) override {
    return ws_.SendSyncUrlRequest(url, headers, headerCount, body, response);
  }

 private:
  hux_test::FakeWebService ws_;
};

}  // namespace

bool RunP2PCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty() || words[0] != "p2p") return false;
  // Three, four or six words are accepted. Five would give PORT-A without PORT-B.
  if (words.size() < 3 || words.size() == 5 || words.size() > 6) {
    out << UsageLine("p2p") << std::endl;
    return true;
  }
  p2plib::P2PClient client;
  if (words.size() == 6) {
    const int portA = std::atoi(words[4].c_str());
    const int portB = std::atoi(words[5].c_str());
    // atoi gives 0 for text without leading digits, so such a word fails the lower bound. The
    // check also keeps the casts to uint16_t below from cutting a value.
    if (portA < 1 || portA > 65535 || portB < 1 || portB > 65535) {
      out << "host: p2p bad probe ports " << words[4] << " " << words[5] << std::endl;
      return true;
    }
    client.SetProbePorts(static_cast<uint16_t>(portA), static_cast<uint16_t>(portB));
  }
  int reachA = 1, reachB = 1, natClass = 0;
  int result = client.RunNatProbe(words[1], words[2], reachA, reachB, natClass);
  out << "host: p2p nat " << result << " " << ClassName(natClass) << " public " << ShownText(client.GetMappedIpText())
      << " local " << ShownText(client.GetLocalIpText()) << " reach " << reachA << " " << reachB << std::endl;

  if (words.size() >= 4) {
    uint32_t address = 0;
    uint16_t port = 0;
    // The NAT line is already out by now, so a bad address only skips the UPnP half.
    if (!p2plib::ResolveHostPort(words[3], address, port, 1900)) {
      out << "host: p2p upnp bad address " << words[3] << std::endl;
      return true;
    }
    client.upnp().SetSearchAddress(address, port);
  }
  StandInRequests requests;
  client.SetUrlRequestHandler(&requests);
  int error = 0;
  uint16_t mapped = client.AddUPnPMapping(error);
  Hux::CStringW external = client.GetExternalIp();
  // A mapped port of 0 means no mapping was made, and the check is skipped. Otherwise the check
  // gets the same error variable, so the line below prints its value as it stands after the check.
  bool confirmed = mapped && client.CheckUPnPMapping(mapped, error);
  out << "host: p2p upnp " << (confirmed ? Word("mapped") : Word("failed")) << " port " << mapped << " external "
      << ShownText(external) << " error " << p2plib::UPnPErrorName(error) << std::endl;
  // Removed even when the check did not confirm it, so the probe does not leave its mapping
  // behind.
  if (mapped) client.DeleteUPnPMapping(mapped);
  return true;
}
