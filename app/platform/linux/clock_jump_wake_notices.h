#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

#include "platform/wake_notices.h"

namespace tarvolo {

// The Linux twin of the power broadcast of a resume: a look every 2 s at
// the boot clock (which runs on through a suspend) and at the wall clock
// against the monotonic one (which stops in a suspend). A look that comes
// more than 10 s late, or an offset that jumped by more than 10 s, is a
// wake: the machine slept (or every process of it was frozen, as the test
// bed makes a sleep). A busy machine delays a timer by far less.
class ClockJumpWakeNotices : public WakeNotices {
 public:
  static constexpr std::chrono::milliseconds kLookPeriod{2000};
  static constexpr std::chrono::milliseconds kJump{10000};

  bool notifyWakes(std::function<void()> woke) override;

 private:
  void look();

  QTimer m_timer;
  std::function<void()> m_woke;
  std::chrono::nanoseconds m_lastBoot{};
  std::chrono::nanoseconds m_lastOffset{};
};

}  // namespace tarvolo
