/*
 * Checks that QuerySlots keeps to its budget by giving up the oldest slot instead of refusing a
 * new query. A slot counts from take() until it is released, destroyed or pushed out; a push-out
 * marks its cancellation and calls its waker from inside the take() that needed the room.
 */
#include "split_tunnel/forwarder/query_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvolo::testing {
namespace {

TEST(QuerySlots, AQueryOverTheBudgetTakesTheOldestSlotAndWakesItsWait) {
  QuerySlots slots(2);
  std::vector<int> woken;
  QuerySlots::Slot first = slots.take();
  first.cancellation()->setWaker([&] { woken.push_back(1); });
  QuerySlots::Slot second = slots.take();
  second.cancellation()->setWaker([&] { woken.push_back(2); });

  QuerySlots::Slot third = slots.take();
  EXPECT_EQ(slots.used(), 2);
  EXPECT_TRUE(first.cancellation()->cancelled());
  EXPECT_FALSE(second.cancellation()->cancelled());
  EXPECT_FALSE(third.cancellation()->cancelled());
  EXPECT_EQ(woken, std::vector<int>{1});

  first.release();  // already given up: frees nothing of the others
  EXPECT_EQ(slots.used(), 2);
  // Had the late release of first lowered the count to 1, this take would find room and second
  // would not be cancelled.
  QuerySlots::Slot fourth = slots.take();
  EXPECT_TRUE(second.cancellation()->cancelled());
  EXPECT_EQ(woken, (std::vector<int>{1, 2}));
}

TEST(QuerySlots, ReleasedAndMovedSlotsAreCountedOnce) {
  QuerySlots slots(2);
  QuerySlots::Slot first = slots.take();
  QuerySlots::Slot moved = std::move(first);
  EXPECT_EQ(slots.used(), 1);
  {
    QuerySlots::Slot ended = slots.take();
    EXPECT_EQ(slots.used(), 2);
  }
  EXPECT_EQ(slots.used(), 1);
  moved.release();
  moved.release();
  EXPECT_EQ(slots.used(), 0);
  QuerySlots::Slot a = slots.take();
  QuerySlots::Slot b = slots.take();
  EXPECT_FALSE(a.cancellation()->cancelled());  // room for both again
}

TEST(QuerySlots, AWakeThatEndsTheOldestQueryAtOnceLeavesTheCountRight) {
  QuerySlots slots(1);
  // Held by pointer so that the waker can destroy the slot itself.
  auto oldest = std::make_unique<QuerySlots::Slot>(slots.take());
  // As a query does: woken, it ends and gives its slot back at once.
  oldest->cancellation()->setWaker([&] { oldest.reset(); });
  // The waker destroys the old slot during this call; taking it off the count both as pushed out
  // and as destroyed would leave 0 in use, not 1.
  QuerySlots::Slot newest = slots.take();
  EXPECT_EQ(oldest, nullptr);
  EXPECT_EQ(slots.used(), 1);
  EXPECT_FALSE(newest.cancellation()->cancelled());
}

}  // namespace
}  // namespace tarvolo::testing
