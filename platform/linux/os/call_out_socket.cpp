// The call-out transport over TLS: one I/O thread per connection does the TCP connect, the handshake
// (certificate chain and host name verified) and all reads and writes; results are posted to the main
// thread. Messages travel behind a 4-byte big-endian length. Names are resolved on a thread of their
// own, so that a close never waits for a slow name server.
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "hux/base64.h"
#include "hux/log.h"
#include "hux/message_loop.h"
#include "qvx/async_socket.h"
#include "qvx/env_proxy.h"

namespace qvx {

namespace {

// Guards the three settings below. Each is copied out under the lock and used after it is
// released, so no factory, hook or file access runs while it is held.
std::mutex g_configMutex;
async_socket_factory g_factory;
std::string g_trustFile;
std::function<void(const std::string&)> g_resolveHook;

constexpr std::string_view kArea = "callout";
// How long a close waits for messages already taken to go out.
constexpr auto kCloseFlush = std::chrono::milliseconds(1000);
// A proxy's answer to CONNECT longer than this is refused.
constexpr size_t kMaxProxyAnswer = 16384;

// One name resolution, shared by the resolving thread and the connection that may give up on it.
struct Resolution {
  // Guards list and rc, which the resolving thread writes and the connection reads.
  std::mutex mutex;
  addrinfo* list = nullptr;
  int rc = EAI_FAIL;
  // A pipe: the resolving thread writes one byte to done[1] once the result is stored, and the
  // connection polls done[0], so it can wait for the result and for a close at the same time.
  int done[2] = {-1, -1};
  // Runs when the later of the two holders lets go. A list that Resolve() took has been set to
  // null by then, so only an unclaimed one is freed here.
  ~Resolution() {
    if (list) ::freeaddrinfo(list);
    for (int fd : done)
      if (fd >= 0) ::close(fd);
  }
};

// Held by shared_ptr because posted tasks can outlive the socket: each task keeps its own
// reference and finds sink null once close() has run, so it never touches a dead owner.
struct Shared {
  // Main thread only.
  async_socket_sink_it* sink = nullptr;
  async_socket_it* owner = nullptr;
};

// The caller's thread runs connect(), send() and close(); the I/O thread runs Run() and what it
// calls. They meet in out_ (under mutex_), the atomic stop_ and the wake_ pipe. The other members
// are set before the thread starts or belong to the I/O thread. stop_ is never cleared, so one
// object serves one connection.
class TlsSocket : public async_socket_it {
 public:
  TlsSocket() : shared_(std::make_shared<Shared>()) {}
  // Destroying a thread that is still joinable ends the process, so the destructor has to go
  // through close(), which joins it.
  ~TlsSocket() override { close(0); }

  // Returning 0 means only that the I/O thread was started; the outcome arrives later through
  // OnConnected. The proxy list passed in is ignored, as the environment alone decides on a proxy.
  int connect(const std::string& remote, async_socket_sink_it* sink, uint32_t timeoutMs,
              const std::vector<proxy_entry>&) override {
    if (thread_.joinable() || !sink) return kErrConnect;
    const std::string prefix = "SSL|RLB|PKG://";
    std::string hostPort = remote.rfind(prefix, 0) == 0 ? remote.substr(prefix.size()) : remote;
    // The last colon splits host from port, so an IPv6 host keeps its own colons: "::1:443" gives
    // host "::1" and port "443". A missing colon or an empty host is refused.
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0) return kErrConnect;
    host_ = hostPort.substr(0, colon);
    port_ = hostPort.substr(colon + 1);
    proxy_ = environment_proxy_for_host(host_);
    if (proxy_ && !proxy_->usable) {
      Hux::LogError(kArea, "https_proxy is not an http:// proxy; call server %s not connected", host_);
      return kErrConnect;
    }
    // Non-blocking at both ends: Wake() must not hang on a full pipe, and the draining loop in
    // Pump() ends when the pipe is empty. It has to exist before the thread starts, because
    // WaitFor() polls it.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return kErrConnect;
    {
      // The connection keeps its own copy, so a later change of the trust file affects only later
      // connects.
      std::lock_guard lock(g_configMutex);
      trustFile_ = g_trustFile;
    }
    // Everything the I/O thread reads is set before the thread is created; its creation is what
    // makes these writes visible to it.
    shared_->sink = sink;
    shared_->owner = this;
    timeoutMs_ = timeoutMs;
    thread_ = std::thread([this] { Run(); });
    return 0;
  }

