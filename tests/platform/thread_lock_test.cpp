/*
 * Exercises the thread, lock and atomic integer wrappers: bodies run on several threads under one
 * lock, a thread object refuses or accepts a body, and atomic operations answer old or new values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "hux/atomic.h"
#include "hux/lock.h"
#include "hux/thread.h"

namespace {

// Borrows the lock and counter, which must outlive the threads. The counter is a plain int, so
// only the lock keeps increments from being lost.
class CountingBody : public Hux::IThread {
 public:
  CountingBody(Hux::CCritical* lock, int* counter) : lock_(lock), counter_(counter) {}
  void Run() override {
    for (int i = 0; i < 10000; ++i) {
      Hux::CCriticalLock outer(*lock_);
      Hux::CCriticalLock inner(*lock_);  // re-entrant on the same thread
      ++*counter_;
    }
  }

 private:
  Hux::CCritical* lock_;
  int* counter_;
};

TEST(ThreadTest, BodiesRunAndTheDestructorJoins) {
  Hux::CCritical lock;
  int counter = 0;
  CountingBody body(&lock, &counter);
  {
    // Leaving this scope destroys the threads and so joins them; only then is 4 x 10000 a fixed
    // total.
    std::vector<std::unique_ptr<Hux::CThread>> threads;
    for (int i = 0; i < 4; ++i) {
      threads.push_back(std::make_unique<Hux::CThread>());
      ASSERT_TRUE(threads.back()->Create(&body));
    }
  }
  EXPECT_EQ(counter, 40000);
}

TEST(ThreadTest, CreateRefusesNullAndASecondBodyWhileRunning) {
  std::atomic<bool> release{false};
  struct Waiting : Hux::IThread {
    std::atomic<bool>* release;
    void Run() override {
      while (!release->load()) Hux::CThread::Sleep(1);
    }
  } body;
  body.release = &release;
  // Declared after the body, so it is destroyed first, while the body still exists.
  Hux::CThread thread;
  EXPECT_FALSE(thread.Create(nullptr));
  ASSERT_TRUE(thread.Create(&body));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.Create(&body));
  release = true;
  thread.Join();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.Create(&body));  // reusable once the body ended
}

TEST(AtomicIntTest, ReentryGuard) {
  Hux::CAtomicInt guard;
  EXPECT_EQ(guard.Exchange(1), 0);  // first entry
  EXPECT_EQ(guard.Exchange(1), 1);  // re-entry sees it set
  guard = 0;
  // Answers the value before the call, whether or not it swapped: first 0, storing 5, then 5,
  // storing nothing.
  EXPECT_EQ(guard.CompareExchange(0, 5), 0);
  EXPECT_EQ(guard.CompareExchange(0, 7), 5);
  EXPECT_EQ(guard.Get(), 5);
  EXPECT_EQ(guard.Increment(), 6);
  EXPECT_EQ(guard.Decrement(), 5);
}

}  // namespace
