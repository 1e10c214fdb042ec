/*
 * Feeds made-up echoes to LinkQuality and checks the ping, jitter, loss and state it works out.
 * The helper after() restarts the meter at a fixed time, records one echo every 2 s and asks for
 * the figures at a chosen moment, so no clock is needed. The table covers the 20 s window and the
 * limits between the states. The last test covers the history, which is longer than that window,
 * and what a restart forgets.
 */
#include "connection/link_quality.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

const WallTime kStart = WallTime{} + 1000h;

// Echoes every 2 s from the start, each with its round trip in ms (-1: no
// answer), then the figures at `at` after the start.
LinkFigures after(const std::vector<int>& roundTrips, Milliseconds at) {
  LinkQuality quality;
  quality.restart(kStart);
  for (size_t i = 0; i < roundTrips.size(); ++i) {
    // Echo i is sent 2i seconds after the start. All echoes are recorded before the figures are
    // read, so a case's moment must not lie before its last echo: 14 echoes end at 26 s and are
    // read at 27 s.
    const WallTime sent = kStart + Milliseconds{2000 * static_cast<int>(i)};
    quality.record(sent, roundTrips[i] < 0
                             ? std::nullopt
                             : std::optional<Microseconds>(Microseconds{roundTrips[i] * 1000}));
  }
  return quality.figures(kStart + at);
}

TEST(LinkQuality, FiguresAndConditionOverTheLastTwentySeconds) {
  struct Case {
    const char* what;
    std::vector<int> roundTrips;
    Milliseconds at;
    LinkState state;
    int ping;  // -1: none
    int jitter;
    int loss;
  };
  // Some rows worked out: 40, 90, 41, 39, 43 has steps of 50, 49, 2 and 4, whose mean of 26.25 is
  // given as 26. Four lost of six is 66.7 %, given as 67. At 27 s the window reaches back to 7 s,
  // so the first four echoes, sent at 0 to 6 s, drop out. The last answer to an echo sent at 2 s
  // arrives at 2040 ms, so the silence reaches 6 s at 8040 ms.
  const Case cases[] = {
      {"nothing ended yet", {}, 1s, LinkState::Measuring, -1, 0, 0},
      {"one answer", {42}, 1s, LinkState::Good, 42, 0, 0},
      {"steady answers", {40, 40, 40, 40, 40}, 9s, LinkState::Good, 40, 0, 0},
      {"the median of an odd count", {40, 90, 41, 39, 43}, 9s, LinkState::Good, 41, 26, 0},
      {"the median of an even count: the middle two's mean",
       {40, 50, 60, 70},
       7s,
       LinkState::Good,
       55,
       10,
       0},
      {"jitter: mean absolute step between answers",
       {20, 60, 20, 60},
       7s,
       LinkState::Unstable,
       40,
       40,
       0},
      {"jitter of exactly 30 ms is still good", {20, 50, 20, 50}, 7s, LinkState::Good, 35, 30, 0},
      {"lost echoes are left out of jitter, not joined",
       {40, -1, 40, 40},
       7s,
       LinkState::Unstable,
       40,
       0,
       25},
      {"loss of exactly 10 % is good",
       {40, 40, 40, 40, 40, 40, 40, 40, 40, -1},
       19s,
       LinkState::Good,
       40,
       0,
       10},
      {"loss above 10 % is unstable",
       {40, 40, 40, 40, 40, 40, 40, 40, -1, -1},
       19s,
       LinkState::Unstable,
       40,
       0,
       20},
      {"only the last 20 s count: old losses and spikes age out",
       {-1, -1, 500, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40},
       27s,
       LinkState::Good,
       40,
       0,
       0},
      {"every echo lost, the first 6 s ago: no answer",
       {-1, -1, -1},
       6s,
       LinkState::NoAnswer,
       -1,
       0,
       100},
      {"answers that stop: no answer 6 s after the last one",
       {40, 40, -1, -1, -1},
       8040ms,
       LinkState::NoAnswer,
       40,
       0,
       60},
      {"... and not a moment before", {40, 40, -1, -1, -1}, 8039ms, LinkState::Unstable, 40, 0, 60},
      {"an answer after a silence: back to figures",
       {40, -1, -1, -1, -1, 40},
       10100ms,
       LinkState::Unstable,
       40,
       0,
       67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LinkFigures figures = after(c.roundTrips, c.at);
    EXPECT_EQ(figures.state, c.state);
    EXPECT_EQ(figures.pingMs.value_or(-1), c.ping);
    EXPECT_EQ(figures.jitterMs, c.jitter);
    EXPECT_EQ(figures.lossPercent, c.loss);
  }
}

TEST(LinkQuality, TheHistoryKeepsTheLastThirtyEchoesAndARestartForgetsThem) {
  std::vector<int> roundTrips;
  // Echoes 3, 10, 17, 24 and 31 are lost; the others take 10 + i ms. Of the 35, the last thirty
  // are i = 5 to 34, hence 15 at the front and 44 at the back.
  for (int i = 0; i < 35; ++i) roundTrips.push_back(i % 7 == 3 ? -1 : 10 + i);
  const LinkFigures figures = after(roundTrips, 69s);
  ASSERT_EQ(figures.history.size(), 30);
  EXPECT_EQ(figures.history.front(), 15);
  EXPECT_EQ(figures.history.back(), 44);
  EXPECT_EQ(figures.history[5], -1);  // the 11th echo (i = 10)

  LinkQuality quality;
  quality.restart(kStart);
  quality.record(kStart, Microseconds{30000});
  quality.restart(kStart + 10s);
  const LinkFigures fresh = quality.figures(kStart + 11s);
  // This is 11 s after the old answer but only 1 s after the restart, so neither the old echo nor
  // its silence may show.
  EXPECT_EQ(fresh, LinkFigures{});
  // Silence counts from the restart, not from the forgotten answer.
  EXPECT_EQ(quality.figures(kStart + 16s).state, LinkState::NoAnswer);
}

}  // namespace
}  // namespace tarvolo::testing
