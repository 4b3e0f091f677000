/*
 * Carries framed messages between two processes over a Unix domain socket, as server or as client,
 * with one thread per channel. That thread makes the connection, reads frames, hands them to the
 * listener and writes out what other threads have queued. Senders share the descriptor, the queue
 * and its counters with it under connMutex_, while the stop and drop flags are atomic. An eventfd
 * ends the thread's waits when there is something to send or a reason to quit. Start launches the
 * thread, and Stop joins it before the descriptors are closed.
 */
#include "qvx_ipc/ipc_channel_thread.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "hux/data_dir.h"
#include "hux/log.h"
#include "hux/string_convert.h"

namespace qvx_ipc {

namespace {

constexpr int kConnectRetryMs = 20;
// Bytes read from one connection before the channel thread turns to its writes again.
constexpr size_t kReadBurstBytes = 1u << 20;
constexpr size_t kReadChunkBytes = 64u * 1024u;

// The lowest byte goes first whatever the machine's byte order: 0x0102 is written as 02 01 00 00.
// GetU32 reverses this.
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

// The path must be shorter than sun_path, so that the zero byte left by memset still ends it.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

}  // namespace

// Frame layout: a four-byte length of all that follows, the four-byte number, a two-byte name
// length with the low byte first, the name, the payload. A name of 300 bytes stores its length as
// 2C 01. Nothing is written to out when a size is over its limit.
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

// Takes a frame without its length prefix. The size checks come in this order so that neither
// subtraction can wrap below zero, and out is touched only after all of them have passed.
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

// Lets the thread object call the channel's own Run. It holds a plain pointer, so the channel must
// outlive the thread.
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

// The name becomes the last component of the path, so anything that could lead to another folder
// or cut the string short gives an empty path.
std::string CIPCChannelThread::GetChannelPath(const Hux::CStringA& name) {
  const std::string& n = name.str();
  if (n.empty() || n == "." || n == ".." || n.size() > Hux::kMaxSocketNameBytes) return {};
  if (n.find('/') != std::string::npos || n.find('\0') != std::string::npos) return {};
  std::string dir = Hux::GetRuntimeDirectoryUtf8();
  if (dir.empty()) {
    Hux::LogError("ipc", "no private runtime folder for the channel %s", n);
    return {};
  }
  return dir + "/" + n;
}

// A server binds and listens here, before Start, so clients can already queue in the backlog while
// no thread runs. A failure is not thrown: listenFd_ is not set, and Start checks for that.
CIPCChannelThread::CIPCChannelThread(const Hux::CStringA& name, int mode, Channel::Listener* listener)
    : name_(name), mode_(mode), listener_(listener), expectedUid_(::geteuid()) {
  path_ = GetChannelPath(name);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (mode_ != Channel::MODE_SERVER || path_.empty() || wakeFd_ < 0) return;
  sockaddr_un addr;
  if (!FillAddress(path_, &addr)) {
    Hux::LogError("ipc", "the socket path %s is too long", path_);
    return;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // A socket file left by an earlier process of the same id is stale.
  ::unlink(path_.c_str());
  // The file mode is set before listen, because no connection is possible until the socket
  // listens.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(path_.c_str(), Hux::kPrivateFileMode) != 0 || ::listen(fd, 4) != 0) {
    Hux::LogError("ipc", "cannot make the socket %s: errno %d", path_, errno);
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
  threadBody_ = std::make_unique<Body>(this);
  return thread_.Create(threadBody_.get());
}

// Adds one to the eventfd counter, which stays readable until the channel thread reads it. A wake
// sent before the thread reaches poll is therefore not lost.
void CIPCChannelThread::Wake() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd_, &one, sizeof(one));
  (void)ignored;
}

// The order matters: the flag is set before the wake so that the woken thread sees it, and the
// join comes before the descriptors used by the thread are closed.
void CIPCChannelThread::Stop() {
  stopping_.store(true);
  Wake();
  thread_.Join();
  SetConnection(-1);
  if (listenFd_ >= 0) {
    CloseFd(listenFd_);
    ::unlink(path_.c_str());
  }
}

// Polls until the queue is empty, the connection ends or time runs out. An empty queue means that
// the kernel took the bytes or that SetConnection discarded them, not that the peer has read them.
bool CIPCChannelThread::Flush(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (HasQueuedSend() && IsConnected()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return !HasQueuedSend();
}

// Returns 1 once the frame is queued, not when it is delivered, and 0 if it was not accepted. A
// peer that lets the queue reach its frame or byte limit loses the connection.
int CIPCChannelThread::SendMessageW(const Hux::HuxMQ_Msg& msg) {
  std::vector<uint8_t> frame;
  if (!EncodeFrame(msg, &frame)) return 0;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    if (connFd_ < 0 || dropped_.load()) return 0;
    if (sendQueue_.size() < kMaxQueuedSendFrames && sendQueueBytes_ + frame.size() <= kMaxQueuedSendBytes) {
      // The stall clock restarts with the first frame in an empty queue; otherwise a long idle
      // time would count as a peer that does not read.
      if (sendQueue_.empty()) lastSendProgress_ = std::chrono::steady_clock::now();
      sendQueueBytes_ += frame.size();
      sendQueue_.push_back(std::move(frame));
      Wake();
      return 1;
    }
  }
  Drop("it does not read what it is sent");
  return 0;
}

