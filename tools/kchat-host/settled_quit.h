#pragma once
// Ends the main loop once nothing the user wrote is still on its way, or after a grace time: a text sent just
// before quit, the end of input or SIGTERM still leaves and is listed sent, and a text written while the chat
// server was away still goes out when the chat comes back within the time (it is asked to try at once, a login
// under way when the time is up is let end, and a chat that makes no try by itself, as after a refused password,
// is not waited for). What was handed to the server and
// is still unacknowledged when the time is up goes back to the messenger's resend queue at the sign-out, which
// lives only as long as the process: the next start lists it failed. What never went out is given up then, stored
// failed and said on standard error with why, so the store, the UI and the user agree.

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "hux/timer.h"

class SettledQuit : public Hux::CTimerProc {
 public:
  struct Counts {
    // The sends the server has not acknowledged yet.
    std::function<size_t()> inFlight;
    // The sent texts the store refused that are held in memory; asked once at the end.
    std::function<size_t()> notStored;
    // The messages the user wrote that never went out (queued, or waiting for their upload).
    std::function<size_t()> unsent;
    // Ends those failed; answers how many it ended. Called once, when the time is up.
    std::function<size_t()> giveUpUnsent;
    // Of those it ended, how many were handed to the server before the link was lost (the server may have them);
    // asked right after.
    std::function<size_t()> gaveUpHandedOver;
    // Asked once when some never went out: the chat tries to come back now, rather than at its back-off's next
    // try; false when it makes no try by itself (a refused password), and the quit does not wait.
    std::function<bool()> tryChatNow;
    // Why those given up did not go out, as the line about them says it.
    std::function<std::string()> whyUnsent;
    // A login of the chat is under way; asked once the time is up with some never sent.
    std::function<bool()> chatLoggingIn;
  };
  // Main thread; `err` gets the line about messages given up. A login under way when `grace` is up is let end,
  // and what the chat takes then gets `grace` to be acknowledged, within `longest` from the start in all: a quit
  // in the middle of a login would give up what it was about to send.
  SettledQuit(std::ostream& out, std::ostream& err, Counts counts,
              std::chrono::milliseconds grace = std::chrono::seconds(3),
              std::chrono::milliseconds longest = std::chrono::seconds(10));
  ~SettledQuit() override;
  SettledQuit(const SettledQuit&) = delete;
  SettledQuit& operator=(const SettledQuit&) = delete;

  // Main thread. The first call starts the wait (or quits at once with nothing on its way); later calls do
  // nothing.
  void Begin();
  bool begun() const { return begun_; }

  void OnTimer(uint64_t hwnd, unsigned int message, uintptr_t timerId, uint32_t tickMs) override;

 private:
  static size_t Ask(const std::function<size_t()>& count) { return count ? count() : 0; }
  // Quits once nothing is on its way or the time is up; true when it did.
  bool QuitIfSettled();

  std::ostream& out_;
  std::ostream& err_;
  Counts counts_;
  std::chrono::milliseconds grace_;
  std::chrono::milliseconds longest_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point last_;  // the latest end of the wait
  size_t unsent_ = 0;                           // at the last look
  bool toldLogin_ = false;
  uintptr_t timer_ = 0;
  bool begun_ = false;
};
