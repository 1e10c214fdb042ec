#include "tunnel/wireguard_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/failure.h"
#include "powershell/powershell_literal.h"
#include "powershell/step_limit.h"

namespace tarvolo {
namespace {

// 120 checks with a 500 ms pause after each failed one give the tools at least 60 seconds to
// appear.
constexpr int kInstallChecks = 120;
constexpr Milliseconds kInstallCheckPause{500};
constexpr Milliseconds kInstallerLimit{300000};

const QString kNotAvailable = QStringLiteral("WireGuard backend در Windows در دسترس نیست.");
const QString kNotAdmin = QStringLiteral("Tarvolo باید با دسترسی Administrator اجرا شود.");
const QString kBadSignature = QStringLiteral("امضای دیجیتال نصبکننده WireGuard معتبر نیست.");

// Rebuilds the path with the platform's separator, so "WireGuard\wg.exe" under "/opt" becomes
// "/opt/WireGuard/wg.exe" where that is a slash. Empty parts are dropped.
QString join(const QString& folder, const QString& relative) {
  QString path = folder;
  for (const QString& part : relative.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
    path += QDir::separator() + part;
  }
  return path;
}

}  // namespace

bool WireGuardTools::keepIfSafe(const QString& tool, const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  // Held first, then checked: from here until the hold goes no one can
  // write, replace or delete the file, nor rename a folder above it, so
  // the file that was checked is the one every later run starts.
  std::shared_ptr<void> hold = m_deps.folders.holdUnchanged(path);
  if (!hold || !m_deps.folders.onlyAdminsCanChange(path)) return false;
  m_kept.insert(tool, Kept{path, std::move(hold)});
  return true;
}

QCoro::Task<std::optional<QString>> WireGuardTools::findExistingExecutable(QString tool) {
  const auto kept = m_kept.constFind(tool);
  if (kept != m_kept.cend()) {
    // Checked again at every use: a folder's access list may have changed.
    const QString path = kept->path;
    if (QFileInfo(path).isFile() && m_deps.folders.onlyAdminsCanChange(path)) co_return path;
    m_kept.remove(tool);  // no longer safe: let go and searched again
  }
  for (const QString& folder : m_deps.folders.programFolders()) {
    const QString candidate = join(folder, QStringLiteral("WireGuard\\") + tool);
    if (keepIfSafe(tool, candidate)) co_return candidate;
  }
  ProcessRequest where{QStringLiteral("where.exe"), {tool}, {}, kStepLimit};
  const ProcessResult found = co_await m_deps.processes.run(std::move(where));
  if (found.succeeded()) {
    for (const QString& line : found.outputLines()) {
      const QString path = line.trimmed();
      if (keepIfSafe(tool, path)) co_return path;
    }
  }
  co_return std::nullopt;
}

QCoro::Task<QString> WireGuardTools::findExecutable(QString tool) {
  if (auto path = co_await findExistingExecutable(tool)) co_return *path;
  co_await bootstrapOfficialWireGuard();
  // Searched again because the bootstrap waits for wireguard.exe and wg.exe, not for the tool
  // asked for.
  if (auto path = co_await findExistingExecutable(tool)) co_return *path;
  throw Failure(kNotAvailable);
}

std::optional<QString> WireGuardTools::bundledWireGuardInstaller() const {
  for (const char* relative : {"data\\tvl_runtime\\wireguard-installer.exe",
                               "Runtime\\wireguard-installer.exe", "wireguard-installer.exe"}) {
    const QString candidate = join(m_deps.programFolder, QString::fromLatin1(relative));
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return std::nullopt;
}

QCoro::Task<void> WireGuardTools::verifyOfficialInstaller(QString installer) {
  // Prints the status on the first line and, if there is a signer certificate, its simple name on
  // the second. -LiteralPath keeps brackets in the path from acting as wildcards.
  const QString script =
      QStringLiteral("$s=Get-AuthenticodeSignature -LiteralPath ") +
      quotePowerShellLiteral(QFileInfo(installer).absoluteFilePath()) +
      QStringLiteral(
          "; Write-Output ([string]$s.Status); if($s.SignerCertificate){ "
          "Write-Output $s.SignerCertificate.GetNameInfo('SimpleName', $false) }");
  const ProcessResult checked = co_await m_deps.powershell.runForOutput(script);
  if (!checked.finished()) throw Failure(checked.errorText);
  const QStringList lines = checked.outputLines();
  // value() gives an empty string past the end of the list, so a script that printed nothing
  // counts as not valid.
  const bool valid =
      lines.value(0).trimmed().compare(QLatin1String("valid"), Qt::CaseInsensitive) == 0;
  if (checked.exitCode != 0 || !valid || lines.value(1).trimmed() != m_deps.installerSigner) {
    throw Failure(kBadSignature);
  }
}

QCoro::Task<void> WireGuardTools::bootstrapOfficialWireGuard() {
  co_await ensureAdmin();
  QString installer;
  if (auto bundled = bundledWireGuardInstaller()) {
    // The program's folder may be one the user can change: the copy in the
    // runtime folder is the one checked and run.
    installer =
        m_deps.runtimeFolder() + QDir::separator() + QStringLiteral("wireguard-installer.exe");
    // QFile::copy never overwrites, so a copy left by an earlier run has to go first.
    QFile::remove(installer);
    if (!QFile::copy(*bundled, installer))
      throw Failure(QStringLiteral("cannot copy %1 to %2").arg(*bundled, installer));
  } else {
    installer = co_await m_deps.downloadInstaller();
  }
  // Held unchanged from its check until it has run: what was checked runs.
  const std::shared_ptr<void> hold = m_deps.folders.holdUnchanged(installer);
  // The hold is a local of this coroutine: it lasts across each co_await below and ends when the
  // function returns or throws.
  if (!hold) throw Failure(QStringLiteral("cannot hold %1 unchanged while it runs").arg(installer));
  co_await verifyOfficialInstaller(installer);
  ProcessRequest install{installer, {QStringLiteral("/noprompt")}, {}, kInstallerLimit};
  const ProcessResult installed = co_await m_deps.processes.run(std::move(install));
  if (!installed.finished()) throw Failure(installed.errorText);
  if (installed.exitCode != 0) {
    throw Failure(QStringLiteral("نصب خودکار WireGuard ناموفق بود. ErrorCode=") +
                  QString::number(installed.exitCode));
  }
  // The first check comes without a pause. Both programs must pass the full search, including its
  // test of who can change them.
  for (int check = 0; check < kInstallChecks; ++check) {
    if (co_await findExistingExecutable(QStringLiteral("wireguard.exe")) &&
        co_await findExistingExecutable(QStringLiteral("wg.exe"))) {
      co_return;
    }
    co_await m_deps.clock.sleep(kInstallCheckPause);
  }
  throw Failure(QStringLiteral("WireGuard نصب شد اما فایلهای اجرایی آن پیدا نشد."));
}

QCoro::Task<void> WireGuardTools::ensureAdmin() {
  // A process's rights are fixed when it starts: once it has them, it
  // keeps them. Without them, each call asks again.
  if (m_admin) co_return;
  ProcessRequest check{QStringLiteral("fltmc.exe"), {}, {}, kStepLimit};
  const ProcessResult result = co_await m_deps.processes.run(std::move(check));
  if (!result.succeeded()) throw Failure(kNotAdmin);
  m_admin = true;
}

}  // namespace tarvolo
