#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process_runner.h"
#include "platform/protected_folders.h"
#include "powershell/powershell_runner.h"

namespace tarvolo {

// Finds the official WireGuard tools, installs them from a verified
// installer when they are missing, and checks for administrator rights.
class WireGuardTools {
 public:
  struct Dependencies {
    ProcessRunner& processes;
    PowerShellRunner& powershell;
    Clock& clock;
    const Environment& environment;
    QString programFolder;  // the folder of the running executable
    // Downloads the official installer into the runtime folder and gives its
    // path; fails on any error.
    std::function<QCoro::Task<QString>()> downloadInstaller;
    // Tells which programs only administrators can change: no other is run.
    const ProtectedFolders& folders;
    // The admin folder's runtime folder, made when missing; throws Failure.
    std::function<QString()> runtimeFolder;
    // The signer's name an installer must carry.
    QString installerSigner;
  };

  explicit WireGuardTools(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // The full path of the tool, installing WireGuard first when it is missing.
  QCoro::Task<QString> findExecutable(QString tool);
  // The full path of the tool, or nothing; never fails. A program that
  // others than administrators could change (by its access lists, or a link
  // or junction on its path) counts as missing: it would run with
  // administrator rights. The program folders come from the system (never
  // from ProgramFiles variables), then "where.exe". A tool found is held
  // unchanged from its check on and kept, so what runs is the file that was
  // checked; it is checked again at every later call (the watch and the
  // report run wg.exe often) and let go, and searched for anew, once it
  // fails.
  QCoro::Task<std::optional<QString>> findExistingExecutable(QString tool);
  // Installs WireGuard from the shipped installer, else a downloaded one;
  // either is checked and run from the runtime folder, where no one else
  // can change it in between. The installer gets 5 minutes.
  QCoro::Task<void> bootstrapOfficialWireGuard();
  // The first installer shipped beside the program, or nothing.
  std::optional<QString> bundledWireGuardInstaller() const;
  // Succeeds only for a valid Authenticode signature by the installer's
  // signer.
  QCoro::Task<void> verifyOfficialInstaller(QString installer);
  // Succeeds only with administrator rights. The program asks once it has
  // them (they last as long as the process), and each time until then.
  QCoro::Task<void> ensureAdmin();

 private:
  // Holds and keeps `path` for `tool` when it is a file only administrators
  // can change; false, keeping nothing, otherwise.
  bool keepIfSafe(const QString& tool, const QString& path);

  struct Kept {
    QString path;
    std::shared_ptr<void> hold;  // the file held unchanged since its check
  };
  Dependencies m_deps;
  // Tool name to the file found for it.
  QHash<QString, Kept> m_kept;
  bool m_admin = false;
};

}  // namespace tarvolo
