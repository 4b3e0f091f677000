/*
 * Decides from the proxy environment variables whether a host is reached through an HTTP proxy,
 * and through which one. The environment function picks the variables and passes them to
 * proxy_for_host, which checks the exclusion list first and then takes the URL apart from left to
 * right. No value means a direct connection. A proxy that is configured but malformed or of
 * another scheme comes back with usable set to false, so the caller can tell the two cases apart.
 */
#include "qvx/env_proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace qvx {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A percent sign without two hex digits after it is kept, so "50%" stays "50%". The digit check
// also keeps std::stoi from throwing.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A bracketed IPv6 literal loses its brackets; a trailing dot is dropped.
std::string HostKey(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return Lower(host);
}

// no_proxy entries: "*", a host, or a domain (with or without its leading dot), each with an optional
// port, which is ignored.
bool Excluded(const std::string& host, std::string_view list) {
  const std::string key = HostKey(host);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view entry = Trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry == "*") return true;
    if (entry.empty()) continue;
    if (entry.front() != '[') {
      const size_t colon = entry.rfind(':');
      // A single colon marks a port, while several mean a bare IPv6 address, which must stay
      // whole. "[::1]:8080" takes the other branch, which cuts after the bracket.
      if (colon != std::string_view::npos && entry.find(':') == colon) entry = entry.substr(0, colon);
    } else if (const size_t close = entry.find(']'); close != std::string_view::npos) {
      entry = entry.substr(0, close + 1);
    }
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    const std::string e = HostKey(entry);
    if (e.empty()) continue;
    if (key == e) return true;
    // The dot check keeps matches on label borders: "example.com" covers "a.example.com", where
    // index 13 - 11 - 1 = 1 is a dot, but not "badexample.com".
    if (key.size() > e.size() && key.ends_with(e) && key[key.size() - e.size() - 1] == '.') return true;
  }
  return false;
}

}  // namespace

std::optional<http_proxy> proxy_for_host(const std::string& host, const char* httpsProxy, const char* noProxy) {
  if (!httpsProxy) return std::nullopt;
  std::string_view url = Trim(httpsProxy);
  if (url.empty()) return std::nullopt;
  if (noProxy && Excluded(host, noProxy)) return std::nullopt;
  http_proxy proxy;
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    if (Lower(url.substr(0, scheme)) != "http") proxy.usable = false;
    url = url.substr(scheme + 3);
  }
  // The path is cut before the user part is looked for, so a slash in a password has to be written
  // as "%2F".
  url = url.substr(0, url.find('/'));
  // The last "@" ends the credentials, so a password may contain one unescaped.
  // "user:pw@proxy:8080" gives "user:pw", then host "proxy" and port 8080.
  if (const size_t at = url.rfind('@'); at != std::string_view::npos) {
    proxy.credentials = PercentDecode(url.substr(0, at));
    // A user name alone gets a colon, so the credentials have the "user:password" form with an
    // empty password.
    if (proxy.credentials.find(':') == std::string::npos) proxy.credentials += ':';
    url = url.substr(at + 1);
  }
  std::string_view portText;
  if (!url.empty() && url.front() == '[') {
    const size_t close = url.find(']');
    if (close == std::string_view::npos) return proxy.usable = false, proxy;
    proxy.host = std::string(url.substr(1, close - 1));
    if (close + 1 < url.size() && url[close + 1] == ':') portText = url.substr(close + 2);
  } else {
    const size_t colon = url.rfind(':');
    proxy.host = std::string(url.substr(0, colon));
    if (colon != std::string_view::npos) portText = url.substr(colon + 1);
  }
  if (!portText.empty()) {
    const bool digits = std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
    // More than five digits count as 0, which keeps the number small and marks the proxy unusable
    // below. An empty port text skips this block and leaves the port's initial value.
    const long port = digits && portText.size() <= 5 ? std::strtol(std::string(portText).c_str(), nullptr, 10) : 0;
    if (port < 1 || port > 65535) proxy.usable = false;
    proxy.port = static_cast<uint16_t>(port);
  }
  if (proxy.host.empty()) proxy.usable = false;
  return proxy;
}

std::optional<http_proxy> environment_proxy_for_host(const std::string& host) {
  const char* proxy = std::getenv("https_proxy");
  // The lower-case name wins, and an empty variable counts as unset, so the upper-case one is
  // tried.
  if (!proxy || !*proxy) proxy = std::getenv("HTTPS_PROXY");
  const char* noProxy = std::getenv("no_proxy");
  if (!noProxy || !*noProxy) noProxy = std::getenv("NO_PROXY");
  return proxy_for_host(host, proxy, noProxy);
}

}  // namespace qvx
