#include "messenger_files/public_url.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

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

bool IsPublicV4(const uint8_t* b) {
  const uint8_t a0 = b[0], a1 = b[1];
  if (a0 == 0 || a0 == 10 || a0 == 127) return false;     // this network, private, loopback
  if (a0 == 100 && a1 >= 64 && a1 <= 127) return false;   // shared address space
  if (a0 == 169 && a1 == 254) return false;               // link-local
  if (a0 == 172 && a1 >= 16 && a1 <= 31) return false;    // private
  if (a0 == 192 && a1 == 168) return false;               // private
  if (a0 == 192 && a1 == 0 && b[2] == 0) return false;    // protocol assignments
  if (a0 == 198 && (a1 == 18 || a1 == 19)) return false;  // benchmarking
  if (a0 >= 224) return false;                            // multicast, reserved, broadcast
  return true;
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
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  UrlHost out;
  if (bracketed) {
    out.address = ParseAddress(host);
    if (!out.address || !out.address->v6) return std::nullopt;
    for (char c : host) out.host += Lower(c);
    return out;
  }
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  bool ascii = true;
  for (char c : host) {
    const char l = Lower(c);
    if (static_cast<unsigned char>(c) >= 0x80 && allowNonAsciiNames) {
      ascii = false;
    } else if (!((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '-' || l == '_' || l == '.')) {
      return std::nullopt;
    }
    out.host += l;
  }
  if (!ascii) return out;  // a name: no address is spelt with other letters than ASCII ones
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
  // IPv4 carried in IPv6 is judged as that IPv4 (compatible form, "::" and "::1" included).
  if (std::memcmp(b, kZero, 12) == 0 || std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kNat64, 12) == 0)
    return IsPublicV4(b + 12);
  if (b[0] == 0x20 && b[1] == 0x02) return IsPublicV4(b + 2);  // 6to4
  if (b[0] == 0xFF) return false;                              // multicast
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;     // link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;     // site-local
  if ((b[0] & 0xFE) == 0xFC) return false;                     // unique local
  return true;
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
