#pragma once
// The call-out transport: an asynchronous TLS connection carrying whole messages. Results come back
// through the sink on the main thread, never while one of the owner's own calls runs. On the wire each
// message travels behind a 4-byte big-endian length (at most kMaxFrame bytes). The connection goes
// through the environment's https_proxy (HTTP CONNECT) unless no_proxy names the host; the caller's
// proxy list is not used.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hux/export.h"
#include "qvx/msg_db.h"

namespace qvx {

class async_socket_it;

class async_socket_sink_it {
 public:
  // code 0: connected (the server's certificate and name verified); else the attempt failed.
  virtual void OnConnected(int code, async_socket_it* socket) = 0;
  // One whole received message; the buffer belongs to the sink for the call only.
  virtual int OnData(msg_db_t* buffer, async_socket_it* socket) = 0;
  virtual void OnWritable(int code, async_socket_it* socket) = 0;
  virtual void OnClosed(int code, async_socket_it* socket) = 0;

 protected:
  ~async_socket_sink_it() = default;
};

struct proxy_entry {
  int kind = 0;  // 0 to 3
  std::string host;
  uint16_t port = 0;
  std::string credentials;  // "user:password"
};

class HUX_API async_socket_it {
 public:
  static constexpr uint32_t kMaxFrame = 1 << 20;
  static constexpr int kErrConnect = 1;
  static constexpr int kErrCertificate = 2;
  static constexpr int kErrProtocol = 3;

  virtual ~async_socket_it() = default;
  // remote: "SSL|RLB|PKG://host:port". 0 when the attempt is under way.
  virtual int connect(const std::string& remote, async_socket_sink_it* sink, uint32_t timeoutMs,
                      const std::vector<proxy_entry>& proxies) = 0;
  // 0 when the message was taken (the caller keeps and releases its buffer); nonzero to try again later.
  virtual int send(const msg_db_t* buffer, int flags) = 0;
  // No callback follows a close.
  virtual void close(int flags) = 0;
};

using async_socket_factory = std::function<std::shared_ptr<async_socket_it>()>;

// The TLS transport; the factory in use can be replaced (tests), null restores the TLS one.
HUX_API std::shared_ptr<async_socket_it> new_async_socket();
HUX_API void set_async_socket_factory(async_socket_factory factory);
// The authorities a call server's certificate must chain to (PEM file); empty: the system's.
HUX_API void set_call_out_trust_file(const std::string& path);
// Tests: called on the resolving thread with the host name before each name resolution.
HUX_API void set_call_out_resolve_hook(std::function<void(const std::string& host)> hook);

}  // namespace qvx
