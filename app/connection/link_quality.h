#pragma once

#include <QList>
#include <chrono>
#include <deque>
#include <optional>

#include "platform/clock.h"

namespace tarvolo {

using Microseconds = std::chrono::microseconds;

// How the tunnel feels to a player, as the quality readout shows it.
enum class LinkState {
  Measuring,  // no echo has had its answer or its time-out yet
  Good,
  // Loss above 10 % or jitter above 30 ms over the last 20 s, held for at
  // least a minute and until the last 20 s are clearly better.
  Unstable,
  NoAnswer,  // no answer for 6 s
};

// The figures of the last echoes through the tunnel.
struct LinkFigures {
  LinkState state = LinkState::Measuring;
  // The median round trip of the answers of the last 20 s, in whole
  // milliseconds; none without an answer in that time.
  std::optional<int> pingMs;
  // The mean absolute difference between consecutive answers' round trips
  // over the last 20 s, in whole milliseconds.
  int jitterMs = 0;
  // The share of the echoes of the last 20 s that had no answer, in percent.
  int lossPercent = 0;
  // While unstable is held after the last 20 s got better, jitterMs and
  // lossPercent are those of the last 20 s that crossed a threshold when
  // last looked at: the figures that made it unstable, or kept it so. An
  // amber readout never shows figures that would be good.
  // The round trips of the last 30 echoes, oldest first, in whole
  // milliseconds; -1 for an echo without an answer.
  QList<int> history;

  bool operator==(const LinkFigures&) const = default;
};

// Keeps the last echoes' outcomes and derives the figures from them. Time
// is the injected clock's: a clock set back or forth while connected
// skews the figures until the window of 20 s has passed over it.
//
// The condition is unstable as soon as the last 20 s cross a threshold
// (more than 10 % loss or more than 30 ms jitter), and stays so for at
// least a minute and until the last 20 s are clearly better: at most 5 %
// loss and at most 20 ms jitter. With one echo every 2 s the window holds
// ten echoes, so its loss moves in steps of 10 %: on a link that loses one
// echo in ten at random, the window crosses 10 % (two lost) about one time
// in four and shows no loss (at or below 5 %) about one time in three. A
// pair of thresholds alone would still flip about once a minute there; the
// minute's hold bounds it, whatever the luck: a change into unstable and
// the change out of it are at least a minute apart, so no minute sees more
// than two changes between good and unstable. Once the minute is over, a
// link that got better shows good as soon as its last 20 s do. "No answer"
// is not held: it shows 6 s after the last answer and ends at the next one.
//
// The rule holds from the first echo on: one lost echo of the first two is
// 50 % of the last 20 s, unstable at once and held for the minute. While it
// is held the figures explain it: the loss and jitter shown are those of the
// last 20 s that crossed a threshold, not the better ones of now.
class LinkQuality {
 public:
  static constexpr int kKeptSamples = 30;
  static constexpr Milliseconds kWindow{20000};
  static constexpr Milliseconds kSilence{6000};
  static constexpr int kUnstableLossPercent = 10;
  static constexpr int kUnstableJitterMs = 30;
  static constexpr Milliseconds kUnstableHold{60000};
  static constexpr int kSteadyLossPercent = 5;
  static constexpr int kSteadyJitterMs = 20;

  // Forgets every echo and the condition; silence is counted from `now`.
  void restart(WallTime now);
  // The outcome of the echo sent at `sentAt`: its round trip, or none when
  // it had no answer in time.
  void record(WallTime sentAt, std::optional<Microseconds> roundTrip);
  // The figures as they stand at `now`, and the condition judged from them
  // and from the condition judged before (an unstable link is held).
  LinkFigures figures(WallTime now);

 private:
  struct Sample {
    WallTime sentAt;
    std::optional<Microseconds> roundTrip;
  };
  std::deque<Sample> m_samples;
  WallTime m_since{};
  std::optional<WallTime> m_lastAnswer;
  std::optional<WallTime> m_unstableSince;  // none: not unstable
  // The loss and jitter of the last 20 s that crossed a threshold, as shown.
  int m_crossedLossPercent = 0;
  int m_crossedJitterMs = 0;
};

}  // namespace tarvolo
