#include "hux/message_loop.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// A pipe whose ends are closed with the test.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  void CloseWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
  int reader() const { return fds[0]; }
  int writer() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs the main loop until the timer's first tick (or a quit); returns the code.
int RunMainUntilTick(CountingTimer& tick, unsigned periodMs) {
  tick.on_tick = [] { Hux::PostQuitMessage(1); };
  Hux::PostTask([&tick, periodMs] { EXPECT_NE(tick.Start(periodMs), 0u); });
  const int code = Hux::CMessageLoop::Main()->Run();
  tick.Stop();
  return code;
}

TEST(MessageLoopTest, WatchedFdRunsItsCallbackAsItsInputArrivesNotAtTheTick) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  Pipe input;
  std::string got;
  std::thread::id ranOn;
  const uintptr_t reading = loop->WatchFd(input.reader(), [&] {
    char c;
    if (read(input.reader(), &c, 1) == 1) got += c;
    ranOn = std::this_thread::get_id();
    if (got.size() == 2) Hux::PostQuitMessage(0);
  });
  ASSERT_NE(reading, 0u);
  // The bytes come from another thread while the loop waits; the tick is far away.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(write(input.writer(), "ab", 2), 2);
  });
  CountingTimer tick;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunMainUntilTick(tick, 5000), 0);
  writer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Level-triggered: input nobody reads calls the watch again and again, yet timers still fire.
  EXPECT_TRUE(loop->UnwatchFd(reading));
  EXPECT_EQ(write(input.writer(), "z", 1), 1);
  int calls = 0;
  loop->WatchFd(input.reader(), [&] { ++calls; });
  EXPECT_EQ(RunMainUntilTick(tick, 30), 1);
  EXPECT_GT(calls, 1);
  Hux::CMessageLoop::Main()->ResetForTesting();
}

TEST(MessageLoopTest, AStoppedWatchIsNotCalledThoughItsFdIsReady) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  Pipe first, second, early;
  int firstCalls = 0, secondCalls = 0, earlyCalls = 0;
  uintptr_t secondWatch = 0;
  const uintptr_t earlyWatch = loop->WatchFd(early.reader(), [&] { ++earlyCalls; });
  // Both are readable in the same wait; the first stops the second before its turn.
  loop->WatchFd(first.reader(), [&] {
    char c;
    EXPECT_EQ(read(first.reader(), &c, 1), 1);
    ++firstCalls;
    EXPECT_TRUE(loop->UnwatchFd(secondWatch));
  });
  secondWatch = loop->WatchFd(second.reader(), [&] { ++secondCalls; });
  EXPECT_TRUE(loop->UnwatchFd(earlyWatch));
  EXPECT_FALSE(loop->UnwatchFd(earlyWatch));
  EXPECT_EQ(write(early.writer(), "e", 1), 1);
  EXPECT_EQ(write(second.writer(), "s", 1), 1);
  EXPECT_EQ(write(first.writer(), "f", 1), 1);
  CountingTimer tick;
  EXPECT_EQ(RunMainUntilTick(tick, 100), 1);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
  EXPECT_EQ(earlyCalls, 0);
  EXPECT_EQ(loop->WatchFd(-1, [] {}), 0u);
  Hux::CMessageLoop::Main()->ResetForTesting();
}

TEST(MessageLoopTest, EndOfFileOrAClosedFdDoesNotSpinTheLoop) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  // The peer hangs up: the callback sees the end of file once and stops its watch.
  Pipe hungUp;
  int eofCalls = 0;
  uintptr_t watch = 0;
  watch = loop->WatchFd(hungUp.reader(), [&] {
    char c;
    if (read(hungUp.reader(), &c, 1) == 0) loop->UnwatchFd(watch);
    ++eofCalls;
  });
  hungUp.CloseWriter();
  // A watch whose fd was closed under it is dropped, not polled again and again.
  int closedCalls = 0;
  int closedFd = dup(hungUp.reader());
  loop->WatchFd(closedFd, [&] { ++closedCalls; });
  close(closedFd);
  CountingTimer tick;
  const double cpu = ThreadCpuSeconds();
  EXPECT_EQ(RunMainUntilTick(tick, 300), 1);
  EXPECT_EQ(eofCalls, 1);
  EXPECT_EQ(closedCalls, 0);
  EXPECT_LT(ThreadCpuSeconds() - cpu, 0.15);  // 300 ms of waiting, not of polling
  Hux::CMessageLoop::Main()->ResetForTesting();
}

