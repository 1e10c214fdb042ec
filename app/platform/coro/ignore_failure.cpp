#include "platform/coro/ignore_failure.h"

#include <QLoggingCategory>

#include "platform/failure.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcIgnored, "tarvolo.ignored")

}  // namespace

void logIgnoredFailure(const QString& what, const std::exception_ptr& failure) noexcept {
  try {
    qCDebug(lcIgnored).noquote() << what << "failed, ignored:" << failureText(failure);
  } catch (...) {
    // A line that cannot be written is lost; the caller goes on either way.
  }
}

}  // namespace tarvolo
