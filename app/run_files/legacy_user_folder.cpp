#include "run_files/legacy_user_folder.h"

#include <QDir>
#include <QFileInfo>

#include "platform/failure.h"
#include "platform/user_folder.h"

namespace tarvolo {

QString LegacyUserFolder::madeFolder() const {
  const QString base = m_base();
  const QString dir =
      QDir::toNativeSeparators(base + QDir::separator() + QStringLiteral("Tarvolo"));
  QFileInfo info(dir);
  if (info.isDir()) return dir;
  if (info.exists()) throw Failure(QStringLiteral("%1 exists and is not a folder").arg(dir));
  if (!QDir().mkpath(dir)) throw Failure(QStringLiteral("cannot create folder %1").arg(dir));
#ifndef Q_OS_WIN
  // It holds the tunnel configuration with its private key: owner only.
  QFile::setPermissions(dir,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
  return dir;
}

std::optional<QString> LegacyUserFolder::existingDir() const {
  const QString base = m_base();
  const QString dir =
      QDir::toNativeSeparators(base + QDir::separator() + QStringLiteral("Tarvolo"));
  if (base.isEmpty() || (!QFileInfo::exists(dir) && !QFileInfo(dir).isSymLink()))
    return std::nullopt;
  return dir;
}

QString LegacyUserFolder::stateFile(const QString& name) const {
  return madeFolder() + QDir::separator() + name;
}

}  // namespace tarvolo
