/*
 * Finds the network's gateway by multicast search, reads its device description over HTTP and
 * posts SOAP requests to manage UDP port mappings. Discover must succeed first: it runs Search and
 * SendSearch, and ReadDescription stores the service type and control URL that PostSoap uses.
 * Replies and descriptions come from the network, so their URLs must name the gateway from the
 * routing table, or the single device being searched. HTTP itself is left to the handler the
 * caller supplies, without which nothing is found or posted.
 */
#include "maintenance/p2plib/upnp_port_mapping.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <set>
#include <string>

#include "hux/random.h"
#include "hux/string_convert.h"
#include "maintenance/p2plib/udp_socket.h"
#include "qvx_xmpp/stanza_codec.h"

namespace p2plib {

namespace {

// Discover sends these in order and stops at the first that leads to a usable gateway, from the
// specific gateway device to any root device.
const char* const kSearchMessages[] = {
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST:urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
    "MAN:\"ssdp:discover\"\r\nMX: 3\r\n\r\n\r\n",
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST:urn:schemas-upnp-org:service:WANPPPConnection:1\r\n"
    "MAN:\"ssdp:discover\"\r\nMX: 3\r\n\r\n\r\n",
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST:urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
    "MAN:\"ssdp:discover\"\r\nMX: 3\r\n\r\n\r\n",
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST:upnp:rootdevice\r\nMAN:\"ssdp:discover\"\r\nMX: "
    "3\r\n\r\n\r\n",
};

constexpr char kGatewayDevice[] = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
constexpr char kWanDevice[] = "urn:schemas-upnp-org:device:WANDevice:1";
constexpr char kWanConnectionDevice[] = "urn:schemas-upnp-org:device:WANConnectionDevice:1";
constexpr char kWanPppService[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";

// The casts matter: isspace is undefined for a negative char, which bytes above 0x7F can be.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

size_t FindNoCase(const std::string& text, const std::string& what) {
  auto it = std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

// Line end from a position: the first "\r\n", else the first "\n".
size_t LineEnd(const std::string& text, size_t from) {
  size_t crlf = text.find("\r\n", from);
  return crlf != std::string::npos ? crlf : text.find('\n', from);
}

// Parses outside XML only within the bounds the stanza codec keeps (size, text, nesting); a leading XML
// declaration is dropped first because those bounds refuse one.
bool ParseOutsideXml(const std::string& xml, TiXmlDocument& doc) {
  std::string body = xml;
  size_t start = body.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && body.compare(start, 5, "<?xml") == 0) {
    size_t end = body.find("?>", start);
    if (end == std::string::npos) return false;
    body.erase(0, end + 2);
  }
  if (qvx_xmpp::StanzaCodec::CheckBounds(body) != qvx_xmpp::StanzaError::kNone) return false;
  doc.Parse(body.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // A root element is required here, so callers use RootElement() without a null check.
  return !doc.Error() && doc.RootElement();
}

// A null parent, a missing child and an empty child all give an empty string, so lookups can be
// chained without checks.
std::string ChildText(const TiXmlElement* e, const char* name) {
  const TiXmlElement* child = e ? e->FirstChildElement(name) : nullptr;
  const char* text = child ? child->GetText() : nullptr;
  return text ? Trim(text) : std::string();
}

// Guards values that are later pasted unescaped into header lines and XML. A single quote passes,
// because SoapBody puts the service type between double quotes.
bool HasMarkupOrControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '&') return true;
  return false;
}

// The value is not escaped; callers pass numbers, addresses and fixed text.
std::string Argument(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + value + "</" + name + ">\r\n";
}

Hux::CStringW Wide(const std::string& s) { return Hux::CStringW(Hux::Utf8ToUtf16(s)); }

}  // namespace

const char* UPnPErrorName(int error) {
  // Indexed by the error number itself, so the order of the names must follow the codes.
  static const char* const kNames[] = {"Success",          "NoUPnP",        "NoUrlReqHandler", "UrlReqFail",
                                       "UrlReqNoResponse", "WrongResponse", "NotSamePort"};
  return error >= 0 && error <= 6 ? kNames[error] : "Unknown";
}

bool UPNPPortMapping::Discover(int& error) {
  error = kUPnPSuccess;
  if (tried_) {
    if (!found_) error = kUPnPNoGateway;
    return found_;
  }
  // Set before any work, so a failure is remembered as well as a success, and later calls answer
  // at once without touching the network.
  tried_ = true;
  const std::optional<uint32_t> gateway = Gateway();
  if (!gateway) {
    error = kUPnPNoGateway;
    return false;
  }
  gateway_ = *gateway;
  // With no answer, each message can cost two waits of 400 ms, one for each socket Search tries,
  // so all four take about 3.2 seconds plus the pauses between sends.
  for (const char* message : kSearchMessages) {
    if (Search(message)) {
      found_ = true;
      return true;
    }
  }
  error = kUPnPNoGateway;
  return false;
}

std::optional<uint32_t> UPNPPortMapping::Gateway() const {
  // A search sent to one device (not to a multicast group) asks that device alone.
  if ((searchAddress_ >> 28) != 0xE) return searchAddress_;
  return DefaultGateway(routeFile_);
}

// Accepts only plain http with a dotted-quad host equal to address. A host name is refused even if
// it would resolve there, since it could resolve differently when the request is made.
bool UPNPPortMapping::IsUrlOnHost(const std::string& url, uint32_t address) {
  if (url.size() < 7 || FindNoCase(url.substr(0, 7), "http://") != 0) return false;
  const size_t end = url.find_first_of("/?#\\", 7);
  const std::string authority = url.substr(7, end == std::string::npos ? std::string::npos : end - 7);
  if (authority.find('@') != std::string::npos) return false;
  std::string host = authority;
  if (const size_t colon = authority.find(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    const std::string port = authority.substr(colon + 1);
    // The limit of five digits is checked before stoul runs, so the conversion cannot overflow;
    // the empty test keeps it from throwing.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) == 0 || std::stoul(port) > 65535)
      return false;
  }
  const std::optional<uint32_t> parsed = ParseDottedQuad(host);
  return parsed && *parsed == address;
}

bool UPNPPortMapping::Search(const char* message) {
  // The first try leaves address, port and outgoing interface to the system.
  int s = OpenUdpSocket(0, 0);
  if (s >= 0) {
    bool ok = SendSearch(s, message);
    CloseUdpSocket(s);
    if (ok) return true;
  }
  // The second try binds to the address this computer's name resolves to and sends multicast out
  // of that interface, which can help where several interfaces exist and the system's choice does
  // not reach the gateway.
  std::optional<std::string> local = LocalIpText();
  if (!local) return false;
  AddressRecord record;
  if (!ParseAddress(*local, record)) return false;
  s = OpenUdpSocket(static_cast<uint16_t>(Hux::Random32() & 0xFFFF), record.address);
  if (s < 0) return false;
  in_addr interface {};
  interface.s_addr = htonl(record.address);
  setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof(interface));
  bool ok = SendSearch(s, message);
  CloseUdpSocket(s);
  return ok;
}

bool UPNPPortMapping::SendSearch(int socket, const char* message) {
  if (!SendUdp(socket, reinterpret_cast<const uint8_t*>(message), std::strlen(message), searchAddress_, searchPort_))
    return false;
  // 400 ms for the gateway's answer. Any host of the LAN can send from the gateway's address: a datagram that
  // is no usable answer (from elsewhere, without a location, naming another host, a description that does
  // not read) is dropped, and the wait goes on.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  // The search goes out in three copies, so the same reply may come three times; remembering the
  // locations keeps a failing description from being fetched again.
  std::set<std::string> tried;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // Waits in slices of at most 40 ms. A timeout or a failed wait just goes round again, and the
    // deadline above ends the loop. That deadline is checked only between datagrams, so a slow
    // description fetch can run past it.
    if (WaitReadable(socket, static_cast<int>(std::min<long long>(left, 40))) <= 0) continue;
    uint8_t buffer[2049];
    size_t count = 2048;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    if (!RecvUdp(socket, buffer, count, from, fromPort) || from != gateway_) continue;
    std::string reply = Trim(std::string(reinterpret_cast<char*>(buffer), count));
    std::string location, baseUrl, target;
    if (!ParseSearchReply(reply, location, baseUrl, target) || !IsUrlOnHost(location, gateway_)) continue;
    if (!tried.insert(location).second) continue;  // read once per search
    if (!ReadDescription(location)) continue;
    // Reached only after ReadDescription has stored the matching service type and control URL.
    searchTarget_ = target;
    return true;
  }
}

