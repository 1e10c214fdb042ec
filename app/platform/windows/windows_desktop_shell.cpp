#include "platform/windows/windows_desktop_shell.h"

#include <QDir>
#include <QFileInfo>
#include <string>
#include <system_error>
#include <thread>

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
  std::wstring native = QDir::toNativeSeparators(path).toStdWString();
  if (!win32::isRevealablePath(native) || !QFileInfo(path).isFile()) return false;
  // Each step through the shell is a call into the desktop's Explorer that
  // waits for its answer, with no time limit: an Explorer that hangs must
  // not hang this window. The calls run on a thread of their own (with its
  // own COM apartment), which ends with them; what they did is not waited
  // for, as the caller does not wait for Explorer either.
  try {
    std::thread([native = std::move(native)] { win32::revealInUserShell(native); }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread could be made: nothing was started
  }
  return true;
}

QCoro::Task<bool> WindowsUserPages::open(QUrl url) {
  std::wstring address = QString::fromLatin1(url.toEncoded()).toStdWString();
  if (!win32::isOpenablePage(address)) co_return false;
  // As a file's reveal: the shell's calls wait without a limit, so they run
  // on a thread of their own and are not waited for.
  try {
    std::thread([address = std::move(address)] { win32::openPageInUserShell(address); }).detach();
  } catch (const std::system_error&) {
    co_return false;
  }
  co_return true;
}

QString WindowsDesktopShell::systemDescription() const {
  return QString::fromStdWString(win32::describeWindows(win32::readWindowsVersion()));
}

}  // namespace tarvolo
