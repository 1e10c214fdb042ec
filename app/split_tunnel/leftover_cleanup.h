#pragma once

#include <QCoroTask>

#include "platform/clock.h"
#include "platform/process_handles.h"
#include "platform/process_runner.h"
#include "powershell/powershell_runner.h"
#include "run_files/state_files.h"

namespace tarvolo {

// Removes what mechanisms of earlier versions may have left: a separate DNS
// forwarder process, a watcher process and firewall observer rules. Every
// failure is tolerated except reading an existing process-number file.
class LeftoverCleanup {
 public:
  // Files of the watcher and the firewall observers of earlier versions.
  static inline const QString kWatcherScript = QStringLiteral("bypass_watcher.ps1");
  static inline const QString kWatcherStop = QStringLiteral("bypass_watcher.stop");
  static inline const QString kWatcherPid = QStringLiteral("bypass_watcher.pid");
  static inline const QString kFqdnIds = QStringLiteral("bypass_fqdn_ids.txt");

  LeftoverCleanup(ProcessRunner& processes, ProcessHandles& handles, PowerShellRunner& powershell,
                  Clock& clock, const StateFiles& files)
      : m_processes(processes),
        m_handles(handles),
        m_powershell(powershell),
        m_clock(clock),
        m_files(files) {}

  QCoro::Task<void> cleanupLegacyDnsProxy();
  QCoro::Task<void> stopBypassWatcher();
  QCoro::Task<void> cleanupBypassObservers();

 private:
  // Ends the process named in the file, only when it is still the one an
  // earlier version started: a PowerShell running `script` of the state
  // directory. The file is one the user can write, so the number alone is
  // never trusted: the process is held before it is asked about, and the
  // hold ends it, so no other process can take its number in between.
  QCoro::Task<void> endPowerShellNamedIn(QString pidFile, QString script);

  ProcessRunner& m_processes;
  ProcessHandles& m_handles;
  PowerShellRunner& m_powershell;
  Clock& m_clock;
  const StateFiles& m_files;
};

}  // namespace tarvolo
