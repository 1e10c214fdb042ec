#pragma once

#include "platform/clock.h"

namespace tarvolo {

// The product's clock: precise Qt timers on the current thread's event loop.
class QtClock final : public Clock {
 public:
  WallTime now() const override;
  std::unique_ptr<Timer> startTimer(Milliseconds delay, TimerMode mode,
                                    std::function<void()> callback) override;
};

}  // namespace tarvolo