void CIPCChannelThread::DropConnection() { Drop("it was given up"); }

// May be called from any thread: it sets the flag and wakes the channel thread, which closes the
// socket itself. The exchange lets only the first caller log its reason.
void CIPCChannelThread::Drop(const char* why) {
  if (dropped_.exchange(true)) return;
  Hux::LogWarning("ipc", "channel %s: peer dropped: %s", name_.str(), why);
  Wake();
}

bool CIPCChannelThread::HasQueuedSend() const {
  std::lock_guard<std::mutex> lock(connMutex_);
  return !sendQueue_.empty();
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

// Replaces the connection, or closes it when fd is -1. Descriptor, queue and the state of a
// half-read frame change under one lock, so a sender cannot queue for a connection that is already
// gone.
void CIPCChannelThread::SetConnection(int fd) {
  std::lock_guard<std::mutex> lock(connMutex_);
  if (connFd_ >= 0 && connFd_ != fd) {
    ::shutdown(connFd_, SHUT_RDWR);
    ::close(connFd_);
  }
  connFd_ = fd;
  // Frames queued for a connection never go to the next one.
  sendQueue_.clear();
  sendQueueBytes_ = 0;
  sendOffset_ = 0;
  lengthGot_ = 0;
  bodyGot_ = 0;
  body_.clear();
  body_.shrink_to_fit();
}

void CIPCChannelThread::Run() {
  while (!stopping_.load() && !dropped_.load()) {
    int fd = mode_ == Channel::MODE_SERVER ? AcceptPeer() : ConnectToServer();
    if (fd < 0) {
      if (dropped_.load()) return;
      // For a server, a refused peer or a plain wake also arrives here as -1, so it goes back to
      // waiting.
      if (mode_ == Channel::MODE_SERVER && !stopping_.load()) continue;
      if (mode_ != Channel::MODE_SERVER && listener_ && !stopping_.load()) listener_->OnChannelError();
      return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Asked again only for the process id that the listener is told; the peer's identity was
    // checked before the descriptor was returned.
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

// Waits without a time limit for a peer or a wake. A peer is accepted only if both its user and
// its process id match the expected ones, and while expectedPid_ is not positive everyone is
// refused.
int CIPCChannelThread::AcceptPeer() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  if (::poll(fds, 2, -1) < 0) {
    // An interrupted poll is simply tried again by Run; any other failure would repeat at once, so
    // it ends the channel.
    if (errno != EINTR) stopping_.store(true);
    return -1;
  }
  if (fds[1].revents & POLLIN) {
    uint64_t drained = 0;
    ssize_t ignored = ::read(wakeFd_, &drained, sizeof(drained));
    (void)ignored;
  }
  if (stopping_.load() || dropped_.load()) return -1;
  if (!(fds[0].revents & POLLIN)) return -1;
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred) || cred.uid != expectedUid_ ||
      expectedPid_ <= 0 || cred.pid != expectedPid_) {
    refused_.fetch_add(1);
    Hux::LogWarning("ipc", "channel %s: refused a peer (pid %d, uid %u)", name_.str(), static_cast<int>(cred.pid),
                    static_cast<unsigned>(cred.uid));
    ::close(fd);
    return -1;
  }
  return fd;
}

// Tries until the server listens or the time is up. The deadline is checked after a failed try, so
// even a timeout of zero gives one attempt.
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
    // The pause between tries is a wait on wakeFd_, so Stop can cut it short.
    pollfd wake{wakeFd_, POLLIN, 0};
    ::poll(&wake, 1, kConnectRetryMs);
  }
  return -1;
}

