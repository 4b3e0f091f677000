#pragma once
// "await <state>": the input thread waits for a state that only the main loop's work changes (a meeting state,
// a sign-in, a chat login, an update check). The loop looks at the state once at once, then again after each
// piece of work it runs, and wakes the waiting thread when the state is reached: while nothing happens, neither
// thread wakes.

#include <chrono>
#include <functional>
#include <memory>

namespace Hux {
class CMessageLoop;
}

class LoopStateAwaits {
 public:
  enum class Outcome { kReached, kStopped, kTimedOut };

  explicit LoopStateAwaits(Hux::CMessageLoop* loop);
  ~LoopStateAwaits();
  LoopStateAwaits(const LoopStateAwaits&) = delete;
  LoopStateAwaits& operator=(const LoopStateAwaits&) = delete;

  // Waits until `reached`, run on the loop's thread, answers true. The first look is awaited for at least a
  // second whatever the time given, so that what is already there is reached at once; a change counts until
  // `timeout` has passed.
  Outcome Await(std::function<bool()> reached, std::chrono::milliseconds timeout);
  // Ends every wait now and every later one at once (a signal ends the host's waits). Any thread.
  void Stop();

 private:
  struct Shared;
  Hux::CMessageLoop* loop_;
  // Held by the looks on the loop too: they may outlive a wait, and this object.
  std::shared_ptr<Shared> shared_;
};

// The host's waits, on its main loop.
LoopStateAwaits& HostStateAwaits();
