// recv is defined here: the fortified inline wrapper of the system header would clash with it.
#undef _FORTIFY_SOURCE
#include "stream_read_hook.h"

#include <dlfcn.h>
#include <errno.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "hux/log.h"

namespace qvx_xmpp {
namespace {

struct Entry {
  dev_t dev = 0;
  ino_t ino = 0;
  std::shared_ptr<WatchedStream> stream;
};

std::mutex g_lock;
std::atomic<int> g_watched{0};
std::map<int, Entry>& Watched() {
  static std::map<int, Entry> watched;
  return watched;
}

bool Identity(int fd, dev_t* dev, ino_t* ino) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

std::shared_ptr<WatchedStream> Find(int fd) {
  if (g_watched.load(std::memory_order_acquire) == 0) return nullptr;
  std::shared_ptr<WatchedStream> stream;
  dev_t dev = 0;
  ino_t ino = 0;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = Watched().find(fd);
    if (it == Watched().end()) return nullptr;
    dev = it->second.dev;
    ino = it->second.ino;
    stream = it->second.stream;
  }
  dev_t nowDev = 0;
  ino_t nowIno = 0;
  if (!Identity(fd, &nowDev, &nowIno) || nowDev != dev || nowIno != ino) return nullptr;
  return stream;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The socket BIO's write, with MSG_NOSIGNAL: a peer that closed its end makes it fail with EPIPE.
int WriteWithoutSignal(BIO* bio, const char* data, int length) {
  errno = 0;
  const int fd = static_cast<int>(BIO_get_fd(bio, nullptr));
  const int written = static_cast<int>(sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL, nullptr, 0));
  BIO_clear_retry_flags(bio);
  if (written <= 0 && BIO_sock_should_retry(written)) BIO_set_retry_write(bio);
  return written;
}

// The system's socket BIO in all but its write; its type still says "descriptor", so SSL_get_fd finds the fd.
const BIO_METHOD* SocketWithoutSignal() {
  static const BIO_METHOD* const method = []() -> const BIO_METHOD* {
    const BIO_METHOD* socket = BIO_s_socket();
    const int index = BIO_get_new_index();
    BIO_METHOD* made = index > 0
                           ? BIO_meth_new(index | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket without SIGPIPE")
                           : nullptr;
    if (!made) return nullptr;
    if (BIO_meth_set_write(made, WriteWithoutSignal) != 1 || BIO_meth_set_read(made, BIO_meth_get_read(socket)) != 1 ||
        BIO_meth_set_puts(made, BIO_meth_get_puts(socket)) != 1 ||
        BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(socket)) != 1 ||
        BIO_meth_set_create(made, BIO_meth_get_create(socket)) != 1 ||
        BIO_meth_set_destroy(made, BIO_meth_get_destroy(socket)) != 1) {
      BIO_meth_free(made);
      return nullptr;
    }
    return made;
  }();
  return method;
}

}  // namespace

void StreamReadHook::Watch(int fd, std::shared_ptr<WatchedStream> stream) {
  Entry entry;
  if (!Identity(fd, &entry.dev, &entry.ino)) return;
  entry.stream = std::move(stream);
  std::lock_guard<std::mutex> lock(g_lock);
  Watched()[fd] = std::move(entry);
  g_watched.store(static_cast<int>(Watched().size()), std::memory_order_release);
}

void StreamReadHook::Unwatch(int fd) {
  std::lock_guard<std::mutex> lock(g_lock);
  Watched().erase(fd);
  g_watched.store(static_cast<int>(Watched().size()), std::memory_order_release);
}

namespace {

// The roster-version feature's namespace in the server's bytes before sign-in (where only the stream's
// negotiation travels); the tail of each read is kept so a name split between two reads is found.
void NoteFeatures(WatchedStream& stream, const char* data, long size) {
  static constexpr std::string_view kRosterVersions = "urn:xmpp:features:rosterver";
  std::string text = std::move(stream.featureTail);
  text.append(data, static_cast<size_t>(size));
  if (text.find(kRosterVersions) != std::string::npos) stream.rosterVersions = true;
  const size_t keep = std::min(text.size(), kRosterVersions.size() - 1);
  stream.featureTail = text.substr(text.size() - keep);
}

}  // namespace

