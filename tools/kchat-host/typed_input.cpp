#include "tools/kchat-host/typed_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "hux/message_loop.h"

namespace {

constexpr size_t kReadSize = 4096;
// What one start-up read takes at most: a long script goes on through the watch.
constexpr size_t kFirstReadLimit = 64 * 1024;

bool ReadableNow(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

TypedInput::TypedInput(int fd, Handlers handlers) : fd_(fd), handlers_(std::move(handlers)) {}

TypedInput::~TypedInput() { Unwatch(); }

void TypedInput::Start() {
  size_t taken = 0;
  while (!ended_ && taken < kFirstReadLimit && ReadableNow(fd_)) {
    const size_t before = buffer_.size();
    if (!Read()) ended_ = true;
    taken += buffer_.size() - before;
  }
  Process();
  Watch();
}

bool TypedInput::Read() {
  char chunk[kReadSize];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

void TypedInput::Process() {
  while (!waiting_ && !finished_) {
    if (handlers_.stopped && handlers_.stopped()) {
      Finish();
      return;
    }
    const size_t newline = buffer_.find('\n');
    std::string line;
    if (newline != std::string::npos) {
      line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
    } else if (!ended_) {
      return;
    } else if (buffer_.empty()) {
      Finish();
      return;
    } else {
      line.swap(buffer_);  // a last line without its newline still counts
    }
    if (handlers_.waits(line)) {
      waiting_ = true;
      Unwatch();
      // Detached: a waiting line the process ends during is simply dropped, as it was before.
      std::thread([wait = handlers_.wait, line, alive = std::weak_ptr<bool>(alive_), self = this] {
        wait(line);
        Hux::PostTask([alive, self] {
          if (alive.lock()) self->Resume();
        });
      }).detach();
      return;
    }
    Hux::PostTask([run = handlers_.run, line] { run(line); });
    if (handlers_.last(line)) {
      Finish();
      return;
    }
  }
}

void TypedInput::Resume() {
  waiting_ = false;
  Process();
  Watch();
}

void TypedInput::Watch() {
  if (watch_ || waiting_ || finished_) return;
  if (ended_) {
    Process();
    return;
  }
  watch_ = Hux::CMessageLoop::Main()->WatchFd(fd_, [this] {
    if (!Read()) ended_ = true;
    Process();
  });
  // A descriptor that cannot be watched reads as the end of input.
  if (!watch_) {
    ended_ = true;
    Process();
  }
}

void TypedInput::Unwatch() {
  if (!watch_) return;
  Hux::CMessageLoop::Main()->UnwatchFd(watch_);
  watch_ = 0;
}

void TypedInput::Finish() {
  finished_ = true;
  Unwatch();
  Hux::PostTask(handlers_.end);
}
