#pragma once
// The system proxy on Linux: the environment's https_proxy (or HTTPS_PROXY) unless no_proxy (or
// NO_PROXY) names the host. Only plain http:// proxies are spoken to (HTTP CONNECT).

#include <cstdint>
#include <optional>
#include <string>

#include "hux/export.h"

namespace qvx {

struct http_proxy {
  std::string host;
  uint16_t port = 1080;     // curl's default when the variable names none
  std::string credentials;  // "user:password", percent-decoded; empty without
  bool usable = true;       // false: set but not an http:// proxy (the connection must not go direct)
};

// The proxy for a connection to host, read from the given variables' values (null: unset).
HUX_API std::optional<http_proxy> proxy_for_host(const std::string& host, const char* httpsProxy,
                                                 const char* noProxy);
// The same from the process environment.
HUX_API std::optional<http_proxy> environment_proxy_for_host(const std::string& host);

}  // namespace qvx
