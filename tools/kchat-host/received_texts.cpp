/*
 * A mutex-guarded queue passes texts between threads: Keep appends and trims, Await takes out the
 * oldest match, and Stop sets a flag that stays set.
 */
#include "tools/kchat-host/received_texts.h"

void ReceivedTexts::Keep(const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    texts_.push_back(text);
    // A single text longer than kMaxBytes empties the queue, itself included.
    bytes_ += text.size();
    while (!texts_.empty() && (texts_.size() > kMaxTexts || bytes_ > kMaxBytes)) DropLocked(texts_.begin());
  }
  arrived_.notify_all();
}

ReceivedTexts::Outcome ReceivedTexts::Await(const std::string& part, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  auto match = texts_.end();
  bool reached = false;
  arrived_.wait_for(hold, timeout, [&] {
    // Searched before stopped_ is looked at, so a text already kept still wins after Stop.
    for (match = texts_.begin(); match != texts_.end(); ++match) {
      if (match->find(part) != std::string::npos) return reached = true;
    }
    return stopped_;
  });
  if (reached) {
    DropLocked(match);
    return Outcome::kReached;
  }
  return stopped_ ? Outcome::kStopped : Outcome::kTimedOut;
}

void ReceivedTexts::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
  }
  arrived_.notify_all();
}

bool ReceivedTexts::stopped() {
  std::lock_guard<std::mutex> hold(lock_);
  return stopped_;
}

size_t ReceivedTexts::size() {
  std::lock_guard<std::mutex> hold(lock_);
  return texts_.size();
}

size_t ReceivedTexts::bytes() {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_;
}

void ReceivedTexts::DropLocked(std::deque<std::string>::iterator at) {
  // Subtracted before the erase, which invalidates the iterator; callers hold lock_.
  bytes_ -= at->size();
  texts_.erase(at);
}