bool UPNPPortMapping::ParseSearchReply(const std::string& reply, std::string& location, std::string& baseUrl,
                                       std::string& searchTarget) {
  size_t at = FindNoCase(reply, "Location");
  if (at == std::string::npos) return false;
  // A reply arrives trimmed: its last header ends with the text.
  size_t end = LineEnd(reply, at);
  if (end == std::string::npos) end = reply.size();
  // Only blanks may stand between the eight letters of "Location" and its colon, and the colon
  // must be on the same line. This rejects a longer word that merely starts that way.
  size_t colon = reply.find(':', at);
  if (colon == std::string::npos || colon > end ||
      reply.find_first_not_of(" \t", at + 8) != colon)
    return false;
  location = Trim(reply.substr(colon + 1, end - colon - 1));
  size_t slash = location.size() > 8 ? location.find('/', 8) : std::string::npos;
  baseUrl = slash == std::string::npos ? location : location.substr(0, slash);
  size_t st = FindNoCase(reply, "ST:");
  if (st != std::string::npos) {
    size_t stEnd = LineEnd(reply, st);
    if (stEnd == std::string::npos) stEnd = reply.size();
    searchTarget = Trim(reply.substr(st + 3, stEnd - st - 3));
  }
  return true;
}

bool UPNPPortMapping::ReadDescription(const std::string& location) {
  // Without a handler no description can be read, so Discover ends up reporting no gateway.
  if (!handler_) return false;
  Hux::CStringA response;
  if (!handler_->SendSyncUrlRequest(Wide(location), nullptr, 0, Hux::CStringA(), response) || response.IsEmpty())
    return false;
  std::string serviceType, controlPath, urlBase;
  if (!ParseDescription(std::string(response.view()), serviceType, controlPath, &urlBase)) return false;
  // The control URL is resolved against the description's base (its URLBase, else where it was read) as
  // URLs are, relative or absolute: either way it must name the gateway, over plain http.
  const std::string controlUrl = ResolveUrl(urlBase.empty() ? location : urlBase, controlPath);
  if (!IsUrlOnHost(controlUrl, gateway_)) return false;
  // Stored only once every check has passed; a refused description leaves the earlier values
  // alone.
  serviceType_ = serviceType;
  controlUrl_ = controlUrl;
  return true;
}

