#pragma once
// A thread's message loop: repeating timers, a thread-safe task queue and watched file descriptors. The
// process has one main loop (the host's main thread); whatever arrives "later, on the main thread" is
// posted to it.

#include <cstdint>
#include <functional>
#include <memory>

#include "hux/export.h"

namespace Hux {

class CTimerProc;

class HUX_API CMessageLoop {
 public:
  CMessageLoop();
  ~CMessageLoop();
  CMessageLoop(const CMessageLoop&) = delete;
  CMessageLoop& operator=(const CMessageLoop&) = delete;

  // The process's main loop; it exists from the first use on and is never destroyed.
  static CMessageLoop* Main();
  // The loop bound to the calling thread, or null.
  static CMessageLoop* Current();

  // Makes this the calling thread's loop (Run does it for its own duration). Unbind only undoes a
  // binding to the calling thread.
  void BindToCurrentThread();
  void UnbindFromCurrentThread();

  // Thread-safe; tasks run on the loop's thread in the order posted.
  void PostTask(std::function<void()> task);
  // Thread-safe; Run returns the code once the work in hand is done.
  void Quit(int exitCode);

  // Runs tasks and timers until Quit; returns the quit code.
  int Run();

  // A repeating timer calling proc->OnTimer on this loop's thread; returns its id (never 0).
  // A late tick fires once and the next is counted from then (no catch-up bursts).
  uintptr_t SetTimer(unsigned int periodMs, CTimerProc* proc);
  // True when the id was running here.
  bool KillTimer(uintptr_t id);
  // A timer that follows the loop's work: while tasks, watches or other timers run, it fires at its period
  // after its last firing; when none ran since, it waits for the due time its callback set with
  // SetTimerNextDue. False for an unknown id.
  bool SetTimerFollowsWork(uintptr_t id, bool follows);
  // Sets when a running timer fires next, delayMicros from now (a pull by work noted since its last firing
  // still holds). Called from the timer's callback, it replaces the period's next due time.
  bool SetTimerNextDue(uintptr_t id, int64_t delayMicros);
  // Thread-safe: pulls the timers that follow work to their period, as a task run here would. For work
  // that continues outside the loop's view (a socket that takes a queued write later).
  void NoteWork();

  // Called on this loop's thread: `check` runs there whenever the loop has run out of ready work after running
  // some (tasks, timers, watch callbacks), before it waits; in the step-wise runners below, once the task queue
  // is empty. It runs until it answers false. For another thread that waits on a state only this loop's work
  // changes: it hears of the change, once what the change set off right away is done, without looking again and
  // again.
  void AddAfterWorkCheck(std::function<bool()> check);

  // Calls onReadable on this loop's thread, inside Run, whenever fd has input, an end of file or an error
  // waiting (level-triggered: the callback reads, or stops the watch, else it is called again at once;
  // tasks and due timers still run between calls). Returns the watch's id (never 0), 0 for a negative fd.
  // Stop the watch before closing the fd; a watched fd found closed is dropped. The step-wise runners
  // below never call watches.
  uintptr_t WatchFd(int fd, std::function<void()> onReadable);
  // True when the id was watching here. Called on the loop's thread (a callback included), the callback is not
  // called again, even for input already seen in the same wait.
  bool UnwatchFd(uintptr_t id);

  // Step-wise running for tests and nested pumps, all on the bound thread:
  // runs every task queued now and every timer due now (in due order); returns how many ran.
  int RunReadyWork();
  // Monotonic microseconds of the earliest timer, or -1 without timers.
  int64_t NextTimerDueMicros() const;
  // Runs the earliest timer when it is due at the given monotonic time; true when one ran.
  bool RunOneDueTimer(int64_t nowMicros);
  // Runs the queued tasks (also those they post) until the queue is empty; returns how many ran.
  int RunPendingTasks();

  bool quit_requested() const;
  int exit_code() const;
  // Forgets tasks, timers, watches and a pending quit (tests start each case clean).
  void ResetForTesting();

 private:
  struct Core;
  static bool KillTimerIn(Core& core, uintptr_t id);
  static bool SetTimerFollowsWorkIn(Core& core, uintptr_t id, bool follows);
  static bool SetTimerNextDueIn(Core& core, uintptr_t id, int64_t delayMicros);
  // Waits up to waitMicros (without end when negative) for a watched fd or new work, then calls the
  // watches whose fd is ready.
  void PollWatches(int64_t waitMicros);
  // Runs the after-work checks, dropping those that answer false.
  void RunAfterWorkChecks();
  std::shared_ptr<Core> core_;
  friend class CTimer;
};

// Posts a task to the main loop; callable from any thread.
HUX_API void PostTask(std::function<void()> task);
// Ends the main loop with the code.
HUX_API void PostQuitMessage(int exitCode);

}  // namespace Hux
