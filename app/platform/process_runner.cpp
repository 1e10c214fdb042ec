/*
 * Turns a child's raw output into text and lines, words the time-out message, and gives runners
 * without sessions a startSession that yields nullptr.
 */
#include "platform/process_runner.h"

#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include "platform/windows/win32_text.h"
#endif

namespace tarvolo {

QString ProcessResult::consoleText(const QByteArray& bytes) {
#ifdef Q_OS_WIN
  return QString::fromStdString(win32::consoleOutputToUtf8(bytes.toStdString()));
#else
  return QString::fromLocal8Bit(bytes);
#endif
}

QStringList ProcessResult::outputLines() const {
  // CR LF stands first so that it counts as one line end: "a\r\nb\r\n" gives "a", "b" and a last
  // empty item.
  static const QRegularExpression lineEnds(QStringLiteral("\\r\\n|\\r|\\n"));
  return outputText().split(lineEnds);
}

QString timedOutText(const ProcessRequest& request) {
  // Whole seconds, rounded down: 1500 ms reads as 1 s.
  const qint64 seconds =
      std::chrono::duration_cast<std::chrono::seconds>(request.timeout.value_or(Milliseconds(0)))
          .count();
  return QStringLiteral("%1 did not end within %2 s")
      .arg(QFileInfo(request.program).fileName())
      .arg(seconds);
}

QCoro::Task<std::unique_ptr<ProcessSession>> ProcessRunner::startSession(QString, QStringList) {
  std::unique_ptr<ProcessSession> none;
  co_return none;
}

}  // namespace tarvolo
