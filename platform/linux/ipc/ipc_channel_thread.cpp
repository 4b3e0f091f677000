#include "qvx_ipc/ipc_channel_thread.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "hux/data_dir.h"
#include "hux/string_convert.h"

namespace qvx_ipc {

namespace {

constexpr int kSendTimeoutSeconds = 5;
constexpr int kConnectRetryMs = 20;

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The ipc folder below the runtime folder, private to the user; empty when it cannot be made so.
std::string PrivateIpcFolder() {
  std::string runtime = Hux::GetRuntimeDirectoryUtf8();
  if (runtime.empty()) return {};
  std::string dir = runtime + "/ipc";
  if (!Hux::CreatePrivateDirectories(dir)) return {};
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  if ((st.st_mode & 0777) != Hux::kPrivateDirMode && ::chmod(dir.c_str(), Hux::kPrivateDirMode) != 0) return {};
  return dir;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

}  // namespace

bool EncodeFrame(const Hux::HuxMQ_Msg& msg, std::vector<uint8_t>* out) {
  const std::string& name = msg.archive_name.str();
  if (name.size() > 65535 || msg.payload.size() > Hux::kHuxMaxPayloadBytes) return false;
  uint32_t rest = kFrameHeaderBytes + static_cast<uint32_t>(name.size() + msg.payload.size());
  out->clear();
  out->reserve(4 + rest);
  PutU32(out, rest);
  PutU32(out, msg.number);
  out->push_back(static_cast<uint8_t>(name.size() & 0xff));
  out->push_back(static_cast<uint8_t>(name.size() >> 8));
  out->insert(out->end(), name.begin(), name.end());
  out->insert(out->end(), msg.payload.begin(), msg.payload.end());
  return true;
}

bool DecodeFrameBody(const uint8_t* body, size_t size, Hux::HuxMQ_Msg* out) {
  if (size < kFrameHeaderBytes || size > kMaxFrameBytes) return false;
  uint32_t number = GetU32(body);
  size_t nameLength = static_cast<size_t>(body[4]) | (static_cast<size_t>(body[5]) << 8);
  if (nameLength > size - kFrameHeaderBytes) return false;
  size_t payloadLength = size - kFrameHeaderBytes - nameLength;
  if (payloadLength > Hux::kHuxMaxPayloadBytes) return false;
  out->number = number;
  out->archive_name = Hux::CStringA(std::string(reinterpret_cast<const char*>(body + kFrameHeaderBytes), nameLength));
  out->payload.assign(body + kFrameHeaderBytes + nameLength, body + size);
  return true;
}

class CIPCChannelThread::Body : public Hux::IThread {
 public:
  explicit Body(CIPCChannelThread* owner) : owner_(owner) {}
  void Run() override { owner_->Run(); }

 private:
  CIPCChannelThread* owner_;
};

Hux::CStringW CIPCChannelThread::GenChannelName(const Hux::CStringW& prefix, uint32_t processId) {
  Hux::CStringW name = prefix;
  name += Hux::CStringW(Hux::Utf8ToUtf16(std::to_string(processId)));
  return name;
}

std::string CIPCChannelThread::GetChannelPath(const Hux::CStringA& name) {
  const std::string& n = name.str();
  if (n.empty() || n == "." || n == ".." || n.size() > 64) return {};
  if (n.find('/') != std::string::npos || n.find('\0') != std::string::npos) return {};
  std::string dir = PrivateIpcFolder();
  if (dir.empty()) return {};
  return dir + "/" + n;
}

CIPCChannelThread::CIPCChannelThread(const Hux::CStringA& name, int mode, Channel::Listener* listener)
    : name_(name), mode_(mode), listener_(listener), expectedUid_(::geteuid()) {
  path_ = GetChannelPath(name);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (mode_ != Channel::MODE_SERVER || path_.empty() || wakeFd_ < 0) return;
  sockaddr_un addr;
  if (!FillAddress(path_, &addr)) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // A socket file left by an earlier process of the same id is stale.
  ::unlink(path_.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    ::unlink(path_.c_str());
    return;
  }
  listenFd_ = fd;
}

CIPCChannelThread::~CIPCChannelThread() {
  Stop();
  CloseFd(wakeFd_);
}

bool CIPCChannelThread::Start() {
  if (thread_.IsRunning() || wakeFd_ < 0 || stopping_.load()) return false;
  if (mode_ == Channel::MODE_SERVER && listenFd_ < 0) return false;
  if (mode_ != Channel::MODE_SERVER && path_.empty()) return false;
  body_ = std::make_unique<Body>(this);
  return thread_.Create(body_.get());
}

void CIPCChannelThread::Stop() {
  stopping_.store(true);
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof(one));
    (void)ignored;
  }
  thread_.Join();
  SetConnection(-1);
  if (listenFd_ >= 0) {
    CloseFd(listenFd_);
    ::unlink(path_.c_str());
  }
}

