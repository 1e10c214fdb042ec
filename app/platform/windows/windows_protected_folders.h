#pragma once

#include "platform/protected_folders.h"

namespace tarvolo {

// Windows' own: the admin folder is "Tarvolo" in the ProgramData folder,
// with an access list the program sets itself; a program counts as
// admin-only when no part of its path is a link or junction and only
// administrators, SYSTEM and TrustedInstaller can change it and each folder
// above it (admin_only_path.h). The folders come from the known-folder API,
// never from environment variables the user can set. Under wine, which
// keeps no access lists, the lists are not judged: there a program counts
// when no part of its path is a link and it lies under a Program Files
// folder or directly in the system folder.
class WindowsProtectedFolders final : public ProtectedFolders {
 public:
  QString adminFolder() override;
  bool onlyAdminsCanChange(const QString& path) const override;
  bool onlyAdminsCanAddTo(const QString& folder) const override;
  std::shared_ptr<void> holdUnchanged(const QString& path) const override;
  QStringList programFolders() const override;
};

}  // namespace tarvolo
