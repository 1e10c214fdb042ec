#include "support_report/report_file.h"

#include <QStorageInfo>

namespace tarvolo {

bool ReportFile::writeAndFlush(UserFolder::NewFile& file, const QByteArray& content) {
  return file.write(content) && file.flush();
}

ReportFile::Outcome ReportFile::write(const QString& folder, const QString& name,
                                      const QByteArray& content, const WriteStep& step) {
  using Problem = UserFolder::Problem;
  if (folder.isEmpty()) return Outcome::NoFolder;
  // The Desktop is the user's, and can be redirected anywhere: held, never
  // through a link or junction in its place.
  const std::unique_ptr<UserFolder> held = UserFolder::open(folder, false);
  if (!held) return Outcome::NoFolder;
  const QStorageInfo storage(folder);
  if (storage.isValid() && storage.bytesAvailable() >= 0 &&
      storage.bytesAvailable() < content.size()) {
    return Outcome::Full;
  }
  if (held->contains(name)) return Outcome::Failed;

  // Made new: an entry of the temporary name (a file left by someone, a
  // link) is neither replaced nor deleted.
  Problem made = Problem::None;
  std::unique_ptr<UserFolder::NewFile> temporary = held->create(temporaryName(name), &made);
  if (!temporary) {
    return storage.isReadOnly() || made == Problem::Denied ? Outcome::ReadOnly : Outcome::Failed;
  }
  // Whatever fails below, the temporary file goes with its handle.
  if (!step(*temporary, content)) return Outcome::Full;
  if (temporary->renameTo(name, false) != Problem::None) return Outcome::Failed;
  return Outcome::Written;
}

}  // namespace tarvolo
