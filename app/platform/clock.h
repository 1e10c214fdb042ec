#pragma once

#include <QCoroTask>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace tarvolo {

using Milliseconds = std::chrono::milliseconds;
using WallTime = std::chrono::system_clock::time_point;

// A running timer. Destroying the handle stops it; its callback never runs
// after that.
class Timer {
 public:
  virtual ~Timer() = default;
  // Stops the timer; its callback does not run again. Harmless when stopped.
  virtual void stop() = 0;
  // True while the callback is still to run (a periodic timer until stopped).
  virtual bool isActive() const = 0;
};

// Whether a timer fires once or again and again.
enum class TimerMode { SingleShot, Periodic };

// Time as the product sees it: the wall clock, one-shot and periodic timers
// and an awaitable sleep. The product uses Qt's timers; tests use a virtual
// clock that advances instantly.
class Clock {
 public:
  virtual ~Clock() = default;

  // The current wall-clock time (microsecond resolution where the system
  // has it). It may jump back or forth when the user sets the clock.
  virtual WallTime now() const = 0;

  // Runs `callback` on the event loop once after `delay` (SingleShot) or
  // every `delay` until the handle is stopped or destroyed (Periodic). Never
  // early; timers due at the same moment run in the order they were started.
  // Never fails.
  virtual std::unique_ptr<Timer> startTimer(Milliseconds delay, TimerMode mode,
                                            std::function<void()> callback) = 0;

  // Runs `callback` once after `delay`.
  std::unique_ptr<Timer> startSingleShot(Milliseconds delay, std::function<void()> callback) {
    return startTimer(delay, TimerMode::SingleShot, std::move(callback));
  }
  // Runs `callback` every `delay`.
  std::unique_ptr<Timer> startPeriodic(Milliseconds delay, std::function<void()> callback) {
    return startTimer(delay, TimerMode::Periodic, std::move(callback));
  }

  // Resumes the awaiting coroutine after `delay` (at once when it is not
  // positive). Never fails; a coroutine destroyed while it waits is simply
  // not resumed.
  QCoro::Task<void> sleep(Milliseconds delay);
};

}  // namespace tarvolo
