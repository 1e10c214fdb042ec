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
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

// Time as the product sees it: the wall clock, one-shot and periodic timers
// and an awaitable sleep. The product uses Qt's timers; tests use a virtual
// clock that advances instantly.
class Clock {
 public:
  virtual ~Clock() = default;

  // The current wall-clock time (microsecond resolution where the system has it).
  virtual WallTime now() const = 0;

  // Runs `callback` once after `delay`, or every `delay` when `periodic`.
  virtual std::unique_ptr<Timer> startTimer(Milliseconds delay, bool periodic,
                                            std::function<void()> callback) = 0;

  // Resumes the awaiting coroutine after `delay`.
  QCoro::Task<void> sleep(Milliseconds delay);
};

}  // namespace tarvolo
