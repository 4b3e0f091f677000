#pragma once
// Ends the main loop once nothing sent is waiting for the chat server's acknowledgement, or after a grace
// time: a text sent just before quit, the end of input or SIGTERM still leaves, and is listed sent. What is
// still unacknowledged when the time is up goes back to the messenger's resend queue at the sign-out, which
// lives only as long as the process: the next start lists it failed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>

#include "hux/timer.h"

class SettledQuit : public Hux::CTimerProc {
 public:
  // `inFlight` counts the sends the server has not acknowledged yet; `notStored`, asked once at the end, the sent
  // texts the store refused that are held in memory (main thread).
  SettledQuit(std::ostream& out, std::function<size_t()> inFlight, std::function<size_t()> notStored = nullptr,
              std::chrono::milliseconds grace = std::chrono::seconds(3));
  ~SettledQuit() override;
  SettledQuit(const SettledQuit&) = delete;
  SettledQuit& operator=(const SettledQuit&) = delete;

  // Main thread. The first call starts the wait (or quits at once with nothing in flight); later calls do
  // nothing.
  void Begin();
  bool begun() const { return begun_; }

  void OnTimer(uint64_t hwnd, unsigned int message, uintptr_t timerId, uint32_t tickMs) override;

 private:
  // Quits once nothing is in flight or the time is up; true when it did.
  bool QuitIfSettled();

  std::ostream& out_;
  std::function<size_t()> inFlight_;
  std::function<size_t()> notStored_;
  std::chrono::milliseconds grace_;
  std::chrono::steady_clock::time_point deadline_;
  uintptr_t timer_ = 0;
  bool begun_ = false;
};
