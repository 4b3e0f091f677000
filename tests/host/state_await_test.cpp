#include "tools/kchat-host/state_await.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hux/message_loop.h"

namespace state_await_test {

using std::chrono::milliseconds;
using Outcome = LoopStateAwaits::Outcome;

// A message loop running on a thread of its own until the test ends.
class LoopThread {
 public:
  LoopThread() : thread_([this] { loop_.Run(); }) {}
  ~LoopThread() {
    loop_.Quit(0);
    thread_.join();
  }
  Hux::CMessageLoop& loop() { return loop_; }
  // Returns once every task posted before has run.
  void Settle() {
    std::atomic<bool> ran{false};
    loop_.PostTask([&] { ran = true; });
    while (!ran) std::this_thread::sleep_for(milliseconds(1));
  }

 private:
  Hux::CMessageLoop loop_;
  std::thread thread_;
};

// A change made by the loop's work reaches the waiting thread, and nothing looks while nothing happens: a wait
// that looked again and again would look a hundred times in the pause below.
TEST(StateAwaitTest, AChangeOnTheLoopIsHeardWithoutLookingInBetween) {
  LoopThread thread;
  LoopStateAwaits awaits(&thread.loop());
  std::atomic<int> looks{0};
  bool state = false;  // the loop's
  std::thread changer([&] {
    while (looks == 0) std::this_thread::sleep_for(milliseconds(1));
    std::this_thread::sleep_for(milliseconds(200));
    thread.loop().PostTask([&] { state = true; });
  });
  EXPECT_EQ(awaits.Await(
                [&] {
                  ++looks;
                  return state;
                },
                std::chrono::seconds(60)),
            Outcome::kReached);
  changer.join();
  EXPECT_LE(looks.load(), 3) << "at once, after the wait's own task, after the change";
}

// What is there is reached even with no time given; what never comes times out; a stop ends a running wait and
// every later one at once. An ended wait no longer looks.
TEST(StateAwaitTest, AWaitEndsReachedTimedOutOrStopped) {
  LoopThread thread;
  LoopStateAwaits awaits(&thread.loop());
  EXPECT_EQ(awaits.Await([] { return true; }, milliseconds(0)), Outcome::kReached);

  std::atomic<int> looks{0};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(awaits.Await(
                [&] {
                  ++looks;
                  return false;
                },
                milliseconds(50)),
            Outcome::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(50));
  const int looked = looks;
  for (int i = 0; i < 5; ++i) thread.loop().PostTask([] {});
  thread.Settle();
  EXPECT_EQ(looks.load(), looked) << "the loop still looks for a wait that ended";

  std::thread stopper([&] {
    while (looks == looked) std::this_thread::sleep_for(milliseconds(1));
    awaits.Stop();
  });
  EXPECT_EQ(awaits.Await(
                [&] {
                  ++looks;
                  return false;
                },
                std::chrono::seconds(60)),
            Outcome::kStopped);
  stopper.join();
  EXPECT_EQ(awaits.Await([] { return true; }, std::chrono::seconds(60)), Outcome::kStopped);
}

}  // namespace state_await_test
