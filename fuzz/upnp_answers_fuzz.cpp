// What a gateway sends: the input is read as an SSDP search reply, a device description, a SOAP answer and
// a whole HTTP answer. Never crashes or hangs; whatever is accepted carries no line break or markup into
// the requests built from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "maintenance/p2plib/upnp_port_mapping.h"
#include "platform/testing/sync_http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string location, base, target;
  if (p2plib::UPNPPortMapping::ParseSearchReply(text, location, base, target) && base.size() > location.size()) abort();
  std::string type, control;
  if (p2plib::UPNPPortMapping::ParseDescription(text, type, control) &&
      (type.find_first_of("\r\n<\"") != std::string::npos || control.find_first_of("\r\n<\"") != std::string::npos))
    abort();
  std::string value;
  p2plib::UPNPPortMapping::ReadSoapAnswer(text, "NewInternalPort", value);
  int status = 0;
  std::string body;
  if (hux_test::ParseHttpAnswer(text, status, body) && (status < 100 || status > 599 || body.size() > size)) abort();
  hux_test::HttpUrl url;
  if (hux_test::ParseHttpUrl(text, url) && url.host.find_first_of("\r\n") != std::string::npos) abort();
  return 0;
}