int CIPCChannelThread::SendMessageW(const Hux::HuxMQ_Msg& msg) {
  std::vector<uint8_t> frame;
  if (!EncodeFrame(msg, &frame)) return 0;
  std::lock_guard<std::mutex> lock(connMutex_);
  if (connFd_ < 0) return 0;
  return SendAll(connFd_, frame.data(), frame.size()) ? 1 : 0;
}

bool CIPCChannelThread::IsConnected() const {
  std::lock_guard<std::mutex> lock(connMutex_);
  return connFd_ >= 0;
}

bool CIPCChannelThread::WaitConnected(int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!IsConnected()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void CIPCChannelThread::SetConnection(int fd) {
  std::lock_guard<std::mutex> lock(connMutex_);
  if (connFd_ >= 0 && connFd_ != fd) {
    ::shutdown(connFd_, SHUT_RDWR);
    ::close(connFd_);
  }
  connFd_ = fd;
}

void CIPCChannelThread::Run() {
  while (!stopping_.load()) {
    int fd = mode_ == Channel::MODE_SERVER ? AcceptPeer() : ConnectToServer();
    if (fd < 0) {
      if (mode_ == Channel::MODE_SERVER && !stopping_.load()) continue;
      if (mode_ != Channel::MODE_SERVER && listener_ && !stopping_.load()) listener_->OnChannelError();
      return;
    }
    timeval tv{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    ucred cred{};
    socklen_t len = sizeof(cred);
    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
    SetConnection(fd);
    if (listener_) listener_->OnChannelConnected(cred.pid);
    ServeConnection(fd);
    SetConnection(-1);
    if (listener_ && !stopping_.load()) listener_->OnChannelError();
    // A client's channel ends with its connection; a server waits for its peer to come back.
    if (mode_ != Channel::MODE_SERVER) return;
  }
}

int CIPCChannelThread::AcceptPeer() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  if (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) stopping_.store(true);
    return -1;
  }
  if (stopping_.load() || (fds[1].revents & POLLIN)) return -1;
  if (!(fds[0].revents & POLLIN)) return -1;
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred) || cred.uid != expectedUid_ ||
      expectedPid_ <= 0 || cred.pid != expectedPid_) {
    refused_.fetch_add(1);
    ::close(fd);
    return -1;
  }
  return fd;
}

int CIPCChannelThread::ConnectToServer() {
  sockaddr_un addr;
  if (!FillAddress(path_, &addr)) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
  while (!stopping_.load()) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      ucred cred{};
      socklen_t len = sizeof(cred);
      // Only a server of our own user gets our messages.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid()) return fd;
      ::close(fd);
      return -1;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    pollfd wake{wakeFd_, POLLIN, 0};
    ::poll(&wake, 1, kConnectRetryMs);
  }
  return -1;
}

bool CIPCChannelThread::ReadExact(int fd, uint8_t* out, size_t n) {
  while (n > 0) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (stopping_.load() || (fds[1].revents & POLLIN)) return false;
    ssize_t got = ::recv(fd, out, n, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool CIPCChannelThread::ServeConnection(int fd) {
  std::vector<uint8_t> body;
  while (!stopping_.load()) {
    uint8_t lengthBytes[4];
    if (!ReadExact(fd, lengthBytes, sizeof(lengthBytes))) return false;
    uint32_t length = GetU32(lengthBytes);
    // The length is checked before anything is allocated for it.
    if (length < kFrameHeaderBytes || length > kMaxFrameBytes) return false;
    body.resize(length);
    if (!ReadExact(fd, body.data(), length)) return false;
    auto msg = std::make_unique<Hux::HuxMQ_Msg>();
    if (!DecodeFrameBody(body.data(), body.size(), msg.get())) return false;
    uint32_t id = msg->number;
    if (listener_) listener_->OnMessageReceived(std::move(msg), id);
  }
  return false;
}

}  // namespace qvx_ipc
