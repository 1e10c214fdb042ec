/*
 * Runs scripts through powershell.exe, each held to the step limit; runPowerShell builds on
 * runForOutput and turns an unsuccessful result into an exception.
 */
#include "system/powershell_runner.h"

#include "platform/failure.h"
#include "system/step_limit.h"

namespace tarvolo {

QStringList PowerShellRunner::arguments(const QString& script) {
  return {QStringLiteral("-NoProfile"),       QStringLiteral("-NonInteractive"),
          QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
          QStringLiteral("-Command"),         script};
}

QCoro::Task<ProcessResult> PowerShellRunner::runForOutput(QString script) {
  ProcessRequest request{QStringLiteral("powershell.exe"), arguments(script), {}, kStepLimit};
  co_return co_await m_processes.run(std::move(request));
}

QCoro::Task<void> PowerShellRunner::runPowerShell(QString script) {
  const ProcessResult result = co_await runForOutput(std::move(script));
  if (result.succeeded()) co_return;
  // Tested before the streams are looked at: when the run did not finish, the reason is in the
  // runner's errorText, not in anything PowerShell printed.
  if (!result.finished()) throw Failure(result.errorText);
  const QString error = result.errorOutputText().trimmed();
  throw Failure(error.isEmpty() ? result.outputText().trimmed() : error);
}

}  // namespace tarvolo
