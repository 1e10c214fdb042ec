#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/protected_folders.h"

namespace tarvolo::testing {

// An admin folder in a temporary folder of its own, and a list of folders
// whose files count as admin-only.
class FakeProtectedFolders final : public ProtectedFolders {
 public:
  QString adminFolder() override {
    QDir().mkpath(m_root.path());
    return QDir::toNativeSeparators(m_root.path());
  }
  bool onlyAdminsCanChange(const QString& path) const override {
    for (const QString& folder : adminOnly) {
      if (path.startsWith(folder + QLatin1Char('/')) || path.startsWith(folder + QLatin1Char('\\')))
        return true;
    }
    return false;
  }

  QStringList adminOnly;  // folders, without a separator at the end

 private:
  QTemporaryDir m_root;
};

}  // namespace tarvolo::testing
