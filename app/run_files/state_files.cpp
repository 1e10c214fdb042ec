#include "run_files/state_files.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/coro/ignore_failure.h"
#include "platform/failure.h"

namespace tarvolo {

bool StateFiles::exists(const QString& name) const { return QFile::exists(path(name)); }

namespace {

// Writes a temporary file beside the target and renames it over the target
// once its content is on disk, so readers see the old or the new content.
void replaceFile(const QString& file, const QByteArray& content, bool ownerOnly) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    throw Failure(QStringLiteral("%1: %2").arg(file, out.errorString()));
  }
  // The temporary file gets the mode before any content reaches it.
  if (ownerOnly && !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    out.cancelWriting();
    throw Failure(QStringLiteral("%1: %2").arg(file, out.errorString()));
  }
  if (out.write(content) != content.size() || !out.commit()) {
    throw Failure(QStringLiteral("%1: %2").arg(file, out.errorString()));
  }
}

}  // namespace

void StateFiles::write(const QString& name, const QString& text) const {
  replaceFile(path(name), text.toUtf8(), false);
}

void StateFiles::writePrivate(const QString& name, const QByteArray& content) const {
  replaceFile(path(name), content, true);
}

bool StateFiles::removeExisting(const QString& name) const {
  QFile file(path(name));
  return !file.exists() || file.remove();
}

void StateFiles::writeLines(const QString& name, const QStringList& lines) const {
  write(name, lines.join(QLatin1Char('\n')));
}

void StateFiles::appendLines(const QString& name, const QStringList& lines) const {
  if (lines.isEmpty()) return;
  const QString file = path(name);
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
    throw Failure(QStringLiteral("%1: %2").arg(file, out.errorString()));
  }
  const QByteArray content = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
  if (out.write(content) != content.size() || !out.flush()) {
    throw Failure(QStringLiteral("%1: %2").arg(file, out.errorString()));
  }
}

std::optional<QString> StateFiles::read(const QString& name) const {
  const QString file = path(name);
  QFile in(file);
  if (!in.exists()) return std::nullopt;
  if (!in.open(QIODevice::ReadOnly))
    throw Failure(QStringLiteral("%1: %2").arg(file, in.errorString()));
  const QByteArray content = in.readAll();
  if (in.error() != QFileDevice::NoError) {
    throw Failure(QStringLiteral("%1: %2").arg(file, in.errorString()));
  }
  return QString::fromUtf8(content);
}

void StateFiles::remove(const QString& name) const {
  // path() fails without its folder.
  ignoreFailureOf("removing a state file", [&] { QFile::remove(path(name)); });
}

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
