#pragma once

#include "platform/qt/qt_clock.h"

namespace tarvolo::testing {

// Real Qt timers that run `factor` times faster than asked, for tests with
// real processes and sockets that must not sit through the product's waits.
// The wall clock stays real.
class ScaledClock final : public Clock {
 public:
  explicit ScaledClock(int factor) : m_factor(factor) {}
  WallTime now() const override { return m_real.now(); }
  std::unique_ptr<Timer> startTimer(Milliseconds delay, TimerMode mode,
                                    std::function<void()> callback) override {
    return m_real.startTimer(delay / m_factor, mode, std::move(callback));
  }

 private:
  int m_factor;
  QtClock m_real;
};

}  // namespace tarvolo::testing
