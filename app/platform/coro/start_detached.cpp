/*
 * Runs a task inside a wrapper coroutine that nobody awaits and that hands a failure to a
 * callback, or to the log.
 */
#include "platform/coro/start_detached.h"

#include <QLoggingCategory>

#include "platform/failure.h"

namespace tarvolo {
namespace {
Q_LOGGING_CATEGORY(dropped, "tarvolo.dropped")
}  // namespace

void startDetached(QCoro::Task<void> task, std::function<void(std::exception_ptr)> onFailure) {
  // The lambda captures nothing because it is gone once this statement ends; its parameters live
  // on in the coroutine's frame.
  [](QCoro::Task<void> task,
     std::function<void(std::exception_ptr)> onFailure) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
      if (onFailure) onFailure(std::current_exception());
    }
  }(std::move(task), std::move(onFailure));
}

void startDetachedDroppingFailure(QCoro::Task<void> task, const char* what) {
  startDetached(std::move(task), [what](std::exception_ptr error) {
    qCWarning(dropped, "%s failed: %s", what, qPrintable(failureText(error)));
  });
}

}  // namespace tarvolo
