#pragma once
// The embedded browser container of the browser-engine library and the sink it reports navigation through.
// Slots in place order; the trailing comment is the place. Every call is made on the main thread.

#include <cstdint>

namespace Hux {
class CMessageLoop;
}

class IPrsContainerSink {
 public:
  virtual void OnBeforeNavigate(const char* url, intptr_t value) = 0;           // 0
  virtual void OnNavigateComplete(const char* url) = 0;                         // 1
  virtual int SinkSlot2() { return 1; }                                         // 2
  virtual int SinkSlot3() { return 0; }                                         // 3
  virtual void OnNavigateError(const char* url, int code, intptr_t value) = 0;  // 4
  virtual int SinkSlot5() { return 5; }                                         // 5
  virtual int SinkSlot6() { return 2; }                                         // 6
  virtual int OnNewWindow() = 0;                                                // 7
  virtual int SinkSlot8() { return 1; }                                         // 8
  virtual Hux::CMessageLoop* GetMessageLoop() = 0;                              // 9

 protected:
  ~IPrsContainerSink() = default;
};

class IPrsContainer {
 public:
  virtual void Reserved0() {}                                             // 0
  virtual void CreateContainerWindow(uint64_t parent, int a, int b) = 0;  // 1
  virtual uint64_t GetContainerWindow() = 0;                              // 2: 0 none
  virtual void Navigate(const char* url, int flag) = 0;                   // 3
  virtual void Reserved4() {}                                             // 4
  virtual void Reserved5() {}                                             // 5
  virtual void Reserved6() {}                                             // 6
  // The current page's cookies as "name=value; ..." text, NUL-terminated within `capacity` bytes; 0 on success.
  virtual int GetCookies(const char* url, char* buffer, int capacity) = 0;  // 7
  // The current page's title, NUL-terminated within `capacity` bytes.
  virtual void GetTitle(char* buffer, int capacity) = 0;  // 8
  virtual void Op19(intptr_t value) = 0;                  // 19
  virtual void Op24(intptr_t value) = 0;                  // 24

 protected:
  ~IPrsContainer() = default;
};

// The library's entry points "PrsCreateContainer" and "PrsDestroyContainer".
using PrsCreateContainerFn = IPrsContainer* (*)(IPrsContainerSink* sink);
using PrsDestroyContainerFn = void (*)(IPrsContainer* container);
