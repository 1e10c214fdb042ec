/*
 * Checks the clock that other tests use in place of real time. Time stands still until advance is
 * called, which runs the due timers before it returns. The start calls give handles that own their
 * timers, so a handle must be kept for as long as its timer should fire.
 */
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "task_runner.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, RunsDueTimersInOrderOfDueTimeAndNothingEarly) {
  VirtualClock clock;
  const WallTime start = clock.now();
  std::vector<std::pair<std::string, Milliseconds>> fired;
  auto record = [&](std::string name) {
    return [&, name] {
      // Reads the clock inside the callback, so it must show the timer's own due time and not the
      // end of the advance.
      fired.emplace_back(name, std::chrono::duration_cast<Milliseconds>(clock.now() - start));
    };
  };
  auto late = clock.startSingleShot(300ms, record("late"));
  auto early = clock.startSingleShot(100ms, record("early"));
  // Fires at 120 and 240 ms; the next time, 360, lies past the 300 reached below.
  auto every = clock.startPeriodic(120ms, record("every"));

  clock.advance(99ms);
  EXPECT_TRUE(fired.empty());
  clock.advance(201ms);
  const std::vector<std::pair<std::string, Milliseconds>> expected = {
      {"early", 100ms}, {"every", 120ms}, {"every", 240ms}, {"late", 300ms}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(clock.now() - start, 300ms);
}

TEST(VirtualClock, DestroyedOrStoppedTimersNeverFire) {
  VirtualClock clock;
  int count = 0;
  auto stopped = clock.startPeriodic(10ms, [&] { ++count; });
  {
    // The handle ends with this block, which cancels the timer before its time comes.
    auto dropped = clock.startSingleShot(10ms, [&] { ++count; });
  }
  stopped->stop();
  clock.advance(1000ms);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(VirtualClock, SleepResumesExactlyWhenItsTimeHasCome) {
  VirtualClock clock;
  auto probe = startTask(clock.sleep(3000ms));
  clock.advance(2999ms);
  EXPECT_FALSE(probe->done);
  // 2999 + 1 = 3000, so a timer due exactly at the new time fires too.
  clock.advance(1ms);
  EXPECT_TRUE(probe->done);
}

}  // namespace
}  // namespace tarvolo::testing
