#include "platform/linux/posix_protected_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "platform/failure.h"

namespace tarvolo {
namespace {

// Only root can change the entry itself (not following a link).
bool rootAlone(const QByteArray& path) {
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return false;
  if (info.st_uid != 0) return false;
  if (S_ISLNK(info.st_mode)) return true;  // its target is judged on its own
  const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !othersWrite || (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0);
}

// Every folder above `path`, the root last.
bool foldersAboveAreRootAlone(const QString& path) {
  QString folder = QFileInfo(path).absolutePath();
  for (;;) {
    if (!rootAlone(QFile::encodeName(folder))) return false;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent == folder) return true;
    folder = parent;
  }
}

}  // namespace

bool PosixProtectedFolders::onlyAdminsCanChange(const QString& path) const {
  if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) return false;
  // Each part in turn, never through a link: the path checked is the path
  // that runs, and what lies under it is judged by its own owner and mode.
  const QStringList names = path.mid(1).split(QLatin1Char('/'));
  QString part;
  for (qsizetype index = 0; index < names.size(); ++index) {
    const QString& name = names[index];
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    part += QLatin1Char('/') + name;
    struct stat info {};
    if (::lstat(QFile::encodeName(part).constData(), &info) != 0) return false;
    const bool last = index + 1 == names.size();
    if (S_ISLNK(info.st_mode) || (!last && !S_ISDIR(info.st_mode))) return false;
  }
  return rootAlone(QFile::encodeName(part)) && foldersAboveAreRootAlone(part);
}

bool PosixProtectedFolders::onlyAdminsCanAddTo(const QString& folder) const {
  if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/'))) return false;
  QString part;
  for (const QString& name : folder.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (name == QLatin1String(".") || name == QLatin1String("..")) return false;
    part += QLatin1Char('/') + name;
    struct stat info {};
    if (::lstat(QFile::encodeName(part).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
      return false;  // links too
  }
  if (part.isEmpty()) return false;
  // The folder itself: root's, and no one else may add to it, sticky or not.
  struct stat info {};
  if (::lstat(QFile::encodeName(part).constData(), &info) != 0 || info.st_uid != 0 ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  if (!foldersAboveAreRootAlone(part)) return false;
  // Each entry directly inside: root's, no link, no one else may write it.
  const QDir inside(part);
  for (const QString& name :
       inside.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    struct stat entry {};
    if (::lstat(QFile::encodeName(inside.filePath(name)).constData(), &entry) != 0 ||
        S_ISLNK(entry.st_mode) || entry.st_uid != 0 || (entry.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return false;
  }
  return true;
}

QString PosixProtectedFolders::adminFolder() {
  QString base = m_environment.variable(QStringLiteral("ProgramData")).value_or(QString());
  if (base.isEmpty()) base = QStringLiteral("/var/lib");
  const QString folder =
      QDir::cleanPath(QFileInfo(base).absoluteFilePath()) + QStringLiteral("/Tarvolo");
  const QByteArray name = QFile::encodeName(folder);
  if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
    throw Failure(QStringLiteral("cannot create folder %1").arg(QFileInfo(folder).absolutePath()));
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
    throw Failure(QStringLiteral("cannot create folder %1").arg(folder));
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw Failure(QStringLiteral("%1 is not a folder").arg(folder));
  if (info.st_uid != ::geteuid())
    throw Failure(QStringLiteral("%1 belongs to another user").arg(folder));
  if ((info.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
    throw Failure(QStringLiteral("cannot protect folder %1").arg(folder));
  if (!foldersAboveAreRootAlone(folder))
    throw Failure(QStringLiteral("a folder above %1 can be changed by others").arg(folder));
  return folder;
}

}  // namespace tarvolo
