/*
 * Drives Hux timers with a manual loop whose clock the tests advance themselves, so that ticks
 * fall at exact milliseconds without sleeping. RunFor moves the clock and delivers what falls due;
 * the tests then read the tick count that the callback keeps. Ticks need a loop on the starting
 * thread. Stopping is checked from outside, from inside the callback, by destruction and after the
 * loop is gone.
 */
#include "hux/timer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hux/message_loop.h"
#include "platform/testing/manual_loop.h"

namespace {

using Hux::TimeDelta;

class RecordingTimer : public Hux::CTimer {
 public:
  void OnTimer(uint64_t, unsigned int, uintptr_t, uint32_t) override {
    ++count;
    // Runs after the count, so the tick that stops the timer is still counted.
    if (stop_in_callback) Stop();
  }
  int count = 0;
  bool stop_in_callback = false;
};

TEST(TimerTest, FiresEveryPeriodFromItsStart) {
  hux_test::ManualLoop loop;
  RecordingTimer timer;
  ASSERT_NE(timer.Start(100), 0u);
  loop.RunFor(99);
  EXPECT_EQ(timer.count, 0);
  loop.RunFor(1);
  EXPECT_EQ(timer.count, 1);
  loop.RunFor(1000);
  // Ticks at 100, 200 and so on up to 1100 ms make eleven.
  EXPECT_EQ(timer.count, 11);
}

TEST(TimerTest, IdsAreNeverZeroAndDiffer) {
  hux_test::ManualLoop loop;
  RecordingTimer a, b;
  uintptr_t ida = a.Start(100), idb = b.Start(100);
  EXPECT_NE(ida, 0u);
  EXPECT_NE(idb, 0u);
  EXPECT_NE(ida, idb);
  EXPECT_EQ(a.GetTimerId(), ida);
}

TEST(TimerTest, StoppingTwiceIsHarmlessAndStopsTicks) {
  hux_test::ManualLoop loop;
  RecordingTimer timer, other;
  timer.Start(100);
  other.Start(100);
  loop.RunFor(100);
  timer.Stop();
  timer.Stop();
  EXPECT_EQ(timer.GetTimerId(), 0u);
  loop.RunFor(500);
  EXPECT_EQ(timer.count, 1);
  EXPECT_EQ(other.count, 6);  // the second Stop touched no other timer
}

TEST(TimerTest, StopInsideItsOwnCallback) {
  hux_test::ManualLoop loop;
  RecordingTimer timer;
  timer.stop_in_callback = true;
  timer.Start(100);
  loop.RunFor(1000);
  EXPECT_EQ(timer.count, 1);
}

TEST(TimerTest, DestructorStops) {
  hux_test::ManualLoop loop;
  {
    RecordingTimer timer;
    timer.Start(100);
  }
  loop.RunFor(1000);  // would call a destroyed object if the id were still registered
  // -1 means that no timer is pending in the loop.
  EXPECT_EQ(loop.loop()->NextTimerDueMicros(), -1);
}

TEST(TimerTest, LateTickFiresOnceWithoutCatchUp) {
  hux_test::ManualLoop loop;
  RecordingTimer timer;
  timer.Start(100);
  // The thread was busy for a second: the loop then finds the timer overdue.
  loop.clock().Advance(TimeDelta::FromSeconds(1));
  // Runs what is already due without moving the clock: ten periods have passed, yet one tick
  // comes.
  loop.RunFor(0);
  EXPECT_EQ(timer.count, 1);
  loop.RunFor(99);
  EXPECT_EQ(timer.count, 1);
  loop.RunFor(1);
  EXPECT_EQ(timer.count, 2);
}

TEST(TimerTest, WallClockJumpsDoNotMoveTimers) {
  hux_test::ManualLoop loop;
  RecordingTimer timer;
  timer.Start(100);
  loop.clock().AdvanceWall(TimeDelta::FromHours(-2));
  loop.clock().AdvanceWall(TimeDelta::FromHours(5));
  loop.RunFor(300);
  EXPECT_EQ(timer.count, 3);
}

TEST(TimerTest, StartOnAThreadWithoutLoopFails) {
  // Starts as 1 so that the 0 checked below must have come from Start.
  uintptr_t id = 1;
  std::thread worker([&] {
    RecordingTimer timer;
    id = timer.Start(100);
    timer.Stop();  // nothing to stop
  });
  worker.join();
  EXPECT_EQ(id, 0u);
}

TEST(TimerTest, RestartReplacesThePeriod) {
  hux_test::ManualLoop loop;
  RecordingTimer timer;
  uintptr_t first = timer.Start(100);
  uintptr_t second = timer.Start(300);
  EXPECT_NE(first, second);
  loop.RunFor(600);
  // The 300 ms period ticks at 300 and 600; a surviving 100 ms timer would add six more.
  EXPECT_EQ(timer.count, 2);
}

TEST(TimerTest, StopAfterTheLoopWasResetIsHarmless) {
  // Declared outside the block so that it outlives the loop it was started on.
  RecordingTimer timer;
  {
    hux_test::ManualLoop loop;
    timer.Start(100);
  }
  timer.Stop();
  EXPECT_EQ(timer.GetTimerId(), 0u);
}

}  // namespace
