#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "qt_printers.h"

namespace tarvolo::testing {

// What became of a task started by a test.
template <typename T>
struct TaskProbe {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
  T get() const {
    if (error) std::rethrow_exception(error);
    return *value;
  }
};

template <>
struct TaskProbe<void> {
  bool done = false;
  std::exception_ptr error;
  void get() const {
    if (error) std::rethrow_exception(error);
  }
};

// Starts `task` at once; the probe tells when and how it ended.
template <typename T>
std::shared_ptr<TaskProbe<T>> startTask(QCoro::Task<T> task) {
  auto probe = std::make_shared<TaskProbe<T>>();
  [](QCoro::Task<T> task, std::shared_ptr<TaskProbe<T>> probe) -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        probe->value = co_await std::move(task);
      }
    } catch (...) {
      probe->error = std::current_exception();
    }
    probe->done = true;
  }(std::move(task), probe);
  return probe;
}

// Runs the event loop until the probe's task ended (real child processes,
// sockets), failing after `guardMs` of real time so a fault cannot hang CI.
template <typename T>
void waitFor(const std::shared_ptr<TaskProbe<T>>& probe, int guardMs = 20000) {
  QDeadlineTimer guard(guardMs);
  while (!probe->done && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  if (!probe->done) throw std::runtime_error("task did not end within the test's guard time");
}

// Runs the event loop for `ms` of real time, and at least once: a thread
// that a busy machine leaves waiting for longer than `ms` still handles
// what is pending.
inline void spinFor(int ms) {
  QDeadlineTimer until(ms);
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (!until.hasExpired());
}

// Runs the event loop until `done()` is true, or `guardMs` of real time.
template <typename Done>
void spinUntil(Done done, int guardMs = 5000) {
  QDeadlineTimer guard(guardMs);
  while (!done() && !guard.hasExpired()) spinFor(10);
}

// Starts `task`, runs the event loop until it ends and returns its result.
template <typename T>
T runTask(QCoro::Task<T> task, int guardMs = 20000) {
  auto probe = startTask(std::move(task));
  waitFor(probe, guardMs);
  return probe->get();
}

}  // namespace tarvolo::testing
