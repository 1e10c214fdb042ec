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
  Unstable,  // loss above 10 % or jitter above 30 ms over the last 20 s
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
  // The round trips of the last 30 echoes, oldest first, in whole
  // milliseconds; -1 for an echo without an answer.
  QList<int> history;

  bool operator==(const LinkFigures&) const = default;
};

// Keeps the last echoes' outcomes and derives the figures from them. Time
// is the injected clock's: a clock set back or forth while connected
// skews the figures until the window of 20 s has passed over it.
class LinkQuality {
 public:
  static constexpr int kKeptSamples = 30;
  static constexpr Milliseconds kWindow{20000};
  static constexpr Milliseconds kSilence{6000};
  static constexpr int kUnstableLossPercent = 10;
  static constexpr int kUnstableJitterMs = 30;

  // Forgets every echo; silence is counted from `now`.
  void restart(WallTime now);
  // The outcome of the echo sent at `sentAt`: its round trip, or none when
  // it had no answer in time.
  void record(WallTime sentAt, std::optional<Microseconds> roundTrip);
  // The figures as they stand at `now`.
  LinkFigures figures(WallTime now) const;

 private:
  struct Sample {
    WallTime sentAt;
    std::optional<Microseconds> roundTrip;
  };
  std::deque<Sample> m_samples;
  WallTime m_since{};
  std::optional<WallTime> m_lastAnswer;
};

}  // namespace tarvolo
