#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace tarvolo {

// Where a program that runs as administrator keeps and finds what only
// administrators may change: the files it runs or that hold secrets, and the
// programs it trusts.
class ProtectedFolders {
 public:
  virtual ~ProtectedFolders() = default;

  // The program's folder that only administrators and SYSTEM can read and
  // write ("%ProgramData%\Tarvolo" on Windows), created and made so on every
  // call; native separators. Throws Failure when it cannot be made so (a
  // link in its place, another owner that cannot be replaced, a folder
  // above it that others can change).
  virtual QString adminFolder() = 0;

  // True when only administrators can change the file at `path` or put
  // another in its place: no part of the path is a link or junction, and
  // the file and every folder above it can be changed by administrators
  // alone (Windows: by their owners and access lists, whatever folder they
  // lie in). Never throws; false for a path that does not exist.
  virtual bool onlyAdminsCanChange(const QString& path) const = 0;

  // True when only administrators can change the folder a program runs
  // from or add anything to it (a library, a plugin, a QML file it would
  // load): no link or junction on its path, the folder itself and every
  // folder above it changed by administrators alone, no one else may add
  // an entry to the folder itself, and no entry directly in it (the
  // program, its libraries, its plugin and QML folders) is a link or can be
  // changed by anyone else. Never throws; false by default.
  virtual bool onlyAdminsCanAddTo(const QString& folder) const {
    Q_UNUSED(folder);
    return false;
  }

  // The folders programs are installed in, where the WireGuard tools are
  // looked for first (Windows: the Program Files folders, from the
  // known-folder API, never from the ProgramFiles variables the user can
  // set); native separators. None by default (the Linux twin has none).
  virtual QStringList programFolders() const { return {}; }

  // Keeps the file at `path` as it is until the returned object goes: no
  // one can write, replace or delete it meanwhile, so what was checked is
  // what runs (Windows: held open without write or delete sharing). Null
  // when it cannot be held (missing, or open for writing elsewhere). Here
  // only administrators can change the admin folder anyway, so holding it
  // is all this does.
  virtual std::shared_ptr<void> holdUnchanged(const QString& path) const {
    Q_UNUSED(path);
    return std::make_shared<int>(0);
  }
};

}  // namespace tarvolo
