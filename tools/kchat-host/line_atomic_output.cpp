#include "tools/kchat-host/line_atomic_output.h"

#include <utility>

namespace kchat_host {

void LineAtomicBuffer::HoldLinesOfThisThread(std::function<void()> schedule) {
  std::lock_guard<std::mutex> hold(lock_);
  holding_ = true;
  holder_ = std::this_thread::get_id();
  schedule_ = std::move(schedule);
}

void LineAtomicBuffer::WriteHeld() {
  std::lock_guard<std::mutex> hold(lock_);
  scheduled_ = false;
  if (held_.empty()) return;
  WriteLocked(nullptr, 0);
}

void LineAtomicBuffer::StopHolding() {
  std::lock_guard<std::mutex> hold(lock_);
  holding_ = false;
  schedule_ = nullptr;
  scheduled_ = false;
  WriteLocked(nullptr, 0);
}

bool LineAtomicBuffer::HoldLocked(const char* s, size_t n) {
  held_.append(s, n);
  if (held_.size() > kHeldLimit && held_.back() == '\n') {
    WriteLocked(nullptr, 0);
    return false;
  }
  if (scheduled_ || held_.empty()) return false;
  scheduled_ = true;
  return true;
}

namespace {

// Standard output and standard error usually end in one pipe. The C library cuts a long text into several
// writes (at its buffer's size, mid-line), so every buffer writes and flushes under this one lock: another
// stream's line never lands between the pieces.
std::mutex& TargetWriteLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void LineAtomicBuffer::WriteLocked(const char* s, size_t n) {
  if (held_.empty() && n == 0) return;
  std::lock_guard<std::mutex> writing(TargetWriteLock());
  if (!held_.empty()) {
    target_->sputn(held_.data(), static_cast<std::streamsize>(held_.size()));
    held_.clear();
  }
  if (n > 0) target_->sputn(s, static_cast<std::streamsize>(n));
  target_->pubsync();
}

LineAtomicBuffer::int_type LineAtomicBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char one = traits_type::to_char_type(c);
  xsputn(&one, 1);
  return c;
}

std::streamsize LineAtomicBuffer::xsputn(const char* s, std::streamsize n) {
  std::function<void()> schedule;
  {
    std::lock_guard<std::mutex> hold(lock_);
    std::string& pending = pending_[std::this_thread::get_id()];
    pending.append(s, static_cast<size_t>(n));
    const size_t end = pending.rfind('\n');
    if (end != std::string::npos) {
      if (holding_ && std::this_thread::get_id() == holder_) {
        if (HoldLocked(pending.data(), end + 1)) schedule = schedule_;
      } else {
        WriteLocked(pending.data(), end + 1);
      }
      pending.erase(0, end + 1);
    }
  }
  // Outside the lock: scheduling posts to the main loop, which must not wait on a printing thread.
  if (schedule) schedule();
  return n;
}

int LineAtomicBuffer::sync() {
  std::function<void()> schedule;
  int result = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = pending_.find(std::this_thread::get_id());
    const bool holder = holding_ && std::this_thread::get_id() == holder_;
    if (holder) {
      // A flush of the holding thread is kept too: the scheduled WriteHeld writes and flushes it.
      if (found != pending_.end()) {
        if (HoldLocked(found->second.data(), found->second.size())) schedule = schedule_;
        pending_.erase(found);
      }
    } else {
      if (found != pending_.end()) {
        WriteLocked(found->second.data(), found->second.size());
        pending_.erase(found);
      } else {
        WriteLocked(nullptr, 0);
      }
      result = target_->pubsync();
    }
  }
  if (schedule) schedule();
  return result;
}

LineAtomicBuffer* MakeLinesAtomic(std::ostream& stream) {
  stream.flush();
  // Standard error flushes after every piece (unitbuf), which would write a line's start before its end;
  // a finished line is written at once anyway.
  stream.unsetf(std::ios_base::unitbuf);
  auto* buffer = new LineAtomicBuffer(stream.rdbuf());  // never freed: see the header
  stream.rdbuf(buffer);
  return buffer;
}

}  // namespace kchat_host
