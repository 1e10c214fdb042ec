#pragma once

#include <QCoroTask>
#include <QString>

#include "platform/process_runner.h"

namespace tarvolo {

enum class ElevationOutcome {
  Elevated,    // this process has administrator rights
  Relaunched,  // an elevated instance was started; this one must end with exit code 0
};

// The text of the failure when administrator rights cannot be obtained.
inline const QString kMustRunAsAdministrator = QStringLiteral("Tarvolo must run as Administrator.");

// With administrator rights (`elevated`, as the platform reads them from
// the process itself) nothing runs; without them, starts `programPath` again
// elevated through PowerShell. Throws Failure with kMustRunAsAdministrator
// when the relaunch is refused or fails.
QCoro::Task<ElevationOutcome> ensureWindowsElevatedAtStartup(ProcessRunner& processes,
                                                             QString programPath, bool elevated);

// The PowerShell command that starts `programPath` elevated.
QString elevatedRelaunchCommand(const QString& programPath);

}  // namespace tarvolo
