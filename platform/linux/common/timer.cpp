/*
 * Runs a periodic timer on the current message loop and holds the loop's core only weakly, so
 * calls made after the core has gone do nothing.
 */
#include "hux/timer.h"

#include "hux/message_loop.h"

namespace Hux {

struct CTimer::LoopRef {
  std::weak_ptr<CMessageLoop::Core> core;
};

CTimer::CTimer() : loop_(std::make_unique<LoopRef>()) {}

CTimer::~CTimer() { Stop(); }

uintptr_t CTimer::Start(unsigned int periodMs) {
  // A second Start replaces the running timer; without this the old id would be lost and never
  // killed.
  Stop();
  CMessageLoop* loop = CMessageLoop::Current();
  if (!loop) return 0;
  id_ = loop->SetTimer(periodMs, this);
  loop_->core = loop->core_;
  return id_;
}

void CTimer::Stop() {
  if (id_ == 0) return;
  if (auto core = loop_->core.lock()) CMessageLoop::KillTimerIn(*core, id_);
  loop_->core.reset();
  id_ = 0;
}

bool CTimer::FollowLoopWork(bool follows) {
  if (id_ == 0) return false;
  auto core = loop_->core.lock();
  return core && CMessageLoop::SetTimerFollowsWorkIn(*core, id_, follows);
}

bool CTimer::SetNextDue(int64_t delayMicros) {
  if (id_ == 0) return false;
  auto core = loop_->core.lock();
  return core && CMessageLoop::SetTimerNextDueIn(*core, id_, delayMicros);
}

}  // namespace Hux
