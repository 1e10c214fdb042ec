#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "platform/protected_folders.h"

namespace tarvolo::testing {

// An admin folder in a temporary folder of its own, and a list of folders
// whose files count as admin-only.
class FakeProtectedFolders final : public ProtectedFolders {
 public:
  QString adminFolder() override {
    const QString folder =
        subfolder.isEmpty() ? m_root.path() : m_root.path() + QLatin1Char('/') + subfolder;
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder);
  }
  // The folder that holds the admin folder, when it has a name of its own.
  QString root() const { return m_root.path(); }
  bool onlyAdminsCanChange(const QString& path) const override {
    for (const QString& folder : adminOnly) {
      if (path.startsWith(folder + QLatin1Char('/')) || path.startsWith(folder + QLatin1Char('\\')))
        return true;
    }
    return false;
  }

  // Holds: the files held now; `refuseHolds` makes every hold fail.
  std::shared_ptr<void> holdUnchanged(const QString& path) const override {
    if (refuseHolds) return nullptr;
    held << path;
    return std::shared_ptr<void>(new int(0), [this, path](void* token) {
      held.removeOne(path);
      delete static_cast<int*>(token);
    });
  }

  QString subfolder;  // the admin folder's own name inside its root, if any
  bool onlyAdminsCanAddTo(const QString& folder) const override {
    return onlyAdminsCanChange(folder + QLatin1Char('/'));
  }
  QStringList programFolders() const override { return programs; }

  QStringList adminOnly;  // folders, without a separator at the end
  QStringList programs;   // the program folders the system names
  bool refuseHolds = false;
  mutable QStringList held;

 private:
  QTemporaryDir m_root;
};

}  // namespace tarvolo::testing