// Times the loop's thread gave up the processor by itself: each sleep and each wake-up from it.
long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Idle, the loop sleeps until its next timer or input, whether it waits on a watch or on its queue; a task
// posted from another thread while it sleeps still wakes it at once.
TEST(MessageLoopTest, AnIdleLoopSleepsUntilItsNextTimerOrInput) {
  struct Case {
    const char* name;
    bool watch;
    unsigned timerMs;  // 0: no timer
  };
  const Case cases[] = {
      {"a watch, no timer", true, 0},
      {"a watch and a timer due in a minute", true, 60000},
      {"no watch, a timer due in a minute", false, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hux::CMessageLoop::Main()->ResetForTesting();
    Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
    Pipe input;
    if (c.watch) loop->WatchFd(input.reader(), [] {});
    CountingTimer far;
    if (c.timerMs) loop->PostTask([&] { EXPECT_NE(far.Start(c.timerMs), 0u); });
    long atStart = 0, atEnd = 0;
    std::atomic<bool> ended{false};
    loop->PostTask([&] { atStart = VoluntarySwitches(); });
    std::thread poster([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      Hux::PostTask([&] {
        atEnd = VoluntarySwitches();
        ended = true;
        Hux::PostQuitMessage(0);
      });
      // A loop that missed the post is woken by input or, without a watch, by a second post.
      for (int waited = 0; !ended && waited < 200; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!ended) {
        ADD_FAILURE() << "the posted task did not wake the loop";
        if (c.watch) {
          EXPECT_EQ(write(input.writer(), "x", 1), 1);
        }
        Hux::PostQuitMessage(0);
      }
    });
    loop->Run();
    poster.join();
    far.Stop();
    // The sleep, the wake-up for the post, and a little slack for the scheduler: not a wake-up every 50 ms.
    EXPECT_LE(atEnd - atStart, 4);
  }
  Hux::CMessageLoop::Main()->ResetForTesting();
}

}  // namespace

