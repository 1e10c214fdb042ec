/*
 * Awaits the step inside a catch-all, so its failure becomes a warning and the caller's co_await
 * still completes normally.
 */
#include "platform/coro/log_and_continue.h"

#include "platform/failure.h"

namespace tarvolo {

QCoro::Task<void> logAndContinue(const QLoggingCategory& category, QString what,
                                 QCoro::Task<void> step) {
  try {
    co_await std::move(step);
  } catch (...) {
    qCWarning(category).noquote() << what << "failed:" << failureText(std::current_exception());
  }
}

}  // namespace tarvolo
