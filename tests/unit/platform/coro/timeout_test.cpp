/*
 * Checks the race between a task and a time limit: true if the task ends first, false if the limit
 * does, and the task's own exception if it fails in time. The limit is 8000 ms throughout, and the
 * virtual clock places the end of the task before or after it.
 */
#include "platform/coro/timeout.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

// The coroutine keeps a reference to the clock, so the clock must outlive the task; the tests
// declare it first.
QCoro::Task<void> sleepThen(Clock& clock, Milliseconds delay, bool fail) {
  co_await clock.sleep(delay);
  if (fail) throw Failure(QStringLiteral("inner failure"));
}

TEST(WithTimeout, TaskEndingInTimeWins) {
  VirtualClock clock;
  auto probe = startTask(withTimeout(clock, sleepThen(clock, 7999ms, false), 8000ms));
  clock.advance(7999ms);
  ASSERT_TRUE(probe->done);
  EXPECT_TRUE(probe->get());
  // The timer of the limit must be gone once the task has won, or it would stay behind for the
  // rest of the 8000 ms.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(WithTimeout, LimitPassingFirstGivesFalseAndTheLateEndIsIgnored) {
  VirtualClock clock;
  auto probe = startTask(withTimeout(clock, sleepThen(clock, 20000ms, true), 8000ms));
  clock.advance(7999ms);
  EXPECT_FALSE(probe->done);
  clock.advance(1ms);
  ASSERT_TRUE(probe->done);
  EXPECT_FALSE(probe->get());
  // Passes the 20000 ms mark, where the inner task throws after its result has already been given
  // up.
  clock.advance(20000ms);  // the inner task fails late: nobody is told
}

TEST(WithTimeout, FailureInTimeIsPassedOn) {
  VirtualClock clock;
  auto probe = startTask(withTimeout(clock, sleepThen(clock, 10ms, true), 8000ms));
  clock.advance(10ms);
  ASSERT_TRUE(probe->done);
  EXPECT_THROW(probe->get(), Failure);
}

TEST(WithTimeout, TaskThatEndsAtOnce) {
  VirtualClock clock;
  auto probe = startTask(withTimeout(clock, sleepThen(clock, 0ms, false), 8000ms));
  // Done without any clock.advance(): a task that is already over must not wait for the limit.
  ASSERT_TRUE(probe->done);
  EXPECT_TRUE(probe->get());
}

}  // namespace
}  // namespace tarvolo::testing

namespace tarvolo::testing {
namespace {

QCoro::Task<void> failAtOnce() {
  throw Failure(QStringLiteral("at once"));
  // Not reached, but needed to make this a coroutine. The exception then travels in the task and
  // not out of the call.
  co_return;
}

TEST(WithTimeout, FailureBeforeTheFirstSuspensionIsPassedOn) {
  VirtualClock clock;
  auto probe = startTask(withTimeout(clock, failAtOnce(), 8000ms));
  ASSERT_TRUE(probe->done);
  EXPECT_THROW(probe->get(), Failure);
}

}  // namespace
}  // namespace tarvolo::testing
