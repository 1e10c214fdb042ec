/*
 * Stores text records as UTF-8 files found by name. A missing record reads as nullopt, while a
 * failed read or write throws Failure with the path and the system's error text. remove() is the
 * exception and reports nothing.
 */
#include "split_tunnel/state_files.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/failure.h"

namespace tarvolo {

bool StateFiles::exists(const QString& name) const { return QFile::exists(path(name)); }

void StateFiles::write(const QString& name, const QString& text) const {
  const QString file = path(name);
  // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
  // leaves the previous record whole.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    throw Failure(QStringLiteral("%1: %2").arg(file, out.errorString()));
  }
  out.write(text.toUtf8());
  // Also catches an error of the write() above, after which commit() refuses.
  if (!out.commit()) throw Failure(QStringLiteral("%1: %2").arg(file, out.errorString()));
}

void StateFiles::writeLines(const QString& name, const QStringList& lines) const {
  write(name, lines.join(QLatin1Char('\n')));
}

std::optional<QString> StateFiles::read(const QString& name) const {
  const QString file = path(name);
  QFile in(file);
  if (!in.exists()) return std::nullopt;
  if (!in.open(QIODevice::ReadOnly)) throw Failure(QStringLiteral("%1: %2").arg(file, in.errorString()));
  const QByteArray content = in.readAll();
  // readAll() returns what it got before an error; without this check a partial record would pass
  // as complete.
  if (in.error() != QFileDevice::NoError) {
    throw Failure(QStringLiteral("%1: %2").arg(file, in.errorString()));
  }
  return QString::fromUtf8(content);
}

void StateFiles::remove(const QString& name) const {
  try {
    QFile::remove(path(name));
  } catch (...) {
  }
}

// Keeps the first of equal lines, in order: "a\r\n\r\n b\na" gives a and b.
QStringList StateFiles::distinctLines(const QString& text) {
  static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
  QStringList lines;
  for (const QString& line : text.split(lineEnds)) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty() && !lines.contains(trimmed)) lines << trimmed;
  }
  return lines;
}

}  // namespace tarvolo
