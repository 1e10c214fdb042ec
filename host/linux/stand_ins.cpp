/*
 * Changes this process's own environment, which programs started later inherit, so it has to run
 * before them.
 */
#include "linux/stand_ins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarvolo::host {

void prepareLinuxStandIns() {
  const QString standIns = QCoreApplication::applicationDirPath() + QStringLiteral("/winsim");
  if (QFileInfo(standIns).isDir()) {
    const QByteArray path = qgetenv("PATH");
    // An empty PATH gets no trailing colon, since an empty entry would mean the current folder.
    qputenv("PATH", QFile::encodeName(standIns) + (path.isEmpty() ? QByteArray() : ":" + path));
  }
  if (!qEnvironmentVariableIsSet("LOCALAPPDATA")) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(data);
    qputenv("LOCALAPPDATA", QFile::encodeName(data));
  }
}

}  // namespace tarvolo::host
