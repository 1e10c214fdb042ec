#include "application/install_folder.h"

#include <QFileInfo>

namespace tarvolo {
namespace {

const QString kUnsafeFolder = QStringLiteral(
    "Tarvolo در پوشه‌ای نصب شده که "
    "دیگران می‌توانند آن را تغییر دهند. "
    "آن را در Program Files نصب کنید.");

}  // namespace

std::optional<QString> installFolderRefusal(bool elevated, const ProtectedFolders& folders,
                                            const QString& programPath) {
  if (!elevated) return std::nullopt;
  const QFileInfo program(programPath);
  // The folder's check takes in the program itself, an entry of it.
  if (!programPath.isEmpty() && program.isAbsolute() &&
      folders.onlyAdminsCanAddTo(program.absolutePath()))
    return std::nullopt;
  return kUnsafeFolder;
}

}  // namespace tarvolo
