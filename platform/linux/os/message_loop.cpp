#include "hux/message_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "hux/clock.h"
#include "hux/timer.h"

namespace Hux {
namespace {

thread_local CMessageLoop* t_current = nullptr;
std::atomic<uintptr_t> g_next_timer_id{1};

// Windows thread timers also refuse periods below a floor; a zero period would spin.
constexpr int64_t kMinPeriodMicros = 1000;
// A wait is re-checked at least this often so a replaced clock source cannot stall the loop.
constexpr int64_t kMaxWaitMicros = 50000;

uintptr_t NewTimerId() {
  uintptr_t id;
  do {
    id = g_next_timer_id.fetch_add(1);
  } while (id == 0);
  return id;
}

}  // namespace

struct CMessageLoop::Core {
  struct Timer {
    CTimerProc* proc;
    int64_t period_us;
    int64_t due_us;
  };

  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::map<uintptr_t, Timer> timers;
  bool quit = false;
  int exit_code = 0;

  // Earliest timer (ties: the older id); timers.end() when none. Caller holds mu.
  std::map<uintptr_t, Timer>::iterator Earliest() {
    auto best = timers.end();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (best == timers.end() || it->second.due_us < best->second.due_us) best = it;
    }
    return best;
  }
};

CMessageLoop::CMessageLoop() : core_(std::make_shared<Core>()) {}

CMessageLoop::~CMessageLoop() {
  if (t_current == this) t_current = nullptr;
}

CMessageLoop* CMessageLoop::Main() {
  static CMessageLoop* main_loop = new CMessageLoop();  // never destroyed: posts may come during exit
  return main_loop;
}

CMessageLoop* CMessageLoop::Current() { return t_current; }

void CMessageLoop::BindToCurrentThread() { t_current = this; }

void CMessageLoop::UnbindFromCurrentThread() {
  if (t_current == this) t_current = nullptr;
}

void CMessageLoop::PostTask(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->tasks.push_back(std::move(task));
  }
  core_->cv.notify_all();
}

void CMessageLoop::Quit(int exitCode) {
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->quit = true;
    core_->exit_code = exitCode;
  }
  core_->cv.notify_all();
}

int CMessageLoop::Run() {
  CMessageLoop* previous = t_current;
  t_current = this;
  Core& c = *core_;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(c.mu);
      if (c.quit) break;
      if (!c.tasks.empty()) {
        task = std::move(c.tasks.front());
        c.tasks.pop_front();
      }
    }
    if (task) {
      task();
      continue;
    }
    int64_t now = ClockMonotonicMicros();
    if (RunOneDueTimer(now)) continue;
    std::unique_lock<std::mutex> lock(c.mu);
    if (c.quit || !c.tasks.empty()) continue;
    int64_t wait = kMaxWaitMicros;
    auto next = c.Earliest();
    if (next != c.timers.end()) wait = std::clamp<int64_t>(next->second.due_us - now, 0, kMaxWaitMicros);
    c.cv.wait_for(lock, std::chrono::microseconds(wait));
  }
  int code;
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.quit = false;  // the quit is consumed, as WM_QUIT is
    code = c.exit_code;
  }
  t_current = previous;
  return code;
}

uintptr_t CMessageLoop::SetTimer(unsigned int periodMs, CTimerProc* proc) {
  if (!proc) return 0;
  int64_t period = std::max<int64_t>(static_cast<int64_t>(periodMs) * 1000, kMinPeriodMicros);
  uintptr_t id = NewTimerId();
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->timers[id] = Core::Timer{proc, period, ClockMonotonicMicros() + period};
  }
  core_->cv.notify_all();
  return id;
}

bool CMessageLoop::KillTimer(uintptr_t id) { return KillTimerIn(*core_, id); }

bool CMessageLoop::KillTimerIn(Core& core, uintptr_t id) {
  std::lock_guard<std::mutex> lock(core.mu);
  return core.timers.erase(id) > 0;
}

int CMessageLoop::RunReadyWork() {
  int ran = RunPendingTasks();
  int64_t now = ClockMonotonicMicros();
  // Each timer due now fires once, in due order; a callback may stop or start others.
  std::vector<std::pair<int64_t, uintptr_t>> due;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    for (const auto& [id, t] : core_->timers) {
      if (t.due_us <= now) due.emplace_back(t.due_us, id);
    }
  }
  std::sort(due.begin(), due.end());
  for (const auto& [when, id] : due) {
    CTimerProc* proc = nullptr;
    {
      std::lock_guard<std::mutex> lock(core_->mu);
      auto it = core_->timers.find(id);
      if (it == core_->timers.end() || it->second.due_us > now) continue;
      it->second.due_us = now + it->second.period_us;
      proc = it->second.proc;
    }
    proc->OnTimer(0, kWmTimer, id, static_cast<uint32_t>(now / 1000));
    ++ran;
    ran += RunPendingTasks();
  }
  return ran;
}

int64_t CMessageLoop::NextTimerDueMicros() const {
  std::lock_guard<std::mutex> lock(core_->mu);
  auto next = core_->Earliest();
  return next == core_->timers.end() ? -1 : next->second.due_us;
}

bool CMessageLoop::RunOneDueTimer(int64_t nowMicros) {
  CTimerProc* proc;
  uintptr_t id;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    auto next = core_->Earliest();
    if (next == core_->timers.end() || next->second.due_us > nowMicros) return false;
    // Counted from now, not from the missed due time: a late timer fires once.
    next->second.due_us = nowMicros + next->second.period_us;
    proc = next->second.proc;
    id = next->first;
  }
  proc->OnTimer(0, kWmTimer, id, static_cast<uint32_t>(nowMicros / 1000));
  return true;
}

int CMessageLoop::RunPendingTasks() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(core_->mu);
      if (core_->tasks.empty()) break;
      task = std::move(core_->tasks.front());
      core_->tasks.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

bool CMessageLoop::quit_requested() const {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->quit;
}

int CMessageLoop::exit_code() const {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->exit_code;
}

void CMessageLoop::ResetForTesting() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    dropped.swap(core_->tasks);
    core_->timers.clear();
    core_->quit = false;
    core_->exit_code = 0;
  }
  // Dropped tasks are destroyed outside the lock: their captures may post again.
}

void PostTask(std::function<void()> task) { CMessageLoop::Main()->PostTask(std::move(task)); }

void PostQuitMessage(int exitCode) { CMessageLoop::Main()->Quit(exitCode); }

}  // namespace Hux
