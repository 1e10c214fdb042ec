#include "platform/linux/xdg_desktop_shell.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QSysInfo>

#include "platform/linux/session_user.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcShell, "tarvolo.shell")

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
  // As the session's user, never as root: the opener follows the user's
  // own settings, which any of their programs can change.
  const std::optional<SessionUser> user = sessionUser(m_environment, ::geteuid());
  if (!user) {
    qCWarning(lcShell) << "a folder was not shown: the session's user is not known, and the"
                          " opener never runs as root";
    return false;
  }
  return startAsSessionUser(*user, m_environment, m_opener, {folder});
}

QString XdgDesktopShell::systemDescription() const {
  return QStringLiteral("%1 (kernel %2, %3)")
      .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
           QSysInfo::currentCpuArchitecture());
}

}  // namespace tarvolo
