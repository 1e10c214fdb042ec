#pragma once

#include <map>
#include <memory>

#include "platform/clock.h"

namespace tarvolo::testing {

// A clock for tests: time stands still until advance() moves it, and then
// every timer that falls due runs in order of its due time, at that time.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(WallTime start = WallTime(std::chrono::seconds(1'800'000'000)));
  ~VirtualClock() override;

  WallTime now() const override;
  std::unique_ptr<Timer> startTimer(Milliseconds delay, TimerMode mode,
                                    std::function<void()> callback) override;

  // Moves time forward by `step`, running due timers on the way.
  void advance(Milliseconds step);
  // The number of timers still waiting.
  std::size_t pendingTimers() const;

  struct State;  // shared with the timers it hands out

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace tarvolo::testing
