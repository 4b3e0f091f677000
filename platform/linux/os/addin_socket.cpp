/*
 * Passes short messages, each a numeric code with a text, between processes of one user over Unix
 * stream sockets in the runtime directory. A sender encodes a frame, connects, writes it and
 * closes. The server accepts peers on a thread of its own, compares their user id, and feeds the
 * received bytes through the decoder to a handler, one connection at a time. Start sets up the
 * sockets and fields before it launches the thread, and Stop wakes and joins that thread before
 * closing the descriptors it polls.
 */
#include "hux/addin_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "hux/data_dir.h"
#include "hux/log.h"

namespace Hux {
namespace {

constexpr char kHostPrefix[] = "addin-host-";
constexpr char kHostSuffix[] = ".sock";
// Four bytes of code, then four bytes of text length.
constexpr size_t kFrameHeader = 8;

// Writes the lowest byte first on any machine: 0x01020304 becomes 04 03 02 01, which GetU32
// reverses.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  // The terminating zero needs a byte too: with the 108 bytes of sun_path on Linux, a path may
  // have at most 107.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The caller owns the returned descriptor and must close it; -1 means no connection.
int Connect(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// FNV-1a: names a socket after a folder without putting the folder's text into the name.
uint64_t Fnv1a(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// An empty result means that the text is too long. An empty text still gives the eight header
// bytes, so SendAddinFrame can tell the two apart.
std::vector<uint8_t> EncodeAddinFrame(uint32_t code, std::string_view text) {
  std::vector<uint8_t> out;
  if (text.size() > kMaxAddinTextBytes) return out;
  out.reserve(kFrameHeader + text.size());
  PutU32(out, code);
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Returns 1 for a whole frame, 0 when more bytes are needed and -1 for a length over the limit;
// the outputs are written only with 1. A frame with the text "abc" takes 11 bytes, so with 10 at
// hand 10 - 8 = 2 is less than 3 and the result is 0.
int DecodeAddinFrame(const uint8_t* data, size_t size, uint32_t* code, std::string* text, size_t* consumed) {
  if (size < kFrameHeader) return 0;
  const uint32_t length = GetU32(data + 4);
  if (length > kMaxAddinTextBytes) return -1;
  if (size - kFrameHeader < length) return 0;
  *code = GetU32(data);
  text->assign(reinterpret_cast<const char*>(data + kFrameHeader), length);
  *consumed = kFrameHeader + length;
  return 1;
}

std::string AddinSocketPath(std::string_view name) {
  const std::string runtime = GetRuntimeDirectoryUtf8();
  if (runtime.empty()) return std::string();
  char hex[17];
  // The data directory is part of the hash, so clients with different data folders get different
  // sockets in the same runtime directory. Sixteen hex digits and the terminating zero fill the
  // buffer exactly.
  std::snprintf(hex, sizeof(hex), "%016llx",
                static_cast<unsigned long long>(Fnv1a(GetDataDirectoryUtf8() + '\n' + std::string(name))));
  return runtime + "/ab-" + hex + ".sock";
}

std::string AddinHostSocketPath(uint64_t id) {
  const std::string runtime = GetRuntimeDirectoryUtf8();
  if (runtime.empty()) return std::string();
  return runtime + "/" + kHostPrefix + std::to_string(id) + kHostSuffix;
}

std::vector<std::string> ListAddinHostSockets() {
  std::vector<std::string> out;
  const std::string runtime = GetRuntimeDirectoryUtf8();
  DIR* dir = runtime.empty() ? nullptr : ::opendir(runtime.c_str());
  if (!dir) return out;
  const std::string_view prefix = kHostPrefix, suffix = kHostSuffix;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    // The name must be longer than prefix and suffix together, so one without an id between them
    // is skipped.
    if (name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
        name.substr(name.size() - suffix.size()) == suffix) {
      out.push_back(runtime + "/" + std::string(name));
    }
  }
  ::closedir(dir);
  return out;
}

int SendAddinFrame(const std::string& path, uint32_t code, std::string_view text) {
  const std::vector<uint8_t> frame = EncodeAddinFrame(code, text);
  if (frame.empty()) return 0;
  const int fd = Connect(path);
  if (fd < 0) return 0;
  size_t sent = 0;
  while (sent < frame.size()) {
    // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer
    // that has closed into an error here instead of a SIGPIPE, which by default would end the
    // process.
    const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(fd);
  // 1 means that the kernel took all the bytes, not that the handler on the other side has run.
  return sent == frame.size() ? 1 : 0;
}

AddinSocketServer::AddinSocketServer() : allowedUid_(::geteuid()) {}

AddinSocketServer::~AddinSocketServer() { Stop(); }

int AddinSocketServer::Start(const std::string& path, Handler handler) {
  if (listenFd_ >= 0 || !handler) return 0;
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return 0;
  // A socket file can outlast its server, so only a successful connect shows that one is
  // listening.
  if (int live = Connect(path); live >= 0) {
    ::close(live);
    return 0;  // another client serves this folder
  }
  struct stat st;
  // lstat looks at the entry itself rather than at the target of a symbolic link; anything but a
  // socket of this user is left in place.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return 0;
    ::unlink(path.c_str());  // stale: its server is gone
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // The socket file gets mode 0600, as 0777 without 0177. The mask applies to the whole process,
  // so it is put back right after bind.
  const mode_t old = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, 8) != 0) {
    LogWarning("addin", "cannot listen on the add-in socket: %s", std::strerror(errno));
    ::close(fd);
    return 0;
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
  }
  listenFd_ = fd;
  path_ = path;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { Serve(); });
  return 1;
}

// Does nothing if the server isn't running. The handler runs on the thread that is joined here, so
// it must not call Stop.
void AddinSocketServer::Stop() {
  if (listenFd_ < 0) return;
  const uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof(one)) < 0) {
    // The thread also leaves when the listening socket closes below.
  }
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = -1;
  wakeFd_ = -1;
  ::unlink(path_.c_str());
  path_.clear();
}

void AddinSocketServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The eventfd is never read, so it stays readable: a wake-up that ends ReadConnection is seen
    // here again and ends the loop too.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof(cred);
    // The kernel recorded these credentials when the peer connected; they are not data that the
    // peer sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred) ||
        cred.uid != allowedUid_) {
      refused_.fetch_add(1);
      LogWarning("addin", "refused an add-in peer of another user");
      ::close(fd);
      continue;
    }
    ReadConnection(fd);
    ::close(fd);
  }
}

void AddinSocketServer::ReadConnection(int fd) {
  std::vector<uint8_t> buffer;
  // One deadline covers the whole connection, so a peer that trickles bytes can't extend its time
  // and keep the others waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAddinReadTimeoutMs);
  uint8_t chunk[4096];
  for (;;) {
    size_t consumed = 0;
    uint32_t code = 0;
    std::string text;
    // Decoding comes before waiting, so several frames that arrived in one chunk are all handled
    // before the next poll.
    const int got = DecodeAddinFrame(buffer.data(), buffer.size(), &code, &text, &consumed);
    if (got < 0) {
      LogWarning("addin", "dropped an add-in connection with an oversized frame");
      return;
    }
    if (got > 0) {
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
      handler_(code, std::move(text));
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // This also keeps a negative timeout from poll, which would take it as waiting without limit.
    if (left.count() <= 0) return;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents) return;
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    // The peer has closed or the read failed; an incomplete frame still in the buffer is dropped.
    if (n <= 0) return;
    buffer.insert(buffer.end(), chunk, chunk + n);
  }
}

}  // namespace Hux
