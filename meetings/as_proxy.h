#pragma once
// The share-proxy library's interface ("Lindra.dll", here libLindra.so beside the program): five C exports, the
// proxy object it hands out and the callback interface it calls. The library exists on Windows only; on Linux
// the wrapper finds none and the local share reports "not available".

#include <cstdint>

namespace localshare_service {

// The block handed to StartShare: host UTF-8 zero-filled (16 bytes exactly has no terminator), port
// little-endian, flag 0 or 1, one byte not written.
struct ProjectorConnectInfo {
  char host[16];
  uint8_t port[2];
  uint8_t flag;
  uint8_t unused;
};
static_assert(sizeof(ProjectorConnectInfo) == 20, "the library reads 20 bytes");

class IASProxyCallback {
 public:
  virtual void OnAuthenticated() = 0;                   // 0
  virtual void OnError(int code, int detail) = 0;       // 1
  virtual void OnStatusChanged() = 0;                   // 2
  virtual void OnShareStarted() = 0;                    // 3
  virtual void OnShareStopped() = 0;                    // 4

 protected:
  ~IASProxyCallback() = default;
};

class IASProxy {
 public:
  virtual int GetStatus() = 0;                                   // 0
  virtual bool StartShare(const ProjectorConnectInfo* info) = 0;  // 1
  virtual void Send(const char* utf8) = 0;                       // 2: null for an empty text
  virtual void Stop() = 0;                                       // 3

 protected:
  ~IASProxy() = default;
};

extern "C" {
using ASInitLibFn = bool (*)();
using ASDispatchFn = void (*)();
using ASUninitLibFn = void (*)();
using ASCreateProxyFn = IASProxy* (*)(IASProxyCallback*);
using ASDestroyProxyFn = void (*)(IASProxy*);
}

}  // namespace localshare_service
