#pragma once
// Worker threads: a body (IThread) run by a CThread over std::thread.

#include <atomic>
#include <memory>
#include <thread>

#include "hux/export.h"

namespace Hux {

class HUX_API IThread {
 public:
  virtual ~IThread() = default;
  // The thread body.
  virtual void Run() = 0;
};

class HUX_API CThread {
 public:
  CThread();
  // Joins a thread still running; never detaches. A class deriving from both IThread and CThread must
  // end its body (and join) in its own destructor, before its members go.
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts body->Run on a new thread; false when body is null, a body is still running or the system
  // refuses a thread.
  bool Create(IThread* body);
  // Waits for the body to end; does nothing without a thread or from the thread itself.
  void Join();
  // True from Create until the body returns.
  bool IsRunning() const { return running_.load(); }

  static void Sleep(unsigned int ms);

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace Hux