  // Queues one framed message; 0 means taken, not sent. Messages sent before the connection is up
  // wait in out_ until Pump() starts. Fails with kErrProtocol on a null or oversized buffer and
  // after close().
  int send(const msg_db_t* buffer, int) override {
    if (!buffer || buffer->remaining() > kMaxFrame || stop_) return kErrProtocol;
    const auto n = static_cast<uint32_t>(buffer->remaining());
    // The length, high byte first: 300 bytes give 0, 0, 1, 44.
    std::vector<uint8_t> frame{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    // Only the last n bytes are copied, that is the part of the buffer still remaining.
    frame.insert(frame.end(), buffer->data() + (buffer->size() - n), buffer->data() + buffer->size());
    {
      std::lock_guard lock(mutex_);
      out_.push_back(std::move(frame));
    }
    // Without this the I/O thread could sit in poll() for up to a second before it saw the
    // message.
    Wake();
    return 0;
  }

  // The order matters: the sink goes first, so tasks already posted do nothing; stop_ is set
  // before the wake, so the woken thread sees it; the pipe is closed after the join, because the
  // thread polls it until then. Blocks while Pump() flushes, for about kCloseFlush at most. A
  // second call finds nothing left to do, which the destructor relies on.
  void close(int) override {
    shared_->sink = nullptr;
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    for (int& fd : wake_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

 private:
  void Wake() {
    if (wake_[1] >= 0) {
      const char c = 1;
      // The result does not matter: if the pipe is full, the reader has a wake-up waiting already.
      [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }
  }

  // Runs fn on the main thread. The sink is tested when the task runs, not when it is posted, so a
  // close() in between silences it.
  template <typename Fn>
  void Post(Fn fn) {
    std::shared_ptr<Shared> shared = shared_;
    Hux::PostTask([shared, fn] {
      if (shared->sink) fn(shared->sink, shared->owner);
    });
  }

  void PostClosed(int code) {
    Post([code](async_socket_sink_it* sink, async_socket_it* owner) { sink->OnClosed(code, owner); });
  }

  // Null when the name does not resolve, or on close or the deadline (the resolving thread then
  // finishes alone).
  addrinfo* Resolve(const std::string& host, const std::string& port,
                    std::chrono::steady_clock::time_point deadline) {
    auto r = std::make_shared<Resolution>();
    if (::pipe2(r->done, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(g_configMutex);
      hook = g_resolveHook;
    }
    // Captures copies and the shared Resolution, never the socket, since getaddrinfo cannot be
    // interrupted and may return after the socket is gone.
    std::thread([r, host, port, hook] {
      if (hook) hook(host);
      addrinfo hints{};
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* list = nullptr;
      const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
      std::lock_guard lock(r->mutex);
      r->rc = rc;
      r->list = list;
      // Written after rc and list are stored, so whoever sees the pipe readable and takes the lock
      // finds a finished result.
      const char c = 1;
      [[maybe_unused]] ssize_t n = ::write(r->done[1], &c, 1);
    }).detach();
    if (!WaitFor(r->done[0], POLLIN, deadline)) return nullptr;
    std::lock_guard lock(r->mutex);
    if (r->rc != 0) return nullptr;
    addrinfo* list = r->list;
    // Ownership passes to the caller, who frees the list; left in place, ~Resolution would free it
    // a second time.
    r->list = nullptr;
    return list;
  }

  // Tries the resolved addresses in order and returns the first connected descriptor, or -1. The
  // deadline covers the name lookup and all the attempts together, not each one.
  int ConnectTcp(const std::string& host, const std::string& port, std::chrono::steady_clock::time_point deadline) {
    addrinfo* list = Resolve(host, port, deadline);
    if (!list) return -1;
    int fd = -1;
    for (addrinfo* ai = list; ai && fd < 0 && !stop_; ai = ai->ai_next) {
      fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
      if (fd < 0) continue;
      // On a non-blocking socket EINPROGRESS is the normal answer; the end of the attempt shows as
      // the socket turning writable.
      if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        fd = -1;
        continue;
      }
      if (!WaitFor(fd, POLLOUT, deadline)) {
        ::close(fd);
        fd = -1;
        continue;
      }
      // A failed connect makes the socket writable too, so SO_ERROR has to tell success from
      // refusal.
      int err = 0;
      socklen_t len = sizeof(err);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    ::freeaddrinfo(list);
    return fd;
  }

  // Waits for fd (or the stop signal) until the deadline; true when fd is ready.
  bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    while (!stop_) {
      // Rounded down to whole milliseconds, so less than one left counts as expired.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
      // Errors and hang-ups set revents as well, so true means that the next call on fd will not
      // block, not that it will succeed. A wake-up alone leads back to the stop_ test.
      if (fds[0].revents) return true;
    }
    return false;
  }

  // Asks the proxy for a tunnel to the call server; true when it answered 2xx.
  bool OpenTunnel(int fd, std::chrono::steady_clock::time_point deadline) {
    // An IPv6 host needs brackets to keep its colons apart from the port's: "::1" and "443" give
    // "[::1]:443".
    const std::string target = (host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_) + ":" + port_;
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!proxy_->credentials.empty())
      request += "Proxy-Authorization: Basic " + Hux::EncodeBase64(proxy_->credentials) + "\r\n";
    request += "\r\n";
    for (size_t done = 0; done < request.size();) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
      // The kernel may take only part of the request, so done counts what went out and the rest
      // follows on the next turn.
      const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) done += static_cast<size_t>(n);
    }
    // Byte by byte: nothing past the proxy's answer may be taken from the tunnel.
    std::string answer;
    while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0) {
      if (answer.size() >= kMaxProxyAnswer || !WaitFor(fd, POLLIN, deadline)) return false;
      char c = 0;
      const ssize_t n = ::recv(fd, &c, 1, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
      if (n == 1) answer += c;
    }
    // In "HTTP/1.1 200 OK" index 8 is the space and index 9 the first digit of the status, so any
    // 2xx passes and a 407 does not.
    const bool ok = answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 && answer[8] == ' ' && answer[9] == '2';
    if (!ok)
      Hux::LogError(kArea, "proxy %s refused the tunnel to %s: %s", proxy_->host, target,
                    answer.substr(0, answer.find('\r')));
    return ok;
  }

  // Leaves ctx_ and ssl_ set on failure too; Run() calls Cleanup() on either path.
  bool Handshake(int fd) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return false;
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // With SSL_VERIFY_PEER a client breaks off the handshake when verification fails; without it a
    // bad certificate would not stop the connection.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // A configured trust file takes the place of the system's default certificates; it is not
    // added to them.
    const bool trusted = trustFile_.empty() ? SSL_CTX_set_default_verify_paths(ctx_) == 1
                                            : SSL_CTX_load_verify_locations(ctx_, trustFile_.c_str(), nullptr) == 1;
    if (!trusted) {
      Hux::LogError(kArea, "cannot read the call servers' trust file %s", trustFile_);
      return false;
    }
    ssl_ = SSL_new(ctx_);
    if (!ssl_ || SSL_set_fd(ssl_, fd) != 1) return false;
    SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_tlsext_host_name(ssl_, host_.c_str());
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An IP literal is checked against the certificate's IP entries. Anything else fails to parse
    // as one and is set as the host name to match.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) != 1 && SSL_set1_host(ssl_, host_.c_str()) != 1)
      return false;
    // The handshake gets a fresh timeoutMs_ on top of the one for connect and tunnel, so with
    // 10000 the whole may take about 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
      const int r = SSL_connect(ssl_);
      if (r == 1) return true;
      const int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) return false;
        continue;
      }
      // Tells a refused certificate from other failures, so Run() can report kErrCertificate. If
      // no certificate came, the result stays X509_V_OK and the failure counts as kErrConnect.
      const long verify = SSL_get_verify_result(ssl_);
      if (verify != X509_V_OK) {
        certificateRefused_ = true;
        Hux::LogError(kArea, "call server %s refused: its certificate did not verify (%s)", host_,
                      X509_verify_cert_error_string(verify));
      }
      return false;
    }
  }

  // The body of the I/O thread. Unless close() intervenes, the sink gets one OnConnected, and one
  // OnClosed later only if that reported 0.
  void Run() {
    // A write to a connection the server closed fails with EPIPE here instead of ending the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    // With a proxy only the proxy's name is resolved here; the call server's name travels in the
    // CONNECT request.
    const int fd = proxy_ ? ConnectTcp(proxy_->host, std::to_string(proxy_->port), deadline)
                          : ConnectTcp(host_, port_, deadline);
    if (fd < 0 || (proxy_ && !OpenTunnel(fd, deadline)) || !Handshake(fd)) {
      const int code = certificateRefused_ ? kErrCertificate : kErrConnect;
      Cleanup(fd);
      if (!stop_) Post([code](async_socket_sink_it* sink, async_socket_it* owner) { sink->OnConnected(code, owner); });
      return;
    }
    Post([](async_socket_sink_it* sink, async_socket_it* owner) { sink->OnConnected(0, owner); });
    const int code = Pump(fd);
    Cleanup(fd);
    if (!stop_) PostClosed(code);
  }

  // Reads and writes until the peer closes (0), an error (nonzero) or close().
  int Pump(int fd) {
    // Holds received bytes that do not yet make a whole frame. writing is the frame now going out,
    // and written is how much of it TLS has accepted.
    std::vector<uint8_t> in;
    std::vector<uint8_t> writing;
    size_t written = 0;
    uint8_t chunk[16384];
    std::chrono::steady_clock::time_point flushBy{};
    for (;;) {
      // Closing: what send() took still goes out (a hang-up right before the close), for a short while.
      if (stop_) {
        const auto now = std::chrono::steady_clock::now();
        // The default time point means not set yet, so the limit starts at the first pass that
        // sees stop_ and is not pushed back by later ones.
        if (flushBy == std::chrono::steady_clock::time_point{}) flushBy = now + kCloseFlush;
        bool queued = false;
        {
          std::lock_guard lock(mutex_);
          queued = !out_.empty();
        }
        if ((writing.empty() && !queued) || now >= flushBy) return 0;
      }
      // A frame under way is finished before the next is taken; switching midway would break the
      // length framing for the peer.
      if (writing.empty()) {
        std::lock_guard lock(mutex_);
        if (!out_.empty()) {
          writing = std::move(out_.front());
          out_.pop_front();
          written = 0;
        }
      }
      bool wantWrite = false;
      while (!writing.empty()) {
        // Called without mutex_, so send() never waits for the network.
        const int n = SSL_write(ssl_, writing.data() + written, static_cast<int>(writing.size() - written));
        if (n <= 0) {
          const int e = SSL_get_error(ssl_, n);
          if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            // POLLOUT is asked for only when TLS waits to write. An idle socket is nearly always
            // writable, and polling for it would make the loop spin.
            wantWrite = e == SSL_ERROR_WANT_WRITE;
            break;
          }
          return kErrConnect;
        }
        written += static_cast<size_t>(n);
        if (written == writing.size()) {
          writing.clear();
          std::lock_guard lock(mutex_);
          if (!out_.empty()) {
            writing = std::move(out_.front());
            out_.pop_front();
            written = 0;
          }
        }
      }
      // Read until TLS wants more from the socket: it may hold decrypted bytes that poll() cannot
      // see, and they would lie there until the next packet.
      for (;;) {
        const int n = SSL_read(ssl_, chunk, sizeof(chunk));
        if (n > 0) {
          in.insert(in.end(), chunk, chunk + n);
          if (int e = DeliverFrames(in)) return e;
          continue;
        }
        const int e = SSL_get_error(ssl_, n);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
        // SSL_ERROR_ZERO_RETURN is the peer's orderly TLS close; a connection that merely breaks
        // off is an error.
        return e == SSL_ERROR_ZERO_RETURN ? 0 : kErrConnect;
      }
      pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake_[0], POLLIN, 0}};
      // While closing, a short wait lets the flush limit be checked about every 20 ms.
      if (::poll(fds, 2, stop_ ? 20 : 1000) < 0 && errno != EINTR) return kErrConnect;
      // Undrained bytes would make every later poll() return at once. No message is missed, since
      // send() queues before it wakes and the queue is looked at again after the drain.
      if (fds[1].revents) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof(drain)) > 0) {
        }
      }
    }
    return 0;
  }

  // Posts each whole frame and keeps the rest for the next read. With 11 bytes whose first four
  // say 5, bytes 4 to 8 are posted and the last two stay.
  int DeliverFrames(std::vector<uint8_t>& in) {
    size_t at = 0;
    while (in.size() - at >= 4) {
      const uint32_t n =
          (uint32_t{in[at]} << 24) | (uint32_t{in[at + 1]} << 16) | (uint32_t{in[at + 2]} << 8) | in[at + 3];
      // Checked before the body has arrived, so a huge announced length is not buffered first.
      if (n > kMaxFrame) {
        Hux::LogError(kArea, "call server %s sent a message of %u bytes; connection closed", host_, n);
        return kErrProtocol;
      }
      if (in.size() - at - 4 < n) break;
      std::vector<uint8_t> frame(in.begin() + static_cast<long>(at + 4), in.begin() + static_cast<long>(at + 4 + n));
      at += 4 + n;
      Post([frame = std::move(frame)](async_socket_sink_it* sink, async_socket_it* owner) {
        // Built on the main thread and released as soon as OnData returns.
        msg_db_t* db = msg_db_t::from_bytes(frame.data(), frame.size());
        sink->OnData(db, owner);
        db->release();
      });
    }
    // Erased once after the loop, so the remaining bytes are moved down once and not per frame.
    in.erase(in.begin(), in.begin() + static_cast<long>(at));
    return 0;
  }

  // Runs on the I/O thread, on success and failure alike. SSL_set_fd leaves the descriptor with
  // its caller, so it is closed here separately, after the SSL object; -1 is accepted.
  void Cleanup(int fd) {
    if (ssl_) {
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (ctx_) {
      SSL_CTX_free(ctx_);
      ctx_ = nullptr;
    }
    if (fd >= 0) ::close(fd);
  }

  std::shared_ptr<Shared> shared_;
  std::string host_;
  std::string port_;
  std::string trustFile_;
  std::optional<http_proxy> proxy_;
  uint32_t timeoutMs_ = 10000;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  // Whole frames, length prefix included, oldest first; guarded by mutex_.
  std::deque<std::vector<uint8_t>> out_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool certificateRefused_ = false;
};

}  // namespace

std::shared_ptr<async_socket_it> new_async_socket() {
  async_socket_factory factory;
  {
    std::lock_guard lock(g_configMutex);
    factory = g_factory;
  }
  // Called outside the lock, so a factory may itself use the setters here without a deadlock. What
  // it returns is passed on as it is.
  if (factory) return factory();
  return std::make_shared<TlsSocket>();
}

// An empty factory brings TlsSocket back.
void set_async_socket_factory(async_socket_factory factory) {
  std::lock_guard lock(g_configMutex);
  g_factory = std::move(factory);
}

// Read at connect(), so running connections keep what they had. An empty path selects the system's
// default certificates.
void set_call_out_trust_file(const std::string& path) {
  std::lock_guard lock(g_configMutex);
  g_trustFile = path;
}

// The hook runs on the resolving thread just before getaddrinfo, possibly after its socket is
// gone, so it must not depend on the main thread or on that socket. It gets the proxy's host when
// a proxy is used.
void set_call_out_resolve_hook(std::function<void(const std::string& host)> hook) {
  std::lock_guard lock(g_configMutex);
  g_resolveHook = std::move(hook);
}

}  // namespace qvx
