#pragma once
// The texts of received messages kept for "await msg": only the most recent not yet matched, at most
// kMaxTexts of them and kMaxBytes in all (the oldest goes first), so a long session's memory does not grow
// with every message it receives. Filled on the main thread, awaited on the input thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

class ReceivedTexts {
 public:
  static constexpr size_t kMaxTexts = 1000;
  static constexpr size_t kMaxBytes = 1 << 20;

  enum class Outcome { kReached, kStopped, kTimedOut };

  // Keeps a received text, dropping the oldest past the bounds; wakes a wait.
  void Keep(const std::string& text);
  // Waits until a kept text contains `part` (that text is taken out: each text ends one wait), every wait is
  // stopped, or the time is up.
  Outcome Await(const std::string& part, std::chrono::milliseconds timeout);
  // Ends every wait now and later.
  void Stop();
  bool stopped();
  size_t size();
  size_t bytes();

 private:
  void DropLocked(std::deque<std::string>::iterator at);

  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::string> texts_;
  size_t bytes_ = 0;
  bool stopped_ = false;
};