// Returns an empty string for what it cannot resolve, which IsUrlOnHost then refuses. An absolute
// reference comes back unchanged, so the result must still be checked against the gateway. Dot
// segments such as "../" are not collapsed.
std::string UPNPPortMapping::ResolveUrl(const std::string& base, const std::string& reference) {
  // A backslash is a slash to some URL parsers and not to others: no reading of it is safe.
  if (reference.find('\\') != std::string::npos || base.find('\\') != std::string::npos) return std::string();
  const size_t schemeEnd = reference.find_first_of(":/?#");
  if (schemeEnd != std::string::npos && schemeEnd > 0 && reference[schemeEnd] == ':' &&
      std::isalpha(static_cast<unsigned char>(reference[0])) &&
      reference.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == schemeEnd)
    return reference;  // absolute
  const size_t colon = base.find("://");
  if (colon == std::string::npos) return std::string();
  // npos is the largest size_t, so min turns "not found" into the end of the string, here and
  // below.
  const size_t authorityEnd = std::min(base.find_first_of("/?#", colon + 3), base.size());
  const size_t pathEnd = std::min(base.find_first_of("?#", authorityEnd), base.size());
  // Keeps the base's scheme with its colon: "http:" followed by "//host/path".
  if (reference.starts_with("//")) return base.substr(0, colon + 1) + reference;
  if (reference.starts_with("/")) return base.substr(0, authorityEnd) + reference;
  if (reference.empty() || reference[0] == '#') return base.substr(0, std::min(base.find('#'), base.size())) + reference;
  if (reference[0] == '?') return base.substr(0, pathEnd) + reference;
  // A relative path replaces the base path's last segment.
  const size_t lastSlash = base.rfind('/', pathEnd == 0 ? 0 : pathEnd - 1);
  // With no path in the base, the last slash found is the one in "://", before the end of the
  // authority, so a slash is added.
  if (lastSlash == std::string::npos || lastSlash < authorityEnd) return base.substr(0, authorityEnd) + "/" + reference;
  return base.substr(0, lastSlash + 1) + reference;
}

