#include "messenger_files/public_url.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <dlfcn.h>
#include <idn2.h>

#include <algorithm>
#include <cstring>

#include "hux/log.h"

namespace ns_im_crawler {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One part of an IPv4 text: "0x" hex, a leading 0 octal, else decimal; none when it is not a number or
// exceeds 32 bits.
std::optional<uint64_t> Ipv4Part(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && IsHexDigit(c)) {
      digit = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

// The last label looks like a number: the host is meant as an IPv4 address, never as a name.
bool EndsInNumber(std::string_view host) {
  const size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2))
      if (!IsHexDigit(c)) return false;
    return true;
  }
  return false;
}

HostAddress V4(uint32_t value) {
  HostAddress a;
  a.bytes[0] = static_cast<uint8_t>(value >> 24);
  a.bytes[1] = static_cast<uint8_t>(value >> 16);
  a.bytes[2] = static_cast<uint8_t>(value >> 8);
  a.bytes[3] = static_cast<uint8_t>(value);
  return a;
}

// The special-purpose ranges of the IANA registries (iana-ipv4-special-registry and
// iana-ipv6-special-registry), with multicast, taken whole: an address in one of them is never a public
// web host, even where the registry calls a few of its entries globally reachable.
struct Range {
  uint8_t prefix[16];
  unsigned bits;
  const char* source;
};

constexpr Range kSpecialV4[] = {
    {{0}, 8, "RFC 791: this network"},
    {{10}, 8, "RFC 1918: private use"},
    {{100, 64}, 10, "RFC 6598: shared address space"},
    {{127}, 8, "RFC 1122: loopback"},
    {{169, 254}, 16, "RFC 3927: link local"},
    {{172, 16}, 12, "RFC 1918: private use"},
    {{192, 0, 0}, 24, "RFC 6890: IETF protocol assignments"},
    {{192, 0, 2}, 24, "RFC 5737: documentation (TEST-NET-1)"},
    {{192, 31, 196}, 24, "RFC 7535: AS112-v4"},
    {{192, 52, 193}, 24, "RFC 7450: AMT"},
    {{192, 88, 99}, 24, "RFC 7526: deprecated 6to4 relay anycast"},
    {{192, 168}, 16, "RFC 1918: private use"},
    {{192, 175, 48}, 24, "RFC 7534: direct delegation AS112 service"},
    {{198, 18}, 15, "RFC 2544: benchmarking"},
    {{198, 51, 100}, 24, "RFC 5737: documentation (TEST-NET-2)"},
    {{203, 0, 113}, 24, "RFC 5737: documentation (TEST-NET-3)"},
    {{224}, 4, "RFC 5771: multicast"},
    {{240}, 4, "RFC 1112: reserved (255.255.255.255, RFC 8190: limited broadcast, within it)"},
};

// Ranges that carry an IPv4 address are judged as that address further down; these are refused whole.
constexpr Range kSpecialV6[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96, "RFC 2765: IPv4-translated"},
    {{0, 0x64, 0xFF, 0x9B, 0, 1}, 48, "RFC 8215: IPv4-IPv6 translation, local use"},
    {{0x01, 0}, 64, "RFC 6666: discard-only"},
    {{0x01, 0, 0, 0, 0, 0, 0, 1}, 64, "RFC 9780: dummy IPv6 prefix"},
    {{0x20, 0x01}, 23, "RFC 2928: IETF protocol assignments (Teredo 2001::/32, RFC 4380, within it)"},
    {{0x20, 0x01, 0x0D, 0xB8}, 32, "RFC 3849: documentation"},
    {{0x26, 0x20, 0, 0x4F, 0x80, 0}, 48, "RFC 7534: direct delegation AS112 service"},
    {{0x3F, 0xFF}, 20, "RFC 9637: documentation"},
    {{0x5F, 0}, 16, "RFC 9602: segment routing SIDs"},
    {{0xFC}, 7, "RFC 4193: unique local"},
    {{0xFE, 0x80}, 10, "RFC 4291: link-local unicast"},
    {{0xFE, 0xC0}, 10, "RFC 3879: site-local (deprecated)"},
    {{0xFF}, 8, "RFC 4291: multicast"},
};

