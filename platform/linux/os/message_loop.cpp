#include "hux/message_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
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
// Under a clock moved by hand a wait is re-checked at least this often, so that a jump cannot stall the loop.
constexpr int64_t kMaxWaitMicros = 50000;
// Under the system's clock the loop sleeps until its next timer is due, or until work or input comes.
constexpr int64_t kNoTimeout = -1;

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
    int64_t fired_us;           // the last firing (or the start)
    bool follows_work = false;  // see SetTimerFollowsWork
    bool pulled = false;        // work ran since the last firing
  };

  // Marks a timer fired at nowMicros (caller holds mu); true for one that follows work.
  static bool Fire(Timer& t, int64_t nowMicros) {
    // Counted from now, not from the missed due time: a late timer fires once.
    t.due_us = nowMicros + t.period_us;
    t.fired_us = nowMicros;
    t.pulled = false;
    return t.follows_work;
  }

  struct Watch {
    int fd;
    std::shared_ptr<std::function<void()>> proc;
  };

  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::map<uintptr_t, Timer> timers;
  std::map<uintptr_t, Watch> watches;
  bool quit = false;
  int exit_code = 0;
  // Loop thread only: the after-work checks, and whether work ran since they last ran.
  std::vector<std::function<bool()>> after_work;
  bool worked = false;
  // With watches the loop waits in poll, not on cv; new work then wakes it through this eventfd.
  int wake_fd = -1;
  bool polling = false;

  ~Core() {
    if (wake_fd >= 0) close(wake_fd);
  }

  // Wakes a waiting Run after work was added; `poke` is `polling` read under mu with the change.
  void Wake(bool poke) {
    cv.notify_all();
    if (poke) {
      const uint64_t one = 1;
      ssize_t written = write(wake_fd, &one, sizeof one);
      (void)written;  // a full counter already wakes the poll
    }
  }

  // Work ran: timers that follow it fire at their period. Caller holds mu.
  void PullFollowers() {
    for (auto& [id, t] : timers) {
      if (!t.follows_work) continue;
      t.pulled = true;
      t.due_us = std::min(t.due_us, t.fired_us + t.period_us);
    }
  }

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
  bool poke;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->tasks.push_back(std::move(task));
    poke = core_->polling;
  }
  core_->Wake(poke);
}

void CMessageLoop::Quit(int exitCode) {
  bool poke;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->quit = true;
    core_->exit_code = exitCode;
    poke = core_->polling;
  }
  core_->Wake(poke);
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
      NoteWork();
      c.worked = true;
      continue;
    }
    int64_t now = ClockMonotonicMicros();
    if (RunOneDueTimer(now)) continue;
    // Out of ready work: the checks see what it left, before the loop waits.
    if (c.worked) {
      RunAfterWorkChecks();
      continue;
    }
    std::unique_lock<std::mutex> lock(c.mu);
    if (c.quit || !c.tasks.empty()) continue;
    const int64_t cap = ClockMonotonicFollowsSystem() ? INT64_MAX : kMaxWaitMicros;
    int64_t wait = cap == INT64_MAX ? kNoTimeout : cap;
    auto next = c.Earliest();
    if (next != c.timers.end()) wait = std::clamp<int64_t>(next->second.due_us - now, 0, cap);
    if (c.watches.empty()) {
      if (wait == kNoTimeout) {
        c.cv.wait(lock);
      } else {
        c.cv.wait_for(lock, std::chrono::microseconds(wait));
      }
    } else {
      lock.unlock();
      PollWatches(wait);
    }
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
  bool poke;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    const int64_t now = ClockMonotonicMicros();
    core_->timers[id] = Core::Timer{proc, period, now + period, now};
    poke = core_->polling;
  }
  core_->Wake(poke);
  return id;
}

bool CMessageLoop::KillTimer(uintptr_t id) { return KillTimerIn(*core_, id); }

bool CMessageLoop::SetTimerFollowsWork(uintptr_t id, bool follows) { return SetTimerFollowsWorkIn(*core_, id, follows); }

bool CMessageLoop::SetTimerNextDue(uintptr_t id, int64_t delayMicros) {
  return SetTimerNextDueIn(*core_, id, delayMicros);
}

bool CMessageLoop::SetTimerFollowsWorkIn(Core& core, uintptr_t id, bool follows) {
  std::lock_guard<std::mutex> lock(core.mu);
  auto it = core.timers.find(id);
  if (it == core.timers.end()) return false;
  it->second.follows_work = follows;
  return true;
}

bool CMessageLoop::SetTimerNextDueIn(Core& core, uintptr_t id, int64_t delayMicros) {
  bool poke;
  {
    std::lock_guard<std::mutex> lock(core.mu);
    auto it = core.timers.find(id);
    if (it == core.timers.end()) return false;
    Core::Timer& t = it->second;
    t.due_us = ClockMonotonicMicros() + std::max<int64_t>(delayMicros, 0);
    if (t.pulled) t.due_us = std::min(t.due_us, t.fired_us + t.period_us);
    poke = core.polling;
  }
  // A waiting Run recomputes its wait: the new due time may be sooner than the one it sleeps toward.
  core.Wake(poke);
  return true;
}