// Collects the four length bytes, then the body, and starts over. Progress is kept in members, so
// a frame split over several calls resumes where it stopped. True means the connection can go on,
// with no more data for now, the budget spent or reading paused; false means it must end.
bool CIPCChannelThread::ReadSome(int fd) {
  size_t budget = kReadBurstBytes;
  while (budget > 0 && !dropped_.load() && !ReceivePaused()) {
    uint8_t* into;
    size_t want;
    if (lengthGot_ < sizeof(lengthBytes_)) {
      into = lengthBytes_ + lengthGot_;
      want = sizeof(lengthBytes_) - lengthGot_;
    } else {
      into = body_.data() + bodyGot_;
      // Large bodies come in pieces, so the drop flag and the pause are checked in between: 150000
      // bytes need at least three reads of up to 65536.
      want = std::min(body_.size() - bodyGot_, kReadChunkBytes);
    }
    ssize_t got = ::recv(fd, into, want, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Zero is the peer's orderly close, and other errors are treated the same way.
    if (got <= 0) return false;
    // The last read may exceed what is left of the budget, and min keeps the unsigned value from
    // wrapping.
    budget -= std::min(budget, static_cast<size_t>(got));
    if (lengthGot_ < sizeof(lengthBytes_)) {
      lengthGot_ += static_cast<size_t>(got);
      if (lengthGot_ < sizeof(lengthBytes_)) continue;
      uint32_t length = GetU32(lengthBytes_);
      // The length is checked before anything is allocated for it.
      if (length < kFrameHeaderBytes || length > kMaxFrameBytes) {
        Hux::LogWarning("ipc", "channel %s: frame of %u bytes refused", name_.str(), length);
        return false;
      }
      body_.resize(length);
      bodyGot_ = 0;
      continue;
    }
    bodyGot_ += static_cast<size_t>(got);
    if (bodyGot_ < body_.size()) continue;
    auto msg = std::make_unique<Hux::HuxMQ_Msg>();
    bool ok = DecodeFrameBody(body_.data(), body_.size(), msg.get());
    lengthGot_ = 0;
    bodyGot_ = 0;
    if (!ok) {
      Hux::LogWarning("ipc", "channel %s: malformed frame refused", name_.str());
      return false;
    }
    // The number is copied first, because the order in which arguments are evaluated is not fixed
    // and msg is moved in the same call.
    uint32_t id = msg->number;
    if (listener_) listener_->OnMessageReceived(std::move(msg), id);
  }
  return true;
}

// Sends from the front of the queue until it is empty or the socket is full. If 60 bytes of a
// 100-byte frame go out, sendOffset_ becomes 60 and the next call sends the other 40. False means
// a failed send or a peer that stalled too long.
bool CIPCChannelThread::WriteSome(int fd) {
  std::unique_lock<std::mutex> lock(connMutex_);
  while (!sendQueue_.empty()) {
    const std::vector<uint8_t>& frame = sendQueue_.front();
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE. MSG_DONTWAIT matters
    // because connMutex_ is held here and senders would wait along.
    ssize_t n = ::send(fd, frame.data() + sendOffset_, frame.size() - sendOffset_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A frame cut short ends the connection: the next frame would land inside its body.
    if (n <= 0) return false;
    sendOffset_ += static_cast<size_t>(n);
    lastSendProgress_ = std::chrono::steady_clock::now();
    if (sendOffset_ < frame.size()) continue;
    // The size is subtracted before the pop, since frame refers to the element being removed.
    sendQueueBytes_ -= frame.size();
    sendQueue_.pop_front();
    sendOffset_ = 0;
  }
  if (sendQueue_.empty()) return true;
  if (std::chrono::steady_clock::now() - lastSendProgress_ < std::chrono::milliseconds(kSendStallMs)) return true;
  lock.unlock();
  Drop("it stopped reading");
  return false;
}

bool CIPCChannelThread::ReceivePaused() { return listener_ && listener_->IsReceivePaused(); }

// Serves both directions until a stop, a drop or the end of the connection. A sender in another
// thread interrupts the poll through wakeFd_, and the next round then asks for POLLOUT.
void CIPCChannelThread::ServeConnection(int fd) {
  while (!stopping_.load() && !dropped_.load()) {
    const bool wantWrite = HasQueuedSend();
    // A listener that cannot take more pauses reading: the peer waits, and our own frames still go out.
    const bool paused = ReceivePaused();
    const short events = static_cast<short>((paused ? 0 : POLLIN) | (wantWrite ? POLLOUT : 0));
    pollfd fds[2] = {{fd, events, 0}, {wakeFd_, POLLIN, 0}};
    // While frames wait, wake up now and then to notice a peer that stopped reading.
    if (::poll(fds, 2, paused ? kPausedPollMs : (wantWrite ? 250 : -1)) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t drained = 0;
      ssize_t ignored = ::read(wakeFd_, &drained, sizeof(drained));
      (void)ignored;
    }
    if (stopping_.load() || dropped_.load()) return;
    // A hang-up or error also leads to a read, because bytes sent before the close may still be
    // buffered; recv then reports the end.
    if (!paused && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadSome(fd)) return;
    // Called in every round, even without POLLOUT, since the check for a stalled peer is made
    // inside.
    if (!WriteSome(fd)) {
      // A peer that closed its end may have said its last words just before: they are still read.
      if (!dropped_.load()) ReadUntilClosed(fd);
      return;
    }
  }
}

// Drains what the peer sent before closing. It ends on close, on a refused frame or after
// kFinalReadWaitMs without data, a wait that begins anew after each read. Time spent while the
// listener is paused does not count.
void CIPCChannelThread::ReadUntilClosed(int fd) {
  while (!stopping_.load() && !dropped_.load()) {
    if (ReceivePaused()) {
      pollfd wake{wakeFd_, POLLIN, 0};
      if (::poll(&wake, 1, kPausedPollMs) > 0) {
        uint64_t drained = 0;
        ssize_t ignored = ::read(wakeFd_, &drained, sizeof(drained));
        (void)ignored;
      }
      continue;
    }
    pollfd pfd = {fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, kFinalReadWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if (!ReadSome(fd)) return;
  }
}

}  // namespace qvx_ipc
