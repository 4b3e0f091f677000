// What a gateway sends: the input is read as an SSDP search reply, a URL it names, a device description,
// a SOAP answer and a whole HTTP answer, and as a routing table. Never crashes or hangs; whatever is accepted carries
// no line break or markup into the requests built from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "maintenance/p2plib/udp_socket.h"
#include "maintenance/p2plib/upnp_port_mapping.h"
#include "platform/testing/sync_http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string location, base, target;
  if (p2plib::UPNPPortMapping::ParseSearchReply(text, location, base, target) && base.size() > location.size()) abort();
  std::string type, control, urlBase;
  if (p2plib::UPNPPortMapping::ParseDescription(text, type, control, &urlBase) &&
      (type.find_first_of("\r\n<\"") != std::string::npos || control.find_first_of("\r\n<\"") != std::string::npos ||
       urlBase.find_first_of("\r\n<\"") != std::string::npos))
    abort();
  // A control URL resolved from any reference is taken only on the gateway's own address.
  const std::string resolved = p2plib::UPNPPortMapping::ResolveUrl("http://192.168.1.1:5000/desc/root.xml", text);
  if (p2plib::UPNPPortMapping::IsUrlOnHost(resolved, 0xC0A80101) && resolved.find("@") != std::string::npos &&
      resolved.find('@') < resolved.find_first_of("/?#", 7))
    abort();
  // A location or control URL is taken only on the gateway's own address.
  if (p2plib::UPNPPortMapping::IsUrlOnHost(text, 0xC0A80101) &&
      (text.find('@') != std::string::npos || text.find("192.168.1.1") == std::string::npos))
    abort();
  p2plib::DefaultGatewayFromRoutes(text);
  std::string value;
  p2plib::UPNPPortMapping::ReadSoapAnswer(text, "NewInternalPort", value);
  int status = 0;
  std::string body;
  if (hux_test::ParseHttpAnswer(text, status, body) && (status < 100 || status > 599 || body.size() > size)) abort();
  hux_test::HttpUrl url;
  if (hux_test::ParseHttpUrl(text, url) && url.host.find_first_of("\r\n") != std::string::npos) abort();
  return 0;
}
