#include "platform/windows/windows_protected_folders.h"

#include <QDir>
#include <QFileInfo>

#include "platform/failure.h"
#include "platform/windows/admin_folder.h"
#include "platform/windows/admin_only_path.h"
#include "platform/windows/file_hold.h"
#include "platform/windows/known_folders.h"

namespace tarvolo {
namespace {

// The folder's path with one separator at its end, for prefix comparison.
QString asFolder(const QString& path) {
  // The closing separator keeps "C:/Program Files Extra/a.exe" from matching "C:/Program Files/".
  QString folder = QDir::cleanPath(QDir::fromNativeSeparators(path));
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

}  // namespace

QString WindowsProtectedFolders::adminFolder() {
  QString base = QString::fromStdWString(win32::knownFolderPath(win32::KnownFolder::ProgramData));
  if (base.isEmpty()) base = QStringLiteral("C:\\ProgramData");
  const QString folder =
      QDir::toNativeSeparators(QDir::cleanPath(base) + QStringLiteral("/Tarvolo"));
  // Runs on every call, before the path is handed out; a non-empty text is the reason it failed.
  const std::wstring error = win32::secureAdminFolder(folder.toStdWString());
  if (!error.empty())
    throw Failure(QStringLiteral("%1: %2").arg(folder, QString::fromStdWString(error)));
  return folder;
}

std::shared_ptr<void> WindowsProtectedFolders::holdUnchanged(const QString& path) const {
  HANDLE file = win32::holdFileUnchanged(QDir::toNativeSeparators(path).toStdWString());
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // The hold lasts until the last copy of the pointer goes, when the deleter closes the handle.
  return std::shared_ptr<void>(file, [](void* handle) { ::CloseHandle(handle); });
}

QStringList WindowsProtectedFolders::programFolders() const {
  QStringList folders;
  for (const win32::KnownFolder folder :
       {win32::KnownFolder::ProgramFiles, win32::KnownFolder::ProgramFilesX86}) {
    const QString value = QString::fromStdWString(win32::knownFolderPath(folder));
    if (!value.isEmpty() && !folders.contains(value, Qt::CaseInsensitive)) folders << value;
  }
  return folders;
}

bool WindowsProtectedFolders::onlyAdminsCanAddTo(const QString& folder) const {
  // Wine keeps no access lists to judge (see the header): nothing to refuse.
  if (!win32::accessListsKept()) return true;
  return win32::onlyAdministratorsCanAddToFolder(QDir::toNativeSeparators(folder).toStdWString());
}

bool WindowsProtectedFolders::onlyAdminsCanChange(const QString& path) const {
  const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
  if (win32::accessListsKept()) return win32::onlyAdministratorsCanChangePath(native);
  // Wine: no lists to judge; no links, and only Windows' own folders.
  if (!win32::noReparsePointOnPath(native)) return false;
  const QString file = QDir::fromNativeSeparators(path);
  for (const QString& folder : programFolders())
    if (file.startsWith(asFolder(folder), Qt::CaseInsensitive)) return true;
  const QString system =
      QString::fromStdWString(win32::knownFolderPath(win32::KnownFolder::System));
  if (system.isEmpty()) return false;
  // Directly in System32: folders below it (spool, Tasks) let users write.
  return asFolder(QFileInfo(file).absolutePath()).compare(asFolder(system), Qt::CaseInsensitive) ==
         0;
}

}  // namespace tarvolo
