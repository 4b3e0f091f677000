#pragma once
// A named local channel between this process and one meeting process, served by its own thread.
//
// The channel is a UNIX-domain stream socket at <runtime>/ipc/<name> in a folder only the user can open.
// Each message travels as one frame, all numbers little-endian:
//   [u32 length of the rest][u32 number][u16 archive-name length][archive name][payload]
// A frame longer than kMaxFrameBytes, a truncated frame or one whose parts do not add up closes that
// connection. The server end takes one peer at a time and only one of the expected user and process.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "hux/export.h"
#include "hux/mb_message.h"
#include "hux/thread.h"

namespace qvx_ipc {

// Bound on the bytes after the length word: number, name length, a name and the largest payload.
inline constexpr uint32_t kFrameHeaderBytes = 4 + 2;
inline constexpr uint32_t kMaxFrameBytes = kFrameHeaderBytes + 65535u + Hux::kHuxMaxPayloadBytes;

class HUX_API Channel {
 public:
  enum Mode { MODE_CLIENT = 0, MODE_SERVER = 1 };

  // Told what arrives on the channel thread.
  class HUX_API Listener {
   public:
    virtual ~Listener() = default;
    // The message belongs to the listener from now on.
    virtual void OnMessageReceived(std::unique_ptr<Hux::HuxMQ_Msg> message, uint32_t id) = 0;
    virtual void OnChannelConnected(int32_t /*peerPid*/) {}
    // A connection ended (closed by the peer or refused for a bad frame).
    virtual void OnChannelError() {}
  };
};

// One frame for the message; false when the name or payload is too long.
HUX_API bool EncodeFrame(const Hux::HuxMQ_Msg& msg, std::vector<uint8_t>* out);
// The message in the bytes after a frame's length word; false when the parts do not add up.
HUX_API bool DecodeFrameBody(const uint8_t* body, size_t size, Hux::HuxMQ_Msg* out);

class HUX_API CIPCChannelThread {
 public:
  // prefix followed by the process id in decimal.
  static Hux::CStringW GenChannelName(const Hux::CStringW& prefix, uint32_t processId);
  // The socket path of a channel name; empty for a name that is not one plain file-name component or when the
  // runtime folder cannot be made private.
  static std::string GetChannelPath(const Hux::CStringA& name);

  // Server mode binds and listens here (IsServerGood); client mode connects when started.
  CIPCChannelThread(const Hux::CStringA& name, int mode, Channel::Listener* listener);
  ~CIPCChannelThread();
  CIPCChannelThread(const CIPCChannelThread&) = delete;
  CIPCChannelThread& operator=(const CIPCChannelThread&) = delete;

  // Server: the only peer accepted (checked with SO_PEERCRED). Until set, every peer is refused. The user
  // defaults to ours.
  void SetExpectedPeer(pid_t processId) { expectedPid_ = processId; }
  void SetExpectedPeerUser(uid_t userId) { expectedUid_ = userId; }
  // Client: how long Start keeps trying to reach a server that is not there yet.
  void SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }

  bool IsServerGood() const { return listenFd_ >= 0; }
  // Runs the channel thread; false when it is running already or cannot start.
  bool Start();
  // Ends the thread and the connection; the server's socket file goes.
  void Stop();

  // One frame to the connected peer: 1 sent, 0 without a peer or when it could not be written.
  int SendMessageW(const Hux::HuxMQ_Msg& msg);
  bool IsConnected() const;
  // Waits up to timeoutMs for a connected peer.
  bool WaitConnected(int timeoutMs) const;
  // Connections refused so far (wrong user or process).
  int RefusedPeers() const { return refused_.load(); }

 private:
  class Body;
  void Run();
  bool ServeConnection(int fd);
  int AcceptPeer();
  int ConnectToServer();
  // Reads exactly n bytes unless the peer closes or Stop is called.
  bool ReadExact(int fd, uint8_t* out, size_t n);
  void SetConnection(int fd);

  Hux::CStringA name_;
  std::string path_;
  int mode_;
  Channel::Listener* listener_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  pid_t expectedPid_ = -1;
  uid_t expectedUid_;
  int connectTimeoutMs_ = 10000;
  std::atomic<bool> stopping_{false};
  std::atomic<int> refused_{0};

  // Guards the connected socket; a send holds it so the connection cannot close under it.
  mutable std::mutex connMutex_;
  int connFd_ = -1;

  std::unique_ptr<Body> body_;
  Hux::CThread thread_;
};

}  // namespace qvx_ipc
