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

// Echoes every 2 s from `start`, each judged as it ends (at its answer, or
// at its time-out 1.5 s after it was sent), as the prober judges them.
class Judged {
 public:
  explicit Judged(WallTime start = kStart) : m_next(start) { quality.restart(start); }
  // The conditions judged as the echoes with these round trips (ms; -1:
  // none) end.
  std::vector<LinkState> echoes(const std::vector<int>& roundTrips) {
    std::vector<LinkState> states;
    for (const int roundTrip : roundTrips) {
      const WallTime sent = m_next;
      m_next += 2s;
      const std::optional<Microseconds> trip =
          roundTrip < 0 ? std::nullopt : std::optional<Microseconds>(roundTrip * 1ms);
      quality.record(sent, trip);
      states.push_back(quality.figures(sent + trip.value_or(1500ms)).state);
    }
    return states;
  }
  // The clock set to `next` for the next echo.
  void setClock(WallTime next) { m_next = next; }
  LinkState at(Milliseconds sinceStart) { return quality.figures(kStart + sinceStart).state; }
  LinkQuality quality;

 private:
  WallTime m_next;
};

std::vector<int> repeated(const std::vector<int>& roundTrips, int times) {
  std::vector<int> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), roundTrips.begin(), roundTrips.end());
  return all;
}
std::vector<int> operator+(std::vector<int> first, const std::vector<int>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}
std::vector<LinkState> all(size_t count, LinkState state) {
  return std::vector<LinkState>(count, state);
}

TEST(LinkQuality, UnstableAtOnceThenHeldForAMinuteAndUntilTheLast20SecondsAreClearlyBetter) {
  using enum LinkState;
  {
    SCOPED_TRACE("the second loss of ten enters; clean answers leave a minute later");
    Judged link;
    EXPECT_EQ(link.echoes(repeated({40}, 9)), all(9, Good));
    EXPECT_EQ(link.echoes({-1}), all(1, Good));      // sent at 18 s: 10 %, not above
    EXPECT_EQ(link.echoes({-1}), all(1, Unstable));  // sent at 20 s, 20 %: entered at 21.5 s
    // Clean from the echo sent at 40 s, yet held until 81.5 s.
    EXPECT_EQ(link.echoes(repeated({40}, 30)), all(30, Unstable));  // the last sent at 80 s
    EXPECT_EQ(link.at(81499ms), Unstable);
    EXPECT_EQ(link.at(81500ms), Good);
    EXPECT_EQ(link.echoes({40}), all(1, Good));
  }
  {
    SCOPED_TRACE("a jump in the round trips enters at once");
    Judged link;
    EXPECT_EQ(link.echoes({40, 40, 120}), (std::vector{Good, Good, Unstable}));  // jitter 40 ms
    EXPECT_EQ(link.echoes(repeated({40}, 30)), all(30, Unstable));               // to 64.04 s
    EXPECT_EQ(link.echoes({40}), all(1, Good));                                  // 66.04 s
  }
  {
    SCOPED_TRACE("after the minute, one loss in ten is not clearly better");
    Judged link;
    link.echoes(repeated({40}, 9));
    EXPECT_EQ(link.echoes({-1, -1}), (std::vector{Good, Unstable}));  // entered at 21.5 s
    const std::vector<int> tenPercent = repeated({40}, 9) + std::vector{-1};
    EXPECT_EQ(link.echoes(repeated(tenPercent, 6)), all(60, Unstable));  // two minutes
    // None lost from then on: good once the last loss has left the 20 s.
    EXPECT_EQ(link.echoes(repeated({40}, 9)), all(9, Unstable));
    EXPECT_EQ(link.echoes({40}), all(1, Good));
  }
  {
    SCOPED_TRACE("after the minute, 25 ms jitter is held, 20 ms is clearly better");
    Judged link;
    EXPECT_EQ(link.echoes({40, 80}), (std::vector{Good, Unstable}));
    EXPECT_EQ(link.echoes(repeated({40, 65}, 20)), all(40, Unstable));
    // The last step of 25 ms leaves the window with the tenth echo.
    EXPECT_EQ(link.echoes(repeated({40, 60}, 4) + std::vector{40}), all(9, Unstable));
    EXPECT_EQ(link.echoes({60}), all(1, Good));
  }
  {
    SCOPED_TRACE("no answer 6 s after the last answer while held, and held after it");
    Judged link;
    EXPECT_EQ(link.echoes({40, -1, -1}), (std::vector{Good, Unstable, Unstable}));
    EXPECT_EQ(link.at(6039ms), Unstable);
    EXPECT_EQ(link.at(6040ms), NoAnswer);
    EXPECT_EQ(link.echoes({50}), all(1, Unstable));  // sent at 6 s, answered at 6.05 s
    link.quality.restart(kStart + 7s);               // a new connection forgets it
    EXPECT_EQ(link.at(7s), Measuring);
    link.setClock(kStart + 8s);
    EXPECT_EQ(link.echoes({40}), all(1, Good));
  }
  {
    SCOPED_TRACE("a clock set back an hour holds for a minute from then, not for an hour");
    Judged link;
    EXPECT_EQ(link.echoes({40, 80}), (std::vector{Good, Unstable}));
    link.setClock(kStart - 1h);
    EXPECT_EQ(link.echoes(repeated({40}, 30)), all(30, Unstable));
    EXPECT_EQ(link.echoes({40}), all(1, Good));  // 60 s after the first look back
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
