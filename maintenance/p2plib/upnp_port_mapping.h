#pragma once
// Finds the local network's internet gateway (SSDP), reads its description and asks it by SOAP to map,
// report and delete a UDP port mapping and to tell its external address. HTTP goes through the request
// handler; SSDP over the P2P library's UDP functions.
//
// Only the default gateway is trusted: any host on the LAN can answer a search, so answers from other
// addresses are dropped, and the description and control URLs must be plain http URLs on the gateway's
// own address. Any host can also send from the gateway's address: a datagram that leads to no usable
// description is dropped and the search waits on. The gateway is the default route's (the routing table), or the search address when
// searches go to one device instead of the SSDP group.

#include <cstdint>
#include <optional>
#include <string>

#include "maintenance/p2plib/sync_url_request_handler.h"

namespace p2plib {

// Error codes of the UPnP operations.
enum UPnPError : int {
  kUPnPSuccess = 0,
  kUPnPNoGateway = 1,
  kUPnPNoHandler = 2,
  kUPnPRequestFailed = 3,
  kUPnPNoResponse = 4,
  kUPnPWrongResponse = 5,
  kUPnPNotSamePort = 6,
};
// "Success", "NoUPnP", ... "NotSamePort", else "Unknown".
const char* UPnPErrorName(int error);

class UPNPPortMapping {
 public:
  UPNPPortMapping() = default;
  virtual ~UPNPPortMapping() = default;

  void SetUrlRequestHandler(ISyncUrlRequestHandler* handler) { handler_ = handler; }
  void Reset() { tried_ = found_ = false; }
  // Where searches go (the SSDP multicast group unless a test points them at its own responder).
  void SetSearchAddress(uint32_t address, uint16_t port) {
    searchAddress_ = address;
    searchPort_ = port;
  }
  // The routing table the default gateway is read from (tests name their own file).
  void SetRouteFile(std::string path) { routeFile_ = std::move(path); }

  bool Discover(int& error);
  bool AddPortMapping(const std::string& localAddress, uint16_t port, int& error);
  void DeletePortMapping(uint16_t port);
  bool GetSpecificPortMappingEntry(uint16_t port, int& error);
  std::string GetExternalIPAddress();

  // A search reply's location, base URL and search target; false when it names no location.
  static bool ParseSearchReply(const std::string& reply, std::string& location, std::string& baseUrl,
                               std::string& searchTarget);
  // From a device description: the first WAN connection device's first service, and the root's URLBase
  // (empty when there is none).
  static bool ParseDescription(const std::string& xml, std::string& serviceType, std::string& controlPath,
                               std::string* urlBase = nullptr);
  // A URL reference resolved against a base URL (absolute, network-path, absolute-path, query or relative
  // path); empty when either holds a backslash or the base has no scheme.
  static std::string ResolveUrl(const std::string& base, const std::string& reference);
  // The text of the answer's root → first child → first child element of that name; false when missing.
  static bool ReadSoapAnswer(const std::string& xml, const char* name, std::string& text);
  // An http URL whose host is exactly this IPv4 address in dotted form, with no user part.
  static bool IsUrlOnHost(const std::string& url, uint32_t address);
  // The SOAP body of an action with its arguments as (name, value) pairs.
  static std::string SoapBody(const std::string& serviceType, const char* action, const char* declaration,
                              const std::string& arguments, bool extraLineEnd);

  const std::string& control_url() const { return controlUrl_; }
  const std::string& service_type() const { return serviceType_; }

 private:
  // The address whose SSDP answers count; none when there is no default route.
  std::optional<uint32_t> Gateway() const;
  // One search message, then its answers until one leads to a usable description.
  bool Search(const char* message);
  bool SendSearch(int socket, const char* message);
  bool ReadDescription(const std::string& location);
  bool PostSoap(const char* action, const std::string& body, int& error, std::string* response);

  std::string controlUrl_;
  std::string searchTarget_;
  std::string serviceType_;
  bool tried_ = false;
  bool found_ = false;
  ISyncUrlRequestHandler* handler_ = nullptr;
  uint32_t searchAddress_ = 0xEFFFFFFA;  // 239.255.255.250
  uint16_t searchPort_ = 1900;
  std::string routeFile_ = "/proc/net/route";
  uint32_t gateway_ = 0;  // of the discovery under way
};

}  // namespace p2plib
