#pragma once

#include <QCoroTask>
#include <concepts>
#include <utility>

namespace tarvolo {

// Awaits `task` and deliberately ignores any failure it ends with. For steps
// whose own failure must not hide or stop what they serve: clean-up after a
// failed start, a diagnostic line, a leftover that the next run clears.
template <typename T>
QCoro::Task<void> ignoreFailure(QCoro::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // Deliberately ignored: see above.
  }
}

// Starts the task that `start` returns and awaits it, ignoring any failure,
// including one thrown while the task is being made (see above).
template <typename Start>
requires std::invocable<Start&> QCoro::Task<void> ignoreFailure(Start start) {
  try {
    co_await start();
  } catch (...) {
    // Deliberately ignored: see above.
  }
}

// Runs `step` and deliberately ignores whatever it throws (see above).
template <typename Step>
void ignoreFailureOf(Step&& step) noexcept {
  try {
    std::forward<Step>(step)();
  } catch (...) {
    // Deliberately ignored: see above.
  }
}

}  // namespace tarvolo
