#pragma once
// A named local channel between this process and one meeting process, served by its own thread.
//
// The channel is a UNIX-domain stream socket at <runtime>/ipc/<name> in a folder only the user can open.
// Each message travels as one frame, all numbers little-endian:
//   [u32 length of the rest][u32 number][u16 archive-name length][archive name][payload]
// A frame longer than kMaxFrameBytes, a truncated frame or one whose parts do not add up closes that
// connection. The server end takes one peer at a time and only one of the expected user and process.
//
// Sends never block the caller: frames wait in a bounded outgoing queue that the channel thread writes. A
// frame goes out whole or the connection is closed. A peer that lets the queue overflow, or reads nothing of
// a waiting frame for kSendStallMs, is dropped: the connection closes and a server takes no other peer.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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
// Bounds of the outgoing queue of one connection.
inline constexpr size_t kMaxQueuedSendFrames = 4096;
inline constexpr size_t kMaxQueuedSendBytes = 3u * kMaxFrameBytes;
inline constexpr int kSendStallMs = 5000;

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
    // Channel thread. True while the listener cannot take another message: reading pauses (the peer's
    // writes wait in the socket) and resumes by itself once this answers false again.
    virtual bool IsReceivePaused() { return false; }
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
  // Waits until every queued frame was written (or the connection ended, or the time is up); true when none is
  // left. A program about to exit calls it first, since Stop drops what was not written yet.
  bool Flush(int timeoutMs) const;

  // Queues one frame for the connected peer: 1 queued, 0 without a peer, for a message too long for a frame,
  // or when the queue is full (the peer is then dropped).
  int SendMessageW(const Hux::HuxMQ_Msg& msg);
  // Ends the connection and, on a server, takes no further peer. Any thread, also from the listener's calls.
  void DropConnection();
  // True once the channel gave up on its peer (DropConnection, an overflowing or stalled send).
  bool IsDropped() const { return dropped_.load(); }
  bool IsConnected() const;
  // Waits up to timeoutMs for a connected peer.
  bool WaitConnected(int timeoutMs) const;
  // Connections refused so far (wrong user or process).
  int RefusedPeers() const { return refused_.load(); }

 private:
  class Body;
  void Run();
  // Reads and writes the connection until it ends, Stop is called or the peer is dropped.
  void ServeConnection(int fd);
  // Reads what is there; false when the connection is to end.
  bool ReadSome(int fd);
  bool ReceivePaused();
  // Writes queued frames until the socket is full; false when the connection is to end.
  bool WriteSome(int fd);
  // After a failed write: reads what the peer sent before it closed, until the end or a short quiet spell.
  void ReadUntilClosed(int fd);
  static constexpr int kFinalReadWaitMs = 200;
  // How often a paused channel looks whether its listener takes messages again.
  static constexpr int kPausedPollMs = 10;
  bool HasQueuedSend() const;
  int AcceptPeer();
  int ConnectToServer();
  void SetConnection(int fd);
  void Wake();
  void Drop(const char* why);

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
  std::atomic<bool> dropped_{false};
  std::atomic<int> refused_{0};

  // Guards the connection marker and the outgoing queue; only the channel thread touches the socket.
  mutable std::mutex connMutex_;
  int connFd_ = -1;
  std::deque<std::vector<uint8_t>> sendQueue_;
  size_t sendQueueBytes_ = 0;
  // Bytes of the front frame already written.
  size_t sendOffset_ = 0;
  std::chrono::steady_clock::time_point lastSendProgress_;

  // The frame being read (channel thread only).
  uint8_t lengthBytes_[4] = {};
  size_t lengthGot_ = 0;
  std::vector<uint8_t> body_;
  size_t bodyGot_ = 0;

  std::unique_ptr<Body> threadBody_;
  Hux::CThread thread_;
};

}  // namespace qvx_ipc
