#include "platform/process_runner.h"

#include <QFileInfo>

namespace tarvolo {

QString timedOutText(const ProcessRequest& request) {
  const qint64 seconds =
      std::chrono::duration_cast<std::chrono::seconds>(request.timeout.value_or(Milliseconds(0)))
          .count();
  return QStringLiteral("%1 did not end within %2 s")
      .arg(QFileInfo(request.program).fileName())
      .arg(seconds);
}

}  // namespace tarvolo