void CMessageLoop::NoteWork() {
  bool poke;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    bool any = false;
    for (const auto& [id, t] : core_->timers) any = any || (t.follows_work && !t.pulled);
    if (!any) return;
    core_->PullFollowers();
    poke = core_->polling;
  }
  core_->Wake(poke);
}

uintptr_t CMessageLoop::WatchFd(int fd, std::function<void()> onReadable) {
  if (fd < 0 || !onReadable) return 0;
  uintptr_t id = NewTimerId();
  bool poke;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    if (core_->wake_fd < 0) {
      core_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (core_->wake_fd < 0) return 0;
    }
    core_->watches[id] = Core::Watch{fd, std::make_shared<std::function<void()>>(std::move(onReadable))};
    poke = core_->polling;
  }
  // A Run waiting on cv starts polling; one already polling takes the new fd in.
  core_->Wake(poke);
  return id;
}

bool CMessageLoop::UnwatchFd(uintptr_t id) {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->watches.erase(id) > 0;
}

void CMessageLoop::PollWatches(int64_t waitMicros) {
  Core& c = *core_;
  std::vector<pollfd> fds;
  std::vector<uintptr_t> ids;
  std::unique_lock<std::mutex> lock(c.mu);
  // Work that came since the caller looked is run first; from here on new work pokes the eventfd.
  if (c.quit || !c.tasks.empty()) return;
  fds.push_back(pollfd{c.wake_fd, POLLIN, 0});
  for (const auto& [id, watch] : c.watches) {
    fds.push_back(pollfd{watch.fd, POLLIN, 0});
    ids.push_back(id);
  }
  c.polling = true;
  lock.unlock();
  const int timeoutMs =
      waitMicros < 0 ? -1 : static_cast<int>(std::min<int64_t>((waitMicros + 999) / 1000, INT32_MAX));
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  lock.lock();
  c.polling = false;
  lock.unlock();
  if (ready <= 0) return;
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    ssize_t got = read(c.wake_fd, &count, sizeof count);
    (void)got;
  }
  for (size_t i = 1; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    std::shared_ptr<std::function<void()>> proc;
    {
      std::lock_guard<std::mutex> guard(c.mu);
      auto it = c.watches.find(ids[i - 1]);
      if (it == c.watches.end()) continue;  // stopped by an earlier callback
      if (fds[i].revents & POLLNVAL) {
        // Closed while watched: nothing can be read from it, and polling it again would not wait.
        c.watches.erase(it);
        continue;
      }
      proc = it->second.proc;
    }
    (*proc)();
    NoteWork();
    c.worked = true;
  }
}

void CMessageLoop::AddAfterWorkCheck(std::function<bool()> check) {
  if (check) core_->after_work.push_back(std::move(check));
}

void CMessageLoop::RunAfterWorkChecks() {
  core_->worked = false;
  std::vector<std::function<bool()>>& checks = core_->after_work;
  // By place: a check may add another, which then runs from the next work on.
  const size_t count = checks.size();
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    std::function<bool()> check = std::move(checks[i]);
    if (check()) checks[kept++] = std::move(check);
  }
  checks.erase(checks.begin() + static_cast<std::ptrdiff_t>(kept), checks.begin() + static_cast<std::ptrdiff_t>(count));
}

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
    bool follower;
    {
      std::lock_guard<std::mutex> lock(core_->mu);
      auto it = core_->timers.find(id);
      if (it == core_->timers.end() || it->second.due_us > now) continue;
      follower = Core::Fire(it->second, now);
      proc = it->second.proc;
    }
    proc->OnTimer(0, kWmTimer, id, static_cast<uint32_t>(now / 1000));
    if (!follower) NoteWork();
    core_->worked = true;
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
  bool follower;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    auto next = core_->Earliest();
    if (next == core_->timers.end() || next->second.due_us > nowMicros) return false;
    follower = Core::Fire(next->second, nowMicros);
    proc = next->second.proc;
    id = next->first;
  }
  proc->OnTimer(0, kWmTimer, id, static_cast<uint32_t>(nowMicros / 1000));
  if (!follower) NoteWork();
  core_->worked = true;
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
  if (ran > 0) NoteWork();
  // The queue is empty: as Run does before it waits.
  if (ran > 0 || core_->worked) RunAfterWorkChecks();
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
  std::vector<std::function<bool()>> droppedChecks;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    dropped.swap(core_->tasks);
    droppedChecks.swap(core_->after_work);
    core_->timers.clear();
    core_->watches.clear();
    core_->quit = false;
    core_->exit_code = 0;
  }
  // Dropped tasks and checks are destroyed outside the lock: their captures may post again.
}

void PostTask(std::function<void()> task) { CMessageLoop::Main()->PostTask(std::move(task)); }

void PostQuitMessage(int exitCode) { CMessageLoop::Main()->Quit(exitCode); }

}  // namespace Hux