// Walks the fixed nesting of gateway device, WAN device and connection device, matching types
// exactly, and takes the first service of the first connection that has one. That choice is final:
// if its values hold markup, the parse fails without trying another connection.
bool UPNPPortMapping::ParseDescription(const std::string& xml, std::string& serviceType, std::string& controlPath,
                                       std::string* urlBase) {
  TiXmlDocument doc;
  if (!ParseOutsideXml(xml, doc)) return false;
  if (urlBase) {
    *urlBase = ChildText(doc.RootElement(), "URLBase");
    // Refused as a whole rather than ignored, because the control URL would be resolved against
    // this base.
    if (HasMarkupOrControl(*urlBase)) return false;
  }
  for (const TiXmlElement* gateway = doc.RootElement()->FirstChildElement("device"); gateway;
       gateway = gateway->NextSiblingElement("device")) {
    if (ChildText(gateway, "deviceType") != kGatewayDevice) continue;
    const TiXmlElement* list = gateway->FirstChildElement("deviceList");
    for (const TiXmlElement* wan = list ? list->FirstChildElement("device") : nullptr; wan;
         wan = wan->NextSiblingElement("device")) {
      if (ChildText(wan, "deviceType") != kWanDevice) continue;
      const TiXmlElement* wanList = wan->FirstChildElement("deviceList");
      for (const TiXmlElement* conn = wanList ? wanList->FirstChildElement("device") : nullptr; conn;
           conn = conn->NextSiblingElement("device")) {
        std::string type = ChildText(conn, "deviceType");
        if (type != kWanConnectionDevice && type != kWanPppService) continue;
        const TiXmlElement* services = conn->FirstChildElement("serviceList");
        const TiXmlElement* service = services ? services->FirstChildElement("service") : nullptr;
        if (!service) continue;
        serviceType = ChildText(service, "serviceType");
        controlPath = ChildText(service, "controlURL");
        // The type goes into a header line and the XML body: a gateway's markup or line break is refused.
        return !HasMarkupOrControl(serviceType) && !HasMarkupOrControl(controlPath);
      }
    }
  }
  return false;
}

// Steps down by position, root to first child to first child, because the namespace prefixes on
// those elements vary and TinyXML does not resolve them. A present but empty element succeeds with
// empty text; a missing one fails and leaves text unchanged.
bool UPNPPortMapping::ReadSoapAnswer(const std::string& xml, const char* name, std::string& text) {
  TiXmlDocument doc;
  if (!ParseOutsideXml(xml, doc)) return false;
  const TiXmlElement* body = doc.RootElement()->FirstChildElement();
  const TiXmlElement* action = body ? body->FirstChildElement() : nullptr;
  const TiXmlElement* element = action ? action->FirstChildElement(name) : nullptr;
  if (!element) return false;
  const char* value = element->GetText();
  text = value ? Trim(value) : std::string();
  return true;
}

std::string UPNPPortMapping::SoapBody(const std::string& serviceType, const char* action, const char* declaration,
                                      const std::string& arguments, bool extraLineEnd) {
  std::string body = std::string(declaration) + "\r\n";
  body +=
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n<s:Body>\r\n";
  // The type goes in unescaped; ParseDescription has already refused quotes and markup in it.
  body += std::string("<u:") + action + " xmlns:u=\"" + serviceType + "\">\r\n";
  body += arguments;
  body += std::string("</u:") + action + ">\r\n</s:Body>\r\n</s:Envelope>\r\n";
  if (extraLineEnd) body += "\r\n";
  return body;
}

