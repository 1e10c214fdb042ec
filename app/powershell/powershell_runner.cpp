/*
 * Runs scripts through the shared worker first and falls back to a new process for each script
 * left without an answer. runForOutput and runPowerShell are both built on runBatch, so they take
 * the same path, while warmUp uses the worker alone. Everything that runs scripts in the worker
 * first waits for a turn, as it serves one batch at a time.
 */
#include "powershell/powershell_runner.h"

#include "platform/failure.h"
#include "powershell/step_limit.h"

namespace tarvolo {

QStringList PowerShellRunner::arguments(const QString& script) {
  return {QStringLiteral("-NoProfile"),       QStringLiteral("-NonInteractive"),
          QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
          QStringLiteral("-Command"),         script};
}

QCoro::Task<ProcessResult> PowerShellRunner::runAlone(QString script) {
  ProcessRequest request{QStringLiteral("powershell.exe"), arguments(script), {}, kStepLimit};
  co_return co_await m_processes.run(std::move(request));
}

QCoro::Task<ProcessResult> PowerShellRunner::runForOutput(QString script) {
  QCoro::Task<QList<ProcessResult>> batch = runBatch({std::move(script)});
  const QList<ProcessResult> results = co_await std::move(batch);
  // Safe to take: runBatch returns one result for each script.
  co_return results.first();
}

QCoro::Task<QList<ProcessResult>> PowerShellRunner::runBatch(QStringList scripts) {
  QList<ProcessResult> results;
  {
    // The turn ends with this block, so scripts run alone do not hold up others waiting for the
    // worker.
    const OneAtATime::Turn turn = co_await m_workerTurns.next();
    QCoro::Task<QList<ProcessResult>> served = m_worker.run(scripts, kStepLimit);
    results = co_await std::move(served);
  }
  // What the worker did not answer runs alone, as it always could.
  for (qsizetype index = results.size(); index < scripts.size(); ++index) {
    // The worker answers in order from the first script, so the number of results is the index of
    // the first one unanswered: 2 results for 5 scripts leave 2, 3 and 4.
    QCoro::Task<ProcessResult> alone = runAlone(scripts[index]);
    results << co_await std::move(alone);
  }
  co_return results;
}

QCoro::Task<void> PowerShellRunner::warmUp(QString script) {
  // Set before waiting, so a batch now running does not start the idle timer when it ends.
  m_worker.keep(true);
  const OneAtATime::Turn turn = co_await m_workerTurns.next();
  QCoro::Task<QList<ProcessResult>> served = m_worker.run({std::move(script)}, kStepLimit);
  co_await std::move(served);
}

QCoro::Task<void> PowerShellRunner::runPowerShell(QString script) {
  const ProcessResult result = co_await runForOutput(std::move(script));
  if (result.succeeded()) co_return;
  if (!result.finished()) throw Failure(result.errorText);
  const QString error = result.errorOutputText().trimmed();
  throw Failure(error.isEmpty() ? result.outputText().trimmed() : error);
}

}  // namespace tarvolo
