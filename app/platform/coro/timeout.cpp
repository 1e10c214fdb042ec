/*
 * Races a task against a timer through a shared Race: whichever ends first sets its flag and wakes
 * the one waiter. The task's wrapper holds the Race too, so a task that outlives the limit still
 * finds it valid.
 */
#include "platform/coro/timeout.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace tarvolo {
namespace {

struct Race {
  std::coroutine_handle<> waiter;
  bool finished = false;
  bool expired = false;
  std::exception_ptr error;
  std::unique_ptr<Timer> deadline;

  void wake() {
    deadline.reset();
    // The handle is cleared before resuming, so a second wake does nothing; it is also empty when
    // the task ends before anyone waits.
    if (auto waiting = std::exchange(waiter, {})) waiting.resume();
  }
};

QCoro::Task<void> runToEnd(QCoro::Task<void> task, std::shared_ptr<Race> race) {
  try {
    co_await std::move(task);
  } catch (...) {
    race->error = std::current_exception();
  }
  // Too late: the caller already has its false, and a stored error is never rethrown.
  if (race->expired) co_return;
  race->finished = true;
  race->wake();
}

struct RaceAwaiter {
  std::shared_ptr<Race> race;
  bool await_ready() const noexcept { return race->finished || race->expired; }
  void await_suspend(std::coroutine_handle<> waiting) { race->waiter = waiting; }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<bool> withTimeout(Clock& clock, QCoro::Task<void> task, Milliseconds limit) {
  auto race = std::make_shared<Race>();
  // Weak, since the Race owns the timer and a strong pointer in its callback would form a cycle.
  std::weak_ptr<Race> weak = race;
  race->deadline = clock.startSingleShot(limit, [weak] {
    auto race = weak.lock();
    if (!race || race->finished) return;
    race->expired = true;
    race->wake();
  });
  runToEnd(std::move(task), race);
  // A named awaiter: GCC 12 destroys a temporary awaiter twice when the
  // co_await does not suspend.
  RaceAwaiter ended{race};
  co_await ended;
  race->deadline.reset();
  if (!race->finished) co_return false;
  if (race->error) std::rethrow_exception(race->error);
  co_return true;
}

}  // namespace tarvolo
