/*
 * Keeps idle handlers as plain pointers it does not own, runs them in the order they were added,
 * works out when the next one is due, and hands out the main message loop.
 */
#include "hux/app_proxy.h"

#include <algorithm>

namespace Hux {

CQVAppProxy::CQVAppProxy() = default;
CQVAppProxy::~CQVAppProxy() = default;

void CQVAppProxy::UpdateUIProvider(IQVUIProvider* provider) { ui_provider_ = provider; }

int CQVAppProxy::Op2(intptr_t, intptr_t, intptr_t) { return 1; }

int CQVAppProxy::RunMainMessageLoop() { return CMessageLoop::Main()->Run(); }

int CQVAppProxy::HandleCommandLine(const char16_t*) { return 0; }

void CQVAppProxy::AddIdleHandle(IQVIdleHandler* handler) {
  if (!handler) return;
  // A handler added twice is kept once, so it runs once per pass.
  if (std::find(idle_handlers_.begin(), idle_handlers_.end(), handler) != idle_handlers_.end()) return;
  idle_handlers_.push_back(handler);
}

void CQVAppProxy::RemoveIdleHandle(IQVIdleHandler* handler) {
  idle_handlers_.erase(std::remove(idle_handlers_.begin(), idle_handlers_.end(), handler), idle_handlers_.end());
}

void CQVAppProxy::Op8(intptr_t, intptr_t, intptr_t) {}

int CQVAppProxy::InitOutlookIPCWindow(const char16_t*) { return 0; }

void CQVAppProxy::DispatchIdleMessage() {
  // OnIdle may add or remove handlers, which would invalidate a loop over the live list. A handler
  // added during the pass first runs in the next one.
  const std::vector<IQVIdleHandler*> snapshot = idle_handlers_;
  for (IQVIdleHandler* handler : snapshot) {
    // A handler removed earlier in this pass may already be destroyed: never call it.
    if (std::find(idle_handlers_.begin(), idle_handlers_.end(), handler) == idle_handlers_.end()) continue;
    handler->OnIdle();
  }
}

TimeDelta CQVAppProxy::NextIdleDueIn(Time now, TimeDelta none) const {
  TimeDelta soonest = none;
  // The value of none is also the upper limit: with none at 500 and handlers due in 200 and 900
  // the result is 200, and without handlers it is 500.
  for (IQVIdleHandler* handler : idle_handlers_) soonest = std::min(soonest, handler->IdleDueIn(now));
  return soonest;
}

int CQVAppProxy::Op12(intptr_t, intptr_t, intptr_t) { return 1; }

int CQVAppProxy::Op13(intptr_t, intptr_t, intptr_t, intptr_t) { return 1; }

CMessageLoop* CQVAppProxy::GetMessageLoop() const { return CMessageLoop::Main(); }

}  // namespace Hux