bool InRange(const uint8_t* address, const Range& range) {
  const unsigned whole = range.bits / 8;
  if (std::memcmp(address, range.prefix, whole) != 0) return false;
  const unsigned rest = range.bits % 8;
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xFF00u >> rest);
  return (address[whole] & mask) == (range.prefix[whole] & mask);
}

template <size_t N>
bool InAny(const uint8_t* address, const Range (&ranges)[N]) {
  for (const Range& r : ranges)
    if (InRange(address, r)) return true;
  return false;
}

bool IsPublicV4(const uint8_t* b) { return !InAny(b, kSpecialV4); }

// A port as URL parsers take it: digits only, empty for the scheme's own, else 1 to 65535.
bool IsValidPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
  if (port.size() > 5) return false;
  const unsigned value = static_cast<unsigned>(std::stoul(std::string(port)));
  return value >= 1 && value <= 65535;
}

// The mapping library with its Unicode tables is loaded on the first host mapped, not with the module: a
// start maps no host, and loading it is a measurable part of the module's load.
struct Idn2 {
  decltype(&idn2_to_ascii_8z) toAscii = nullptr;
  decltype(&idn2_free) release = nullptr;
};

const Idn2& LoadedIdn2() {
  static const Idn2 idn2 = [] {
    Idn2 loaded;
    void* handle = dlopen("libidn2.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle) {
      loaded.toAscii = reinterpret_cast<decltype(&idn2_to_ascii_8z)>(dlsym(handle, "idn2_to_ascii_8z"));
      loaded.release = reinterpret_cast<decltype(&idn2_free)>(dlsym(handle, "idn2_free"));
    }
    if (!loaded.toAscii || !loaded.release) {
      // Without the mapping no host in another script can be judged: each such link is refused.
      Hux::LogError("crawler", "cannot load libidn2.so.0: host names are not mapped");
      loaded = Idn2();
    }
    return loaded;
  }();
  return idn2;
}

// The host as URL parsers read it (UTS #46 mapping: fullwidth forms, ideographic full stops, compatibility
// letters and case) into ASCII; none when the mapping refuses it or cannot be loaded.
std::optional<std::string> MapHost(std::string_view host) {
  const Idn2& idn2 = LoadedIdn2();
  if (!idn2.toAscii) return std::nullopt;
  const std::string text(host);
  char* mapped = nullptr;
  if (idn2.toAscii(text.c_str(), &mapped, IDN2_NONTRANSITIONAL) != IDN2_OK || !mapped) {
    idn2.release(mapped);
    return std::nullopt;
  }
  std::string out(mapped);
  idn2.release(mapped);
  return out;
}

}  // namespace

std::optional<HostAddress> PublicUrl::ParseIpv4(std::string_view text) {
  uint64_t parts[4] = {};
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    const std::optional<uint64_t> value = Ipv4Part(part);
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  uint64_t address = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 255) return std::nullopt;
    address |= parts[i] << (8 * (3 - i));
  }
  // The last part fills the bytes the others left.
  const uint64_t last = parts[count - 1];
  if (last >= (1ull << (8 * (5 - count)))) return std::nullopt;
  address |= last;
  return V4(static_cast<uint32_t>(address));
}

std::optional<HostAddress> PublicUrl::ParseAddress(std::string_view text) {
  if (text.find(':') != std::string_view::npos) {
    const std::string copy(text);
    in6_addr a{};
    if (inet_pton(AF_INET6, copy.c_str(), &a) != 1) return std::nullopt;
    HostAddress out;
    out.v6 = true;
    std::memcpy(out.bytes.data(), &a, 16);
    return out;
  }
  return ParseIpv4(text);
}

