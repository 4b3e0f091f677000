#pragma once
// The local channel between the client and its add-ins (and a second copy of the client).
//
// Each end listens on a UNIX-domain stream socket in the private runtime folder; a sender connects, writes
// frames and closes. A frame is [u32 code][u32 text length][UTF-8 text], little-endian, the text at most
// kMaxAddinTextBytes. The listening end takes only peers of its own user (SO_PEERCRED) and drops a connection
// at its first bad frame or after kAddinReadTimeoutMs without one.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hux/export.h"

namespace Hux {

inline constexpr uint32_t kMaxAddinTextBytes = 64 * 1024;
inline constexpr int kAddinReadTimeoutMs = 2000;

HUX_API std::vector<uint8_t> EncodeAddinFrame(uint32_t code, std::string_view text);
// Reads one frame at the front of `data`: 1 with `consumed` set, 0 when more bytes are needed, -1 for a
// frame that can never be valid (its length is over the bound).
HUX_API int DecodeAddinFrame(const uint8_t* data, size_t size, uint32_t* code, std::string* text, size_t* consumed);

// The client's listening socket for a listener name: <runtime>/ab-<hash of the data folder and name>.sock,
// so each data folder has its own client. Empty without a runtime folder.
HUX_API std::string AddinSocketPath(std::string_view name);
// The socket of the add-in host with that id: <runtime>/addin-host-<id>.sock.
HUX_API std::string AddinHostSocketPath(uint64_t id);
// Every add-in host socket of the runtime folder (the name prefix compared exactly, letter case included).
HUX_API std::vector<std::string> ListAddinHostSockets();
// Connects, writes the frame and closes; 1 when the whole frame was written.
HUX_API int SendAddinFrame(const std::string& path, uint32_t code, std::string_view text);

class HUX_API AddinSocketServer {
 public:
  // Called on the server's own thread, once per frame.
  using Handler = std::function<void(uint32_t code, std::string text)>;

  AddinSocketServer();
  ~AddinSocketServer();
  AddinSocketServer(const AddinSocketServer&) = delete;
  AddinSocketServer& operator=(const AddinSocketServer&) = delete;

  // 1 listening at `path`; 0 when a live server already answers there or the socket cannot be made. A stale
  // socket file of ours is replaced.
  int Start(const std::string& path, Handler handler);
  // Stops the thread and removes the socket file.
  void Stop();
  bool IsListening() const { return listenFd_ >= 0; }
  // Connections refused for another user.
  int RefusedPeers() const { return refused_.load(); }
  // The user whose peers are taken; the process's own by default.
  void SetAllowedUidForTesting(uid_t uid) { allowedUid_ = uid; }

 private:
  void Serve();
  void ReadConnection(int fd);

  Handler handler_;
  std::string path_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uid_t allowedUid_;
  std::atomic<int> refused_{0};
  std::thread thread_;
};

}  // namespace Hux
