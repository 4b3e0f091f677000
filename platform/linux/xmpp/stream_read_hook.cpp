// recv is defined here: the fortified inline wrapper of the system header would clash with it.
#undef _FORTIFY_SOURCE
#include "stream_read_hook.h"

#include <dlfcn.h>
#include <errno.h>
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
