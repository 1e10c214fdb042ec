/*
 * Saves a report so that its final name appears only once the content is complete: after checking
 * the folder and the free space, it writes a temporary file beside the target and renames it.
 */
#include "support/report_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace tarvolo {

// A short write counts as a failure. The flush matters because written bytes may still sit in
// QFile's buffer, and a full disk may show only when they leave it.
bool ReportFile::writeAndFlush(QFile& file, const QByteArray& content) {
  return file.write(content) == content.size() && file.flush();
}

ReportFile::Outcome ReportFile::write(const QString& folder, const QString& name,
                                      const QByteArray& content, const WriteStep& step) {
  const QDir dir(folder);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return Outcome::NoFolder;
  const QStorageInfo storage(folder);
  // A negative figure means the free space is not known; the write itself then has to find out.
  if (storage.isValid() && storage.bytesAvailable() >= 0 &&
      storage.bytesAvailable() < content.size()) {
    return Outcome::Full;
  }
  const QString target = dir.filePath(name);
  if (QFileInfo::exists(target)) return Outcome::Failed;

  QFile temporary(dir.filePath(temporaryName(name)));
  if (temporary.exists() && !temporary.remove()) return Outcome::ReadOnly;
  if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    return storage.isReadOnly() || temporary.error() == QFileDevice::OpenError ||
                   temporary.error() == QFileDevice::PermissionsError
               ? Outcome::ReadOnly
               : Outcome::Failed;
  }
  const bool written = step(temporary, content);
  // Closed before the result is judged, because closing can fail too and leaves its error in the
  // file.
  temporary.close();
  if (!written || temporary.error() != QFileDevice::NoError) {
    temporary.remove();
    return Outcome::Full;
  }
  // QFile::rename() does not overwrite, so a file that took the name since the check above is
  // kept.
  if (!temporary.rename(target)) {
    temporary.remove();
    return Outcome::Failed;
  }
  return Outcome::Written;
}

}  // namespace tarvolo
