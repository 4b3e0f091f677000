#include "tools/kchat-host/state_await.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "hux/message_loop.h"

struct LoopStateAwaits::Shared {
  std::mutex lock;
  std::condition_variable changed;
  bool stopped = false;
};

namespace {

// One wait's state, shared with its looks on the loop.
struct Wait {
  // Guarded by the shared lock.
  bool looked = false;
  bool reached = false;
  // Set once the waiting thread has its outcome: the loop stops looking.
  bool abandoned = false;
};

}  // namespace

LoopStateAwaits::LoopStateAwaits(Hux::CMessageLoop* loop) : loop_(loop), shared_(std::make_shared<Shared>()) {}

LoopStateAwaits::~LoopStateAwaits() = default;

LoopStateAwaits::Outcome LoopStateAwaits::Await(std::function<bool()> reached, std::chrono::milliseconds timeout) {
  const auto begin = std::chrono::steady_clock::now();
  const auto deadline = begin + timeout;
  const auto firstLookBy = std::max(deadline, begin + std::chrono::seconds(1));
  auto wait = std::make_shared<Wait>();
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->stopped) return Outcome::kStopped;
  }
  // A look on the loop's thread; true while the wait needs more. Only the first look and the state reached wake
  // the waiting thread.
  auto look = [shared = shared_, wait, reached = std::move(reached)] {
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      if (wait->abandoned) return false;
    }
    const bool now = reached();
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      wake = !wait->looked || now;
      wait->looked = true;
      wait->reached = now;
    }
    if (wake) shared->changed.notify_all();
    return !now;
  };
  Hux::CMessageLoop* loop = loop_;
  loop->PostTask([loop, look] {
    if (look()) loop->AddAfterWorkCheck(look);
  });
  std::unique_lock<std::mutex> hold(shared_->lock);
  shared_->changed.wait_until(hold, firstLookBy, [&] { return wait->looked || shared_->stopped; });
  if (wait->looked && !wait->reached) {
    shared_->changed.wait_until(hold, deadline, [&] { return wait->reached || shared_->stopped; });
  }
  wait->abandoned = true;
  if (wait->reached) return Outcome::kReached;
  return shared_->stopped ? Outcome::kStopped : Outcome::kTimedOut;
}

void LoopStateAwaits::Stop() {
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->stopped = true;
  }
  shared_->changed.notify_all();
}

LoopStateAwaits& HostStateAwaits() {
  // Never destroyed: the signal thread may stop the waits while the process ends.
  static LoopStateAwaits* awaits = new LoopStateAwaits(Hux::CMessageLoop::Main());
  return *awaits;
}
