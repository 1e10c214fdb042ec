#pragma once

#include "platform/environment.h"
#include "platform/protected_folders.h"

namespace tarvolo {

// Windows' own: the admin folder is "%ProgramData%\Tarvolo" with an access
// list the program sets itself; a program counts as admin-only when it lies
// under a Program Files folder or directly in the system folder.
class WindowsProtectedFolders final : public ProtectedFolders {
 public:
  explicit WindowsProtectedFolders(const Environment& environment) : m_environment(environment) {}

  QString adminFolder() override;
  bool onlyAdminsCanChange(const QString& path) const override;

 private:
  const Environment& m_environment;
};

}  // namespace tarvolo
