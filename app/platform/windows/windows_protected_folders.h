#pragma once

#include "platform/protected_folders.h"

namespace tarvolo {

// Windows' own: the admin folder is "Tarvolo" in the ProgramData folder,
// with an access list the program sets itself; a program counts as
// admin-only when it lies under a Program Files folder or directly in the
// system folder. The folders come from the known-folder API, never from
// environment variables the user can set.
class WindowsProtectedFolders final : public ProtectedFolders {
 public:
  QString adminFolder() override;
  bool onlyAdminsCanChange(const QString& path) const override;
  std::shared_ptr<void> holdUnchanged(const QString& path) const override;
};

}  // namespace tarvolo