std::optional<UrlHost> PublicUrl::Host(std::string_view url, bool allowNonAsciiNames) {
  size_t start = 0;
  if (StartsWithNoCase(url, "http://")) {
    start = 7;
  } else if (StartsWithNoCase(url, "https://")) {
    start = 8;
  } else {
    return std::nullopt;
  }
  const size_t end = url.find_first_of("/\\?#", start);
  std::string_view authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  bool bracketed = false;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return std::nullopt;
    port = rest.empty() ? rest : rest.substr(1);
    host = host.substr(1, close - 1);
    bracketed = true;
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (!IsValidPort(port)) return std::nullopt;
  UrlHost out;
  if (bracketed) {
    out.address = ParseAddress(host);
    if (!out.address || !out.address->v6) return std::nullopt;
    for (char c : host) out.host += Lower(c);
    return out;
  }
  // Another script is mapped first, as the parser that fetches the URL maps it: "\uFF11\uFF12\uFF17.0.0.1" and
  // "127\u30020\u30020\u30021" are loopback. A name in another script is judged in its ASCII form.
  std::string mappedHost;
  const bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    if (!allowNonAsciiNames) return std::nullopt;
    std::optional<std::string> mapped = MapHost(host);
    if (!mapped) return std::nullopt;
    mappedHost = std::move(*mapped);
  }
  std::string_view judged = ascii ? host : std::string_view(mappedHost);
  while (!judged.empty() && judged.back() == '.') judged.remove_suffix(1);
  if (judged.empty()) return std::nullopt;
  for (char c : judged) {
    const char l = Lower(c);
    if (!((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '-' || l == '_' || l == '.')) return std::nullopt;
    out.host += l;
  }
  out.address = ParseIpv4(out.host);
  if (!out.address && EndsInNumber(out.host)) return std::nullopt;
  return out;
}

bool PublicUrl::IsPublic(const HostAddress& address) {
  const uint8_t* b = address.bytes.data();
  if (!address.v6) return IsPublicV4(b);
  static const uint8_t kZero[12] = {};
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static const uint8_t kNat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  // IPv4 carried in IPv6 is judged as that IPv4: compatible (RFC 4291, "::" and "::1" included), mapped
  // (RFC 4291), well-known NAT64 prefix (RFC 6052) and 6to4 (RFC 3056).
  if (std::memcmp(b, kZero, 12) == 0 || std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kNat64, 12) == 0)
    return IsPublicV4(b + 12);
  if (b[0] == 0x20 && b[1] == 0x02) return IsPublicV4(b + 2);
  return !InAny(b, kSpecialV6);
}

bool PublicUrl::IsFetchable(std::string_view url, bool allowNonAsciiNames) {
  const std::optional<UrlHost> host = Host(url, allowNonAsciiNames);
  if (!host) return false;
  if (host->address) return IsPublic(*host->address);
  return host->host != "localhost" && !host->host.ends_with(".localhost");
}

bool PublicUrl::IsFetchableResolved(std::string_view url, const HostResolver& resolver) {
  if (!IsFetchable(url)) return false;
  const std::optional<UrlHost> host = Host(url);
  if (host->address) return true;
  if (!resolver) return false;
  const std::vector<HostAddress> addresses = resolver(host->host);
  if (addresses.empty()) return false;
  for (const HostAddress& a : addresses)
    if (!IsPublic(a)) return false;
  return true;
}

std::vector<HostAddress> PublicUrl::ResolveWithSystem(const std::string& name) {
  std::vector<HostAddress> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return out;
  for (const addrinfo* i = found; i; i = i->ai_next) {
    HostAddress a;
    if (i->ai_family == AF_INET) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr, 4);
    } else if (i->ai_family == AF_INET6) {
      a.v6 = true;
      std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(i->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(a);
  }
  freeaddrinfo(found);
  return out;
}

}  // namespace ns_im_crawler