namespace {

// An idle timer follows the loop's work: after a task or another timer it fires at its period after its last
// firing; with nothing run since, it waits for the due time its callback set.
TEST(MessageLoopTest, ATimerFollowingWorkKeepsItsPeriodOnlyWhileWorkRuns) {
  hux_test::ManualLoop loop;
  const int64_t t0 = loop.clock().MonotonicMicros() / 1000;
  CountingTimer idle;
  idle.on_tick = [&] { EXPECT_TRUE(idle.SetNextDue(1000 * 1000)); };
  ASSERT_NE(idle.Start(100), 0u);
  ASSERT_TRUE(idle.FollowLoopWork(true));
  auto firedAt = [&] {
    std::vector<int64_t> at;
    for (uint32_t tick : idle.ticks) at.push_back(tick - t0);
    return at;
  };
  loop.RunFor(3050);
  EXPECT_EQ(firedAt(), (std::vector<int64_t>{100, 1100, 2100})) << "quiet: once a second, not every 100 ms";

  // A task at 3.05 s pulls the next firing to 2.1 + 0.1 s: it fires at once.
  Hux::PostTask([] {});
  loop.RunFor(10);
  // The task that starts another timer pulls it to 3.05 + 0.1 s; the other timer's one firing at 3.5 s pulls
  // it to 3.15 + 0.1 s, so it fires with it; then quiet again.
  CountingTimer other;
  other.on_tick = [&] { other.Stop(); };
  Hux::PostTask([&] { other.Start(440); });
  loop.RunFor(2000);
  EXPECT_EQ(other.ticks.size(), 1u);
  EXPECT_EQ(firedAt(), (std::vector<int64_t>{100, 1100, 2100, 3050, 3150, 3500, 4500}));
}

// Work the loop sees only on its own thread still brings a sleeping idle timer forward: input on a watched
// descriptor, a task or NoteWork from another thread wakes the loop and the timer fires a period later.
TEST(MessageLoopTest, InputOrWorkFromAnotherThreadBringsASleepingIdleTimerForward) {
  enum Trigger { kInput, kTask, kNoteWork };
  const std::pair<const char*, Trigger> cases[] = {{"input", kInput}, {"task", kTask}, {"NoteWork", kNoteWork}};
  for (const auto& [name, trigger] : cases) {
    SCOPED_TRACE(name);
    Hux::CMessageLoop::Main()->ResetForTesting();
    Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
    Pipe input;
    loop->WatchFd(input.reader(), [&] {
      char byte;
      EXPECT_EQ(read(input.reader(), &byte, 1), 1);
    });
    CountingTimer idle;
    std::atomic<bool> slept{false};
    std::atomic<int> fired{0};
    idle.on_tick = [&] {
      if (++fired == 1) {
        EXPECT_TRUE(idle.SetNextDue(int64_t{3600} * 1000 * 1000));  // an hour: only work brings it back
        slept = true;
      } else {
        Hux::PostQuitMessage(0);
      }
    };
    loop->PostTask([&] {
      idle.Start(100);
      idle.FollowLoopWork(true);
    });
    std::thread other([&] {
      while (!slept) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the loop is asleep by now
      if (trigger == kInput) {
        EXPECT_EQ(write(input.writer(), "x", 1), 1);
      } else if (trigger == kTask) {
        Hux::PostTask([] {});
      } else {
        loop->NoteWork();
      }
      for (int waited = 0; fired < 2 && waited < 400; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (fired < 2) {
        ADD_FAILURE() << "the idle timer was not brought forward";
        Hux::PostQuitMessage(0);
      }
    });
    loop->Run();
    other.join();
    idle.Stop();
    EXPECT_EQ(fired.load(), 2);
  }
  Hux::CMessageLoop::Main()->ResetForTesting();
}

}  // namespace

namespace {

// A check added on the loop runs there each time the loop has run out of ready work (a burst of tasks, a timer, a
// watched descriptor's callback), until it answers false; it is then never called again.
TEST(MessageLoopTest, AnAfterWorkCheckRunsOnceTheLoopsWorkIsDoneUntilItAnswersFalse) {
  Hux::CMessageLoop::Main()->ResetForTesting();
  Hux::CMessageLoop* loop = Hux::CMessageLoop::Main();
  Pipe input;
  std::string order;
  int checks = 0;
  CountingTimer timer, last;
  timer.on_tick = [&] {
    order += 't';
    timer.Stop();
    EXPECT_EQ(write(input.writer(), "x", 1), 1);
  };
  last.on_tick = [&] {
    order += 'u';
    last.Stop();
    Hux::PostQuitMessage(0);
  };
  loop->WatchFd(input.reader(), [&] {
    char byte;
    EXPECT_EQ(read(input.reader(), &byte, 1), 1);
    order += 'w';
    last.Start(1);
  });
  loop->PostTask([&] {
    order += 'a';
    loop->AddAfterWorkCheck([&] {
      order += 'c';
      return ++checks < 3;
    });
    Hux::PostTask([&] { order += 'b'; });
    timer.Start(1);
  });
  loop->Run();
  EXPECT_EQ(order, "abctcwcu");
  Hux::CMessageLoop::Main()->ResetForTesting();
}

}  // namespace