long StreamReadHook::Pass(int fd, const void* data, long size, size_t capacity) {
  if (size <= 0) return size;
  std::shared_ptr<WatchedStream> stream = Find(fd);
  if (!stream) return size;
  const bool wasOk = stream->guard.verdict() == XmppStreamGuard::Verdict::kOk;
  const XmppStreamGuard::Verdict verdict = stream->guard.Feed(static_cast<const char*>(data), size);
  stream->lastReadFull = static_cast<size_t>(size) == capacity;
  if (verdict == XmppStreamGuard::Verdict::kOk) {
    if (stream->scanFeatures && !stream->rosterVersions) NoteFeatures(*stream, static_cast<const char*>(data), size);
    return size;
  }
  if (wasOk) {
    Hux::LogWarning("xmpp", "closing the chat server stream: %s", XmppStreamGuard::Describe(verdict));
    // The server learns at once, and every later read of the socket ends, whatever the reader makes of
    // this failed one.
    shutdown(fd, SHUT_RDWR);
  }
  return -1;
}

void StreamReadHook::NoteWrite(int fd, long written, size_t length) {
  if (length == 0) return;
  if (std::shared_ptr<WatchedStream> stream = Find(fd)) stream->lastWriteShort = written < static_cast<long>(length);
}

}  // namespace qvx_xmpp

// The definitions libstrophe's reads and writes bind to (see the header).
extern "C" {

struct ssl_st;

__attribute__((visibility("default"))) ssize_t recv(int fd, void* buffer, size_t length, int flags) {
  using RecvFn = ssize_t (*)(int, void*, size_t, int);
  static const RecvFn next = qvx_xmpp::Next<RecvFn>("recv");
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  const ssize_t got = next(fd, buffer, length, flags);
  if (got <= 0 || (flags & MSG_PEEK)) return got;
  const long passed = qvx_xmpp::StreamReadHook::Pass(fd, buffer, got, length);
  if (passed < 0) errno = ECONNRESET;
  return passed;
}

__attribute__((visibility("default"))) int SSL_read(ssl_st* ssl, void* buffer, int length) {
  using ReadFn = int (*)(ssl_st*, void*, int);
  using FdFn = int (*)(const ssl_st*);
  static const ReadFn next = qvx_xmpp::Next<ReadFn>("SSL_read");
  static const FdFn fdOf = qvx_xmpp::Next<FdFn>("SSL_get_fd");
  if (!next || !fdOf) return -1;
  const int got = next(ssl, buffer, length);
  if (got <= 0) return got;
  // -1 with nothing pending: the caller's SSL_get_error reads a system error, which ends the stream.
  return static_cast<int>(qvx_xmpp::StreamReadHook::Pass(fdOf(ssl), buffer, got, static_cast<size_t>(length)));
}

// Writes pass unchanged; the hook only notes whether the stream took all of one.
__attribute__((visibility("default"))) ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  using SendFn = ssize_t (*)(int, const void*, size_t, int);
  static const SendFn next = qvx_xmpp::Next<SendFn>("send");
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  const ssize_t sent = next(fd, buffer, length, flags);
  const int saved = errno;
  qvx_xmpp::StreamReadHook::NoteWrite(fd, sent, length);
  errno = saved;
  return sent;
}

// TLS set on a watched socket writes without SIGPIPE (see the header); any other socket is the library's own.
__attribute__((visibility("default"))) int SSL_set_fd(ssl_st* ssl, int fd) {
  using SetFdFn = int (*)(ssl_st*, int);
  static const SetFdFn next = qvx_xmpp::Next<SetFdFn>("SSL_set_fd");
  std::shared_ptr<qvx_xmpp::WatchedStream> stream = qvx_xmpp::Find(fd);
  const BIO_METHOD* method = stream ? qvx_xmpp::SocketWithoutSignal() : nullptr;
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return next ? next(ssl, fd) : 0;
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);
  stream->tlsWithoutSignal = true;
  return 1;
}

__attribute__((visibility("default"))) int SSL_write(ssl_st* ssl, const void* buffer, int length) {
  using WriteFn = int (*)(ssl_st*, const void*, int);
  using FdFn = int (*)(const ssl_st*);
  static const WriteFn next = qvx_xmpp::Next<WriteFn>("SSL_write");
  static const FdFn fdOf = qvx_xmpp::Next<FdFn>("SSL_get_fd");
  if (!next) return -1;
  const int written = next(ssl, buffer, length);
  const int saved = errno;
  if (fdOf && length > 0) qvx_xmpp::StreamReadHook::NoteWrite(fdOf(ssl), written, static_cast<size_t>(length));
  errno = saved;
  return written;
}

}  // extern "C"
