#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "platform/process_runner.h"

namespace tarvolo {

// Runs Windows PowerShell scripts, always with the same fixed arguments and
// the script as one argument (no command shell).
class PowerShellRunner {
 public:
  explicit PowerShellRunner(ProcessRunner& processes) : m_processes(processes) {}

  static QStringList arguments(const QString& script);

  // Runs the script and returns its result, for callers that read output.
  QCoro::Task<ProcessResult> runForOutput(QString script);
  // Succeeds on exit code 0. Otherwise throws Failure with the trimmed
  // standard error, else the trimmed standard output; a PowerShell that
  // cannot start passes the platform's error on.
  QCoro::Task<void> runPowerShell(QString script);

 private:
  ProcessRunner& m_processes;
};

}  // namespace tarvolo
