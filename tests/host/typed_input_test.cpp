// Typed lines read on the main loop: in the order typed, behind what was posted before reading started, with a
// waiting line holding the later ones while the loop runs on, and one end after every line.
#include "tools/kchat-host/typed_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hux/message_loop.h"

namespace {

// The main loop on this thread, with a pipe for standard input; Run returns once the reader's end has run.
class TypedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_->ResetForTesting();
    loop_->BindToCurrentThread();
    ASSERT_EQ(pipe(fds_), 0);
  }
  void TearDown() override {
    CloseWriteEnd();
    if (fds_[0] >= 0) close(fds_[0]);
    loop_->ResetForTesting();
    loop_->UnbindFromCurrentThread();
  }
  void Type(const std::string& text) { ASSERT_EQ(write(fds_[1], text.data(), text.size()), ssize_t(text.size())); }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  TypedInput::Handlers Handlers() {
    TypedInput::Handlers h;
    h.waits = [](const std::string& line) { return line.rfind("wait", 0) == 0; };
    h.wait = [this](const std::string& line) { Note(line + " on its own thread"); };
    h.run = [this](const std::string& line) { Note(line); };
    h.last = [](const std::string& line) { return line == "quit"; };
    h.stopped = [this] { return stopped_.load(); };
    h.end = [this] {
      Note("end");
      Hux::PostTask([this] { loop_->Quit(0); });
    };
    return h;
  }
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(what);
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

  Hux::CMessageLoop* loop_ = Hux::CMessageLoop::Main();
  int fds_[2] = {-1, -1};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

// What is typed before reading starts is queued at once, behind the tasks posted before it and ahead of those
// posted later; a last line without its newline counts; "quit" ends reading, so a line after it never runs.
TEST_F(TypedInputTest, LinesRunInTheOrderTypedThenOneEnd) {
  struct Case {
    const char* typed;
    std::vector<std::string> seen;
  };
  for (const Case& c : {Case{"a\n\nb\nc", {"posted before", "a", "", "b", "c", "end", "posted after"}},
                        Case{"a\nquit\nb\n", {"posted before", "a", "quit", "end", "posted after"}}}) {
    if (fds_[0] < 0) {
      ASSERT_EQ(pipe(fds_), 0);
    }
    seen_.clear();
    Type(c.typed);
    CloseWriteEnd();
    {
      TypedInput input(fds_[0], Handlers());
      Hux::PostTask([this] { Note("posted before"); });
      input.Start();
      Hux::PostTask([this] { Note("posted after"); });
      EXPECT_EQ(loop_->Run(), 0);
    }
    EXPECT_EQ(Seen(), c.seen) << c.typed;
    close(fds_[0]);
    fds_[0] = -1;
  }
}

// A waiting line runs off the loop while the loop goes on; the lines typed after it wait for its end, and lines
// typed while the loop runs come through the watch.
TEST_F(TypedInputTest, AWaitingLineHoldsTheLaterLinesNotTheLoop) {
  TypedInput::Handlers h = Handlers();
  std::atomic<bool> loopRanDuringWait{false};
  h.wait = [&](const std::string& line) {
    std::atomic<bool> ran{false};
    Hux::PostTask([&] { ran = true; });
    while (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loopRanDuringWait = true;
    Note(line + " done");
  };
  Type("a\nwait x\nb\n");
  TypedInput input(fds_[0], std::move(h));
  input.Start();
  // Typed later, once the loop runs: read through the watch.
  Hux::PostTask([this] {
    Type("c\n");
    CloseWriteEnd();
  });
  EXPECT_EQ(loop_->Run(), 0);
  EXPECT_TRUE(loopRanDuringWait);
  EXPECT_EQ(Seen(), (std::vector<std::string>{"a", "wait x done", "b", "c", "end"}));
}

// Once stopped (a signal), no further line runs and the end still comes.
TEST_F(TypedInputTest, StoppedEndsReadingWithTheEnd) {
  Type("a\n");
  TypedInput input(fds_[0], Handlers());
  input.Start();
  Hux::PostTask([this] {
    stopped_ = true;
    Type("b\n");
    CloseWriteEnd();
  });
  EXPECT_EQ(loop_->Run(), 0);
  EXPECT_EQ(Seen(), (std::vector<std::string>{"a", "end"}));
}

}  // namespace
