/*
 * Plays the server end of the call protocol over TLS on the loopback interface, so that a client
 * can be tested against scripted answers. Start opens the listener and a thread that serves one
 * connection at a time until the client goes or the destructor stops it. Each message is a
 * four-byte big-endian length and a body; it is decoded, recorded, and then answered as the
 * options say. Tests read the record from their own threads, so a mutex guards it and a condition
 * variable announces each addition.
 */
#include "call_server_standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "callout/call_pdu.h"

namespace callout_test {

namespace {

// Returns null if the certificate or key can't be read or they don't belong together; otherwise
// the caller owns the context.
SSL_CTX* MakeContext(const StandInOptions& o) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return nullptr;
  BIO* certBio = BIO_new_mem_buf(o.certPem.data(), static_cast<int>(o.certPem.size()));
  X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  BIO_free(certBio);
  BIO* keyBio = BIO_new_mem_buf(o.keyPem.data(), static_cast<int>(o.keyPem.size()));
  // With no callback given, OpenSSL takes the last argument as the passphrase itself, a
  // null-terminated string.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, const_cast<char*>(o.keyPassword.c_str()));
  BIO_free(keyBio);
  // The certificate goes in first, so that setting the key also checks that the two match. The
  // context keeps its own references, which is why both are freed below in either case.
  const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

bool WriteAll(SSL* ssl, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// frameBytes: the message is padded with zeros to that length (0: its own length).
bool SendPdu(SSL* ssl, const callout::CallPDUBase& pdu, uint32_t frameBytes = 0) {
  qvx::msg_db_t* db = callout::EncodeToBuffer(pdu);
  // Padding can lengthen a message but never cut it: 40 bytes with frameBytes 100 go out as length
  // 100, with frameBytes 10 as length 40.
  const auto n = std::max(static_cast<uint32_t>(db->size()), frameBytes);
  // The length leaves out these four bytes themselves; 300 is sent as 0, 0, 1, 44.
  std::vector<uint8_t> frame{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n)};
  frame.insert(frame.end(), db->data(), db->data() + db->size());
  frame.resize(size_t{n} + 4);
  db->release();
  return WriteAll(ssl, frame);
}

// Reads n bytes, riding out the short read time-outs until stop is set.
bool ReadExactly(SSL* ssl, uint8_t* out, size_t n, const std::atomic<bool>& stop) {
  size_t done = 0;
  while (done < n) {
    const int r = SSL_read(ssl, out + done, static_cast<int>(n - done));
    if (r <= 0) {
      // A read time-out shows up as WANT_READ and keeps what has been read so far; a closed
      // connection or another error ends the read.
      if (SSL_get_error(ssl, r) == SSL_ERROR_WANT_READ && !stop) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

CallServerStandIn::CallServerStandIn(StandInOptions options) : options_(std::move(options)) {}

// The thread uses the descriptors and the context, so it is joined before they are released. The
// checks allow for a Start that failed halfway or was never called.
CallServerStandIn::~CallServerStandIn() {
  stop_ = true;
  if (wake_[1] >= 0) {
    // Run polls without a time limit, so setting stop_ alone would not wake an idle thread.
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

// Port 0 lets the system choose a free port, which is read back into port_. On failure, whatever
// was already opened is left to the destructor.
bool CallServerStandIn::Start(uint16_t port) {
  ctx_ = MakeContext(options_);
  if (!ctx_) return false;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listenFd_, 8) != 0)
    return false;
  socklen_t len = sizeof(addr);
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The pipe must exist before the thread starts, because Run polls its read end at once.
  if (::pipe2(wake_, O_CLOEXEC) != 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

std::vector<ReceivedPdu> CallServerStandIn::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// The count is the total since the start, not the number of new messages, so it returns at once if
// enough are already in. False means the time ran out.
bool CallServerStandIn::WaitForReceived(size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= count; });
}

void CallServerStandIn::Run() {
  // Writes to a client that has gone fail with EPIPE instead of ending the process.
  sigset_t pipe;
  // The mask applies to this thread alone; the rest of the process keeps its own SIGPIPE handling.
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  while (!stop_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents || stop_) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    // Runs on this same thread, so a second client waits in the listen queue until the first is
    // finished.
    Serve(fd);
    ::close(fd);
  }
}

void CallServerStandIn::Serve(int fd) {
  // A short read time-out lets the stop request through.
  timeval tv{0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  int accepted = -1;
  // Each silent try lasts one 200 ms read time-out, so a client that connects and sends nothing is
  // dropped after about 10 seconds.
  for (int tries = 0; tries < 50 && !stop_ && accepted != 1; ++tries) {
    accepted = SSL_accept(ssl);
    if (accepted != 1 && SSL_get_error(ssl, accepted) != SSL_ERROR_WANT_READ) break;
  }
  if (accepted != 1) {
    SSL_free(ssl);
    return;
  }
  // A client that connects but fails TLS is counted in connections_ and not here.
  ++handshakes_;
  while (!stop_ && !options_.closeAfterHandshake) {
    uint8_t head[4];
    if (!ReadExactly(ssl, head, 4, stop_)) break;
    const uint32_t n = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
    // Checked before the body is allocated: a length above 1048576 ends the connection.
    if (n > (1u << 20)) break;
    std::vector<uint8_t> body(n);
    if (!ReadExactly(ssl, body.data(), n, stop_)) break;
    qvx::msg_db_t* db = qvx::msg_db_t::from_bytes(body.data(), body.size());
    uint16_t type = 0;
    callout::PeekPduType(db, type);
    callout::PduReader reader(db);
    ReceivedPdu got;
    got.type = type;
    bool closeNow = false;
    // Other types are recorded with their type alone and get no answer.
    if (type == callout::kTypeRegister) {
      callout::CallClientRegister reg;
      reg.Decode(reader, false);
      got.name = reg.name;
    } else if (type == callout::kTypeMakeCall) {
      callout::CallMakeCall call;
      call.Decode(reader, false);
      got.callId = call.callId;
      got.name = call.call.text2;
      got.number = call.call.text4;
      got.password = call.call.text5;
      got.text1 = call.call.text1;
      got.text3 = call.call.text3;
      got.callType = call.call.callType;
      got.option = call.call.option;
    } else if (type == callout::kTypeCancelCall) {
      callout::CallCancelCall cancel;
      cancel.Decode(reader, false);
      got.callId = cancel.callId;
    }
    db->release();
    {
      // Recorded before the answer goes out, so a test that has seen the answer also finds the
      // message in received().
      std::lock_guard lock(mutex_);
      received_.push_back(got);
    }
    changed_.notify_all();
    // A silent server still records, and keeps the connection open.
    if (options_.silent) continue;
    if (type == callout::kTypeRegister) {
      if (!SendPdu(ssl, callout::CallClientRegisterRes(options_.registerResult))) break;
    } else if (type == callout::kTypeMakeCall) {
      // Each status goes out as a result of its own under the call's id, in the order of the
      // options.
      for (int status : options_.statuses)
        if (!SendPdu(ssl, callout::CallMakeCallResult(got.callId, status), options_.statusFrameBytes)) break;
      closeNow = options_.closeAfterStatuses;
    }
    if (closeNow) break;
  }
  // Called once, it sends our close notice without waiting for the client's; Run then closes the
  // socket.
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace callout_test
