#include "platform/linux/xdg_desktop_shell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

namespace tarvolo {
namespace {

// The location's folder, cleaned, when it exists and is not HOME itself.
QString userFolder(QStandardPaths::StandardLocation location) {
  const QString path = QStandardPaths::writableLocation(location);
  if (path.isEmpty()) return {};
  const QFileInfo folder(path);
  if (!folder.isDir()) return {};
  const QString real = folder.canonicalFilePath();
  if (real.isEmpty() || real == QFileInfo(QDir::homePath()).canonicalFilePath()) return {};
  return QDir::toNativeSeparators(QDir::cleanPath(folder.absoluteFilePath()));
}

// A path that can be handed to another program as it stands.
bool plainAbsolutePath(const QString& path) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  for (const QChar c : path)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"')) return false;
  return true;
}

}  // namespace

QString XdgDesktopShell::desktopFolder() const {
  return userFolder(QStandardPaths::DesktopLocation);
}

QString XdgDesktopShell::documentsFolder() const {
  return userFolder(QStandardPaths::DocumentsLocation);
}

bool XdgDesktopShell::displayPresent() const {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const std::optional<QString> value = m_environment.variable(QLatin1String(name));
    if (value && !value->isEmpty()) return true;
  }
  return false;
}

bool XdgDesktopShell::revealFile(const QString& path) {
  if (!plainAbsolutePath(path)) return false;
  const QFileInfo file(path);
  if (!file.isFile()) return false;
  const QString folder = file.absolutePath();
  if (!QFileInfo(folder).isDir() || !displayPresent()) return false;
  QProcess opener;
  opener.setProgram(m_opener);
  opener.setArguments({folder});
  opener.setWorkingDirectory(folder);
  opener.setStandardInputFile(QProcess::nullDevice());
  opener.setStandardOutputFile(QProcess::nullDevice());
  opener.setStandardErrorFile(QProcess::nullDevice());
  return opener.startDetached();
}

QString XdgDesktopShell::systemDescription() const {
  return QStringLiteral("%1 (kernel %2, %3)")
      .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
           QSysInfo::currentCpuArchitecture());
}

}  // namespace tarvolo
