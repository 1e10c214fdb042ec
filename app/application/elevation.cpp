/*
 * Decides whether start-up may go on with administrator rights or must hand over to an elevated
 * copy started through PowerShell.
 */
#include "application/elevation.h"

#include "platform/failure.h"
#include "powershell/powershell_literal.h"

namespace tarvolo {

QString elevatedRelaunchCommand(const QString& programPath) {
  // The path is quoted as a literal so that one with spaces, such as C:\Program Files\x.exe, stays
  // a single argument.
  return QStringLiteral("Start-Process -FilePath ") + quotePowerShellLiteral(programPath) +
         QStringLiteral(" -Verb RunAs");
}

QCoro::Task<ElevationOutcome> ensureWindowsElevatedAtStartup(ProcessRunner& processes,
                                                             QString programPath, bool elevated) {
  if (elevated) co_return ElevationOutcome::Elevated;

  ProcessRequest relaunch{QStringLiteral("powershell.exe"),
                          {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                           QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
                           QStringLiteral("-Command"), elevatedRelaunchCommand(programPath)},
                          {},
                          {}};
  const ProcessResult relaunched = co_await processes.run(std::move(relaunch));
  // Success means the launch was accepted; Start-Process without -Wait does not wait for the new
  // instance.
  if (relaunched.succeeded()) co_return ElevationOutcome::Relaunched;
  throw Failure(kMustRunAsAdministrator);
}

}  // namespace tarvolo
