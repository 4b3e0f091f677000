#include "hux/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hux/app_proxy.h"
#include "hux/timer.h"
#include "platform/testing/manual_loop.h"

namespace {

TEST(MessageLoopTest, TasksRunInPostedOrderIncludingThosePostedByTasks) {
  hux_test::ManualLoop loop;
  std::string order;
  Hux::PostTask([&] {
    order += 'a';
    Hux::PostTask([&] { order += 'c'; });
  });
  Hux::PostTask([&] { order += 'b'; });
  EXPECT_EQ(loop.RunUntilIdle(), 3);
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(loop.RunUntilIdle(), 0);
}

TEST(MessageLoopTest, RealLoopRunsATaskPostedFromAnotherThreadOnItsOwnThread) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CQVAppProxy proxy;
  std::thread::id ran_on;
  std::thread poster([&] {
    Hux::PostTask([&] {
      ran_on = std::this_thread::get_id();
      Hux::PostQuitMessage(7);
    });
  });
  EXPECT_EQ(proxy.RunMainMessageLoop(), 7);
  poster.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(Hux::CMessageLoop::Current(), nullptr);  // Run unbinds when it ends
  Hux::CMessageLoop::Main()->ResetForTesting();
}

TEST(MessageLoopTest, ManyThreadsPostingLoseNothing) {
  hux_test::ManualLoop loop;
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) Hux::PostTask([&] { ++count; });
    });
  }
  for (auto& th : threads) th.join();
  loop.RunUntilIdle();
  EXPECT_EQ(count.load(), 2000);
}

class CountingTimer : public Hux::CTimer {
 public:
  void OnTimer(uint64_t hwnd, unsigned int message, uintptr_t id, uint32_t tickMs) override {
    EXPECT_EQ(hwnd, 0u);
    EXPECT_EQ(message, Hux::kWmTimer);
    EXPECT_EQ(id, GetTimerId());
    ticks.push_back(tickMs);
    if (on_tick) on_tick();
  }
  std::vector<uint32_t> ticks;
  std::function<void()> on_tick;
};

TEST(MessageLoopTest, RealLoopFiresATimerAndQuitsFromIt) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  CountingTimer timer;
  loop->PostTask([&] { ASSERT_NE(timer.Start(5), 0u); });
  timer.on_tick = [&] {
    if (timer.ticks.size() == 3) Hux::PostQuitMessage(0);
  };
  EXPECT_EQ(loop->Run(), 0);
  EXPECT_EQ(timer.ticks.size(), 3u);
  timer.Stop();
  Hux::CMessageLoop::Main()->ResetForTesting();
}

TEST(MessageLoopTest, QuitPostedBeforeRunEndsItAtOnceAndIsConsumed) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::PostQuitMessage(3);
  EXPECT_EQ(Hux::CMessageLoop::Main()->Run(), 3);
  EXPECT_FALSE(Hux::CMessageLoop::Main()->quit_requested());
}

TEST(MessageLoopTest, ManualLoopRecordsQuit) {
  hux_test::ManualLoop loop;
  Hux::PostTask([] { Hux::PostQuitMessage(0); });
  loop.RunUntilIdle();
  EXPECT_TRUE(loop.quit_requested());
  EXPECT_EQ(loop.exit_code(), 0);
}

TEST(MessageLoopTest, ManualLoopInterleavesTimersAndTasksInTimeOrder) {
  hux_test::ManualLoop loop;
  std::string order;
  CountingTimer fast, slow;
  fast.on_tick = [&] {
    order += 'f';
    Hux::PostTask([&] { order += 't'; });
  };
  slow.on_tick = [&] { order += 'S'; };
  ASSERT_NE(fast.Start(100), 0u);
  ASSERT_NE(slow.Start(250), 0u);
  loop.RunFor(500);
  // 100 200 250 300 400 500 500: at a tie the timer started first fires first, and its task runs before the next timer.
  EXPECT_EQ(order, "ftftSftftftS");
  EXPECT_EQ(fast.ticks.size(), 5u);
  EXPECT_EQ(fast.ticks[1] - fast.ticks[0], 100u);
}

}  // namespace
