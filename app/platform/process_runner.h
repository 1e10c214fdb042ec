#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/process_session.h"

namespace tarvolo {

struct ProcessRequest {
  QString program;        // as Windows names it, e.g. "powershell.exe"; found on PATH
  QStringList arguments;  // passed as separate items, never through a shell
  std::optional<QByteArray> standardInput;
  std::optional<Milliseconds> timeout;  // total time; the child is killed when it passes
};

struct ProcessResult {
  enum class Outcome {
    Finished,       // the program ran and exited; see exitCode
    FailedToStart,  // missing program, no rights, ...; see errorText
    TimedOut,       // killed when the time-out passed
    Crashed,        // ended by a signal or an unhandled exception
  };
  Outcome outcome = Outcome::FailedToStart;
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;
  QString errorText;  // the platform's text when the program could not run

  bool finished() const { return outcome == Outcome::Finished; }
  bool succeeded() const { return finished() && exitCode == 0; }
  // The outputs as text: console programs write in the console's code page
  // (on Windows the OEM one, not the ANSI one), elsewhere in the locale's.
  QString outputText() const { return consoleText(standardOutput); }
  QString errorOutputText() const { return consoleText(standardError); }
  // The standard output's lines, at any line end, empty ones kept: a
  // program that prints one value per line keeps each in its place.
  QStringList outputLines() const;
  static QString consoleText(const QByteArray& bytes);
};

// The text of a time-out: the program's name and its limit, e.g.
// "sc.exe did not end within 60 s".
QString timedOutText(const ProcessRequest& request);

// Runs child processes. The product uses QProcess; unit tests a scripted fake.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts `request.program` directly (never through a shell; on Windows
  // without a console window), writes the standard input when given, closes
  // it, and waits until the program ends. Never throws: a program that cannot
  // start, is killed at its time-out or crashes is an outcome of the result,
  // with the platform's text. Without a time-out it waits as long as the
  // program runs.
  virtual QCoro::Task<ProcessResult> run(ProcessRequest request) = 0;
  // Starts a program that keeps running, for exchanges over its standard
  // input and output (directly, on Windows without a console window).
  // nullptr when it cannot start, or where this runner offers no sessions.
  virtual QCoro::Task<std::unique_ptr<ProcessSession>> startSession(QString program,
                                                                    QStringList arguments);
};

}  // namespace tarvolo
