#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/environment.h"
#include "platform/user_folder.h"

namespace tarvolo {

// The per-user folder where earlier versions kept the tunnel backend's run
// records and diagnostic log. The user can write there, so the program,
// which runs as administrator, keeps nothing there any more: it only takes
// over, checked, what an earlier version left (LegacyRunRecords).
class LegacyUserFolder {
 public:
  // The user's own local application data folder: the known folder on
  // Windows (UserFolder::localAppData), never a variable the user sets.
  explicit LegacyUserFolder(const Environment& environment)
      : m_base([&environment] { return UserFolder::localAppData(environment); }) {}
  // A folder given in its place (tests).
  explicit LegacyUserFolder(std::function<QString()> base) : m_base(std::move(base)) {}

  // The user's local application data folder (UserFolder::localAppData:
  // on Windows the known folder, never the LOCALAPPDATA variable) joined
  // with "Tarvolo", created with its missing parents on every call. Throws
  // Failure when it cannot be created.
  QString madeFolder() const;
  // The file of that name in the old folder (the file is not created).
  QString stateFile(const QString& name) const;
  // The folder's path, without making it; none when it is not there.
  std::optional<QString> existingDir() const;

 private:
  std::function<QString()> m_base;
};

}  // namespace tarvolo
