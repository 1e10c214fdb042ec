#include "platform/windows/windows_desktop_shell.h"

#include <QDir>

#include "platform/windows/known_folders.h"
#include "platform/windows/shell_reveal.h"
#include "platform/windows/windows_version.h"

namespace tarvolo {

QString WindowsDesktopShell::desktopFolder() const {
  return QString::fromStdWString(win32::existingKnownFolder(win32::KnownFolder::Desktop));
}

QString WindowsDesktopShell::documentsFolder() const {
  return QString::fromStdWString(win32::existingKnownFolder(win32::KnownFolder::Documents));
}

bool WindowsDesktopShell::revealFile(const QString& path) {
  return win32::revealInUserShell(QDir::toNativeSeparators(path).toStdWString());
}

QString WindowsDesktopShell::systemDescription() const {
  return QString::fromStdWString(win32::describeWindows(win32::readWindowsVersion()));
}

}  // namespace tarvolo
