#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/process_runner.h"

namespace tarvolo {

// One warm Windows PowerShell that reads its commands from standard input
// ("-Command -"), so that many scripts pay its start once. PowerShell runs
// each statement there as if typed at a prompt, with traps a script must
// keep clear of: a statement over several lines runs only after an empty
// line and is skipped silently when incomplete, and an error preference set
// in one statement does not stop a later one. So a batch is one statement:
// a script block run with "&" and ended by an empty line, each script in a
// block of its own (its variables and error preference stay inside) with
// its empty lines left out, followed by a marker line that says how it
// ended; a statement of one line after it says that PowerShell has read the
// batch, run or not. The markers carry a number no script output can guess.
//
// It serves from one tunnel run to the next (a reconnect, a server switch)
// and ends after two idle minutes, unless it is kept (a tunnel is likely to
// start soon). One batch at a time (the caller keeps them apart).
class PowerShellWorker {
 public:
  PowerShellWorker(ProcessRunner& processes, Clock& clock)
      : m_processes(processes), m_clock(clock) {}

  // The arguments the worker starts with.
  static QStringList arguments();
  // Whether the scripts can travel over standard input: PowerShell reads it
  // in the console's code page, so only plain ASCII goes that way.
  static bool suitable(const QStringList& scripts);
  // The text of one batch, with `marker` at the start of its marker lines.
  static QByteArray batchText(const QStringList& scripts, const QString& marker);

  // Runs the scripts in turn and gives, for the ones the worker answered,
  // in order, what a run of its own would have given: exit code 0 and the
  // output, or exit code 1 and the error's message as standard error. A
  // script without an answer (no worker, one that died, hung past `limit`
  // for one script, or answered what it was not asked) is the caller's to
  // run another way; a worker that failed so is not used again until
  // `end`.
  QCoro::Task<QList<ProcessResult>> run(QStringList scripts, Milliseconds limit);
  // Ends the worker; the next batch starts a new one. An idle worker ends
  // by itself after two minutes.
  void end();
  // A worker that failed is tried again by the next batch.
  void retry() { m_failed = false; }
  // While kept, an idle worker does not end by itself; once let go, it
  // ends after the idle time from then.
  void keep(bool kept);

 private:
  QCoro::Task<bool> ensureStarted();
  void giveUp();

  ProcessRunner& m_processes;
  Clock& m_clock;
  std::unique_ptr<ProcessSession> m_session;
  std::unique_ptr<Timer> m_idle;
  QString m_marker;
  quint64 m_batches = 0;
  bool m_failed = false;
  bool m_kept = false;
};

}  // namespace tarvolo
