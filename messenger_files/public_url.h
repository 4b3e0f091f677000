#pragma once
// Which URLs named by a chat peer this client may fetch: http or https on a public host.
//
// The host is read the way URL parsers read it, so that no spelling of a local address slips through: the
// authority ends at the first '/', '\', '?' or '#'; user information before the last '@' is dropped; IPv4
// is taken in every form a resolver accepts (dotted, octal, hex, a single number, fewer than four parts);
// IPv6 in brackets, with IPv4 embedded (mapped, compatible, NAT64, 6to4) checked as that IPv4; trailing
// dots are dropped. Ports are 1 to 65535 (or none). Links the web service crawls may keep non-ASCII
// names: such a host is first mapped as URL parsers map it (UTS #46: fullwidth forms, ideographic full
// stops, compatibility letters, case) and judged in that ASCII form, so "\uFF11\uFF12\uFF17.0.0.1" is
// loopback. Pictures this client fetches keep ASCII hosts only. A host with other characters than
// letters, digits, '-', '_' and '.' is refused, as is a name whose last label is a number that is not a
// valid address. Addresses in the special-purpose ranges of the IANA registries are not public.
//
// Names are checked after resolving: every address the name resolves to must be public. The fetch itself
// is the web-service module's; it connects by name again, so a name that changes its answers between the
// check and the fetch is the module's to refuse.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns_im_crawler {

struct HostAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4: the first four
};

struct UrlHost {
  std::string host;                    // ASCII (a name in another script mapped), lower case, no brackets,
                                       // no trailing dots
  std::optional<HostAddress> address;  // when the host is an address literal
};

// Every address a name resolves to; empty when it does not resolve.
using HostResolver = std::function<std::vector<HostAddress>(const std::string& name)>;

class PublicUrl {
 public:
  // The host of an http or https URL; none for another scheme or a host that is not well formed.
  static std::optional<UrlHost> Host(std::string_view url, bool allowNonAsciiNames = false);
  // The IPv4 forms a resolver takes (see above); none when the text is not one.
  static std::optional<HostAddress> ParseIpv4(std::string_view text);
  static std::optional<HostAddress> ParseAddress(std::string_view text);
  // In no special-purpose range (loopback, private, shared, link-local, documentation, translation,
  // multicast, reserved...); IPv4 carried in IPv6 is judged as that IPv4.
  static bool IsPublic(const HostAddress& address);
  // The URL is http(s) and its host is a public address or a name that is not local by its form. Names are
  // not resolved here.
  static bool IsFetchable(std::string_view url, bool allowNonAsciiNames = false);
  // As IsFetchable, and a name's addresses (by resolver) are all public.
  static bool IsFetchableResolved(std::string_view url, const HostResolver& resolver);
  // The system's resolver (getaddrinfo).
  static std::vector<HostAddress> ResolveWithSystem(const std::string& name);
};

}  // namespace ns_im_crawler