// Relies on the service type and control URL left by a successful Discover. On success error is
// not touched, and the response may still be empty, so callers that need an answer must test for
// it.
bool UPNPPortMapping::PostSoap(const char* action, const std::string& body, int& error, std::string* response) {
  if (!handler_) {
    error = kUPnPNoHandler;
    return false;
  }
  // AddPortMapping quotes its action; the others do not.
  bool quoted = std::strcmp(action, "AddPortMapping") == 0;
  // For a WANIPConnection service the quoted form reads
  // SOAPAction:"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping".
  std::string soapAction =
      "SOAPAction:" + std::string(quoted ? "\"" : "") + serviceType_ + "#" + action + std::string(quoted ? "\"" : "");
  Hux::CStringW headers[2] = {Wide(soapAction), Hux::CStringW(u"Content-Type: text/xml")};
  Hux::CStringA answer;
  if (!handler_->SendSyncUrlRequest(Wide(controlUrl_), headers, 2, Hux::CStringA(body), answer)) {
    error = kUPnPRequestFailed;
    return false;
  }
  if (response) *response = std::string(answer.view());
  return true;
}

bool UPNPPortMapping::AddPortMapping(const std::string& localAddress, uint16_t port, int& error) {
  std::string p = std::to_string(port);
  // External and internal port are the same number, and a lease of 0 asks for a mapping without
  // expiry, so it stays until deleted or dropped by the gateway.
  std::string arguments = Argument("NewRemoteHost", "") + Argument("NewExternalPort", p) +
                          Argument("NewProtocol", "UDP") + Argument("NewInternalPort", p) +
                          Argument("NewInternalClient", localAddress) + Argument("NewEnabled", "1") +
                          Argument("NewPortMappingDescription", "Kelu UDP at " + localAddress + ":" + p + " ") +
                          Argument("NewLeaseDuration", "0");
  std::string body =
      SoapBody(serviceType_, "AddPortMapping", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", arguments, true);
  // The answer's body is not examined; success rests on the handler's return value alone.
  return PostSoap("AddPortMapping", body, error, nullptr);
}

void UPNPPortMapping::DeletePortMapping(uint16_t port) {
  // The gateway identifies a mapping by remote host, external port and protocol, so these must
  // match what AddPortMapping sent.
  std::string arguments = Argument("NewRemoteHost", "") + Argument("NewExternalPort", std::to_string(port)) +
                          Argument("NewProtocol", "UDP");
  // Receives PostSoap's error and is then dropped: the caller does not learn whether the deletion
  // worked.
  int error = 0;
  PostSoap("DeletePortMapping",
           SoapBody(serviceType_, "DeletePortMapping", "<?xml version=\"1.0\"?>", arguments, false), error, nullptr);
}

bool UPNPPortMapping::GetSpecificPortMappingEntry(uint16_t port, int& error) {
  std::string arguments = Argument("NewRemoteHost", "") + Argument("NewExternalPort", std::to_string(port)) +
                          Argument("NewProtocol", "UDP");
  std::string response;
  if (!PostSoap("GetSpecificPortMappingEntry",
                SoapBody(serviceType_, "GetSpecificPortMappingEntry", "<?xml version=\"1.0\"?>", arguments, false),
                error, &response))
    return false;
  // An empty answer, one without the element and one with another port get separate codes, so the
  // caller can tell a silent gateway from a mapping that points elsewhere.
  if (response.empty()) {
    error = kUPnPNoResponse;
    return false;
  }
  std::string text;
  if (!ReadSoapAnswer(response, "NewInternalPort", text)) {
    error = kUPnPWrongResponse;
    return false;
  }
  // AddPortMapping uses one number on both sides, so the internal port must equal the external one
  // asked about. The comparison is on text: "05000" would not match 5000.
  if (text != std::to_string(port)) {
    error = kUPnPNotSamePort;
    return false;
  }
  error = kUPnPSuccess;
  return true;
}

// Every failure gives an empty string, and so does an answer whose address element is empty; the
// error code is not passed on.
std::string UPNPPortMapping::GetExternalIPAddress() {
  std::string response;
  int error = 0;
  if (!PostSoap("GetExternalIPAddress",
                SoapBody(serviceType_, "GetExternalIPAddress", "<?xml version=\"1.0\"?>", "", false), error,
                &response) ||
      response.empty())
    return std::string();
  std::string text;
  return ReadSoapAnswer(response, "NewExternalIPAddress", text) ? text : std::string();
}

}  // namespace p2plib
