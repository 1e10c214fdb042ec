#pragma once

#include <QCoroTask>
#include <QString>
#include <concepts>
#include <exception>
#include <utility>

namespace tarvolo {

// Logs, once and at debug level in "tarvolo.ignored", that `what` failed
// and why ("WHAT failed, ignored: REASON"). The reason is the failure's
// own text: a step whose failure may carry a secret is not ignored this way.
void logIgnoredFailure(const QString& what, const std::exception_ptr& failure) noexcept;

// Awaits `task` and deliberately ignores any failure it ends with, logging
// it (see above) as a failure of `what`, a short description ("the tunnel's
// stop before an attempt"). For steps whose own failure must not hide or
// stop what they serve: clean-up after a failed start, a diagnostic line, a
// leftover that the next run clears.
template <typename T>
QCoro::Task<void> ignoreFailure(QString what, QCoro::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    logIgnoredFailure(what, std::current_exception());
  }
}

// Starts the task that `start` returns and awaits it, ignoring (and logging)
// any failure, including one thrown while the task is being made.
template <typename Start>
requires std::invocable<Start&> QCoro::Task<void> ignoreFailure(QString what, Start start) {
  try {
    co_await start();
  } catch (...) {
    logIgnoredFailure(what, std::current_exception());
  }
}

// Runs `step` and deliberately ignores (and logs) whatever it throws.
template <typename Step>
void ignoreFailureOf(const char* what, Step&& step) noexcept {
  try {
    std::forward<Step>(step)();
  } catch (...) {
    logIgnoredFailure(QString::fromUtf8(what), std::current_exception());
  }
}

}  // namespace tarvolo
