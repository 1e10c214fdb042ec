#include "run_files/diagnostic_log.h"

#include <QFile>
#include <ctime>

#include "platform/coro/ignore_failure.h"

namespace tarvolo {

QString DiagnosticLog::formatTimestamp(WallTime time) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
  auto micros = (sinceEpoch - seconds).count();
  if (micros < 0) {  // before 1970: borrow a second
    micros += 1000000;
    seconds -= std::chrono::seconds(1);
  }
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
#ifdef Q_OS_WIN
  localtime_s(&local, &whole);
#else
  localtime_r(&whole, &local);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  QString stamp =
      QString::fromLatin1(text) + QStringLiteral(".%1").arg(micros / 1000, 3, 10, QLatin1Char('0'));
  if (micros % 1000 != 0) stamp += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
  return stamp;
}

void DiagnosticLog::appendBypassDiagnostic(const QString& message) const {
  // The line is lost on any failure; a diagnostic never breaks what it describes.
  ignoreFailureOf("appending to the diagnostic log", [&] {
    const QString line = QLatin1Char('[') + formatTimestamp(m_clock.now()) + QStringLiteral("] ") +
                         message + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    const QString path = m_files.path(kFile);
    QFile file(path);
    if (file.exists() && file.size() + bytes.size() > m_maxBytes) {
      const QString older = path + QStringLiteral(".1");
      QFile::remove(older);
      if (!file.rename(older)) file.remove();  // bounded either way
      file.setFileName(path);
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    // One write per line, so lines of concurrent writers never interleave.
    file.write(bytes);
    file.flush();
  });
}

}  // namespace tarvolo
