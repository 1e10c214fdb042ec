#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/coro/one_at_a_time.h"
#include "platform/process_runner.h"
#include "powershell/powershell_worker.h"

namespace tarvolo {

// Runs Windows PowerShell scripts: in one warm PowerShell that reads them
// from standard input (PowerShellWorker) while it serves, otherwise each in
// a PowerShell of its own, always with the same fixed arguments and the
// script as one argument (no command shell). A script gets the same time
// limit and the same kind of result either way.
class PowerShellRunner {
 public:
  PowerShellRunner(ProcessRunner& processes, Clock& clock)
      : m_processes(processes), m_worker(processes, clock) {}

  static QStringList arguments(const QString& script);

  // Runs the script and returns its result, for callers that read output.
  QCoro::Task<ProcessResult> runForOutput(QString script);
  // Succeeds on exit code 0. Otherwise throws Failure with the trimmed
  // standard error, else the trimmed standard output; a PowerShell that
  // cannot start passes the platform's error on.
  QCoro::Task<void> runPowerShell(QString script);
  // Runs the scripts in turn, each as runForOutput would, with one start of
  // PowerShell for all of them where the worker serves.
  QCoro::Task<QList<ProcessResult>> runBatch(QStringList scripts);
  // Runs the script in the warm PowerShell only, starting it when needed,
  // and keeps the worker (see PowerShellWorker::keep); for work that makes
  // later scripts faster and that nothing needs. Nothing when the worker
  // cannot serve.
  QCoro::Task<void> warmUp(QString script);
  // Lets a worker kept by warmUp end when idle.
  void letWorkerGo() { m_worker.keep(false); }
  // Ends the warm PowerShell; the next script starts a new one.
  void endWorker() { m_worker.end(); }
  // At the end of a tunnel run: a warm PowerShell that failed in it is
  // tried again in the next.
  void retryWorker() { m_worker.retry(); }

 private:
  QCoro::Task<ProcessResult> runAlone(QString script);

  ProcessRunner& m_processes;
  PowerShellWorker m_worker;
  OneAtATime m_workerTurns;
};

}  // namespace tarvolo
