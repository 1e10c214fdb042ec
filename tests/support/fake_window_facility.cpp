/*
 * Notes a window operation first and refuses it afterwards, so a failed call still appears in
 * `operations`.
 */
#include "fake_window_facility.h"

#include "platform/failure.h"

namespace tarvolo::testing {

QCoro::Task<void> FakeWindowFacility::record(QString operation) {
  operations << operation;
  // "size 440x860" is refused when `failing` holds "size".
  if (failing.contains(operation.section(QLatin1Char(' '), 0, 0))) {
    throw Failure(QStringLiteral("window operation refused: ") + operation);
  }
  co_return;
}

}  // namespace tarvolo::testing
