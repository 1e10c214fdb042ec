#include "platform/coro/deadline_wait.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

// Waits once on a shared deadline; the probe says when it expired.
QCoro::Task<bool> waitOnce(DeadlineBatches& batches) {
  DeadlineWait wait(batches);
  auto next = wait.next();
  co_return co_await next;
}

TEST(DeadlineBatches, WaitsStartedCloseTogetherShareOneDeadlineNeverShorterThanTheLength) {
  VirtualClock clock;
  DeadlineBatches batches(clock, 3000ms, 10ms);
  auto first = startTask(waitOnce(batches));
  clock.advance(9ms);
  auto second = startTask(waitOnce(batches));  // same batch
  clock.advance(1ms);
  auto third = startTask(waitOnce(batches));  // a new batch, 10 ms after the first
  clock.advance(2999ms);                      // 3009 ms after the first
  EXPECT_FALSE(first->done);
  clock.advance(1ms);
  ASSERT_TRUE(first->done && second->done);
  EXPECT_FALSE(first->get());  // expired
  EXPECT_FALSE(third->done);
  clock.advance(10ms);
  ASSERT_TRUE(third->done);
  EXPECT_FALSE(third->get());
}

TEST(DeadlineBatches, AWaitThatEndedEarlyIsForgottenAndOthersStillExpire) {
  VirtualClock clock;
  DeadlineBatches batches(clock, 3000ms, 10ms);
  auto kept = startTask(waitOnce(batches));
  {
    DeadlineWait gone(batches);  // starts and ends inside the batch
  }
  auto last = startTask(waitOnce(batches));
  clock.advance(3010ms);
  EXPECT_TRUE(kept->done && last->done);

  // A wait that outlives its batches is never woken and ends safely.
  auto shortLived = std::make_unique<DeadlineBatches>(clock, 1000ms, 10ms);
  DeadlineWait orphan(*shortLived);
  shortLived.reset();
  clock.advance(2000ms);
  EXPECT_FALSE(orphan.expired());
}

}  // namespace
}  // namespace tarvolo::testing
