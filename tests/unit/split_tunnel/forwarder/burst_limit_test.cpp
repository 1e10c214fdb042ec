#include "split_tunnel/forwarder/burst_limit.h"

#include <gtest/gtest.h>

#include <vector>

#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

struct Limited {
  explicit Limited(BurstLimit::Settings settings)
      : limit(clock, settings, [this] { ++reopened; }) {}
  VirtualClock clock;
  int reopened = 0;
  BurstLimit limit;
};

TEST(BurstLimit, ClosesAtTheLimitAndReopensWhenAnswersBringItDownToResume) {
  Limited l({4, 2, 250ms});
  std::vector<BurstLimit::Ticket> tickets;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(l.limit.admits());
    tickets.push_back(l.limit.begin());
  }
  EXPECT_FALSE(l.limit.admits());
  tickets[0].finish();
  tickets[0].finish();             // once only
  EXPECT_FALSE(l.limit.admits());  // 3 left: above resume
  EXPECT_EQ(l.reopened, 0);
  { BurstLimit::Ticket done = std::move(tickets[1]); }  // a destroyed ticket is finished
  EXPECT_EQ(l.reopened, 1);
  EXPECT_TRUE(l.limit.admits());
  EXPECT_EQ(l.limit.counted(), 2);
  tickets[1].finish();  // moved from: nothing
  EXPECT_EQ(l.limit.counted(), 2);
}

TEST(BurstLimit, UnansweredExchangesStopCountingOnceOld) {
  Limited l({3, 1, 250ms});
  std::vector<BurstLimit::Ticket> tickets;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) l.clock.advance(100ms);
    tickets.push_back(l.limit.begin());  // started at 0, 100 and 200 ms
  }
  EXPECT_FALSE(l.limit.admits());
  l.clock.advance(50ms);  // 250 ms: the first is old, but two still count
  EXPECT_FALSE(l.limit.admits());
  l.clock.advance(99ms);
  EXPECT_EQ(l.reopened, 0);
  l.clock.advance(1ms);  // 350 ms: the second is old too, one counts
  EXPECT_EQ(l.reopened, 1);
  EXPECT_EQ(l.limit.counted(), 1);
  tickets[0].finish();  // an answer after its exchange was forgotten changes nothing
  EXPECT_EQ(l.limit.counted(), 1);
  tickets[2].finish();
  EXPECT_EQ(l.limit.counted(), 0);
  EXPECT_EQ(l.clock.pendingTimers(), 0u);
}

TEST(BurstLimit, RemembersOnlyWhatCanStillCount) {
  Limited l({150, 112, 250ms});
  BurstLimit::Ticket slow = l.limit.begin();  // never answered
  for (int i = 0; i < 10000; ++i) l.limit.begin().finish();
  EXPECT_EQ(l.limit.counted(), 1);
  EXPECT_LE(l.limit.remembered(), 10001u);  // behind the slow one, until it is old
  l.clock.advance(250ms);
  l.limit.begin().finish();
  EXPECT_LE(l.limit.remembered(), 1u);
  EXPECT_EQ(l.limit.counted(), 0);
  EXPECT_EQ(l.reopened, 0);  // never closed
}

}  // namespace
}  // namespace tarvolo::testing
