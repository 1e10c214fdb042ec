#pragma once

#include "platform/environment.h"
#include "platform/protected_folders.h"

namespace tarvolo {

// The Linux twin of the Windows folders: "administrators" is root. The
// admin folder is "Tarvolo" in the folder named by ProgramData (else
// /var/lib), owned by the running user (root, when elevated) with mode 0700.
// A path counts as admin-only when it and every folder above it belong to
// root and no one else can write them; a folder with the sticky bit (/tmp)
// lets others add entries but not replace root's, so it counts too (not
// for the folder a program runs from, where an entry added is code it
// loads). No
// part of the path may be a link (as on Windows, where a junction could
// lead a checked path elsewhere).
class PosixProtectedFolders final : public ProtectedFolders {
 public:
  explicit PosixProtectedFolders(const Environment& environment) : m_environment(environment) {}

  QString adminFolder() override;
  bool onlyAdminsCanChange(const QString& path) const override;
  bool onlyAdminsCanAddTo(const QString& folder) const override;

 private:
  const Environment& m_environment;
};

}  // namespace tarvolo
