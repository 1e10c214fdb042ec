#include "platform/qt/qt_process_runner.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <memory>

#include "platform/child_environment.h"
#include "platform/coro/next_emission.h"
#include "platform/qt/qt_process_session.h"

#ifdef Q_OS_WIN
#include "platform/windows/child_process.h"
#endif

namespace tarvolo {
namespace {

// Each child's program name (never its arguments), when it began and how
// long the program waited for it; off unless asked for (measurements).
Q_LOGGING_CATEGORY(lcChildren, "tarvolo.children", QtWarningMsg)

// A QProcess may be released from inside one of its own signals (the
// coroutine resumes there), so it is deleted through the event loop.
struct DeleteLater {
  void operator()(QProcess* process) const {
    process->disconnect();
    process->deleteLater();
  }
};

}  // namespace

QCoro::Task<ProcessResult> QtProcessRunner::run(ProcessRequest request) {
  std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
  process->setArguments(request.arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setProcessEnvironment(childProcessEnvironment());
#ifdef Q_OS_WIN
  process->setProgram(
      QString::fromStdWString(win32::systemProgramPath(request.program.toStdWString())));
#else
  process->setProgram(request.program);
#endif
#ifdef Q_OS_WIN
  // Console programs started from the window would each flash a console.
  process->setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* args) { args->flags |= win32::kChildCreationFlags; });
#endif

  bool timedOut = false;
  std::unique_ptr<Timer> deadline;
  if (request.timeout) {
    QProcess* raw = process.get();
    deadline = m_clock.startSingleShot(*request.timeout, [raw, &timedOut] {
      timedOut = true;
      raw->kill();
    });
  }

  ProcessResult result;
  const qint64 began = QDateTime::currentMSecsSinceEpoch();
  QElapsedTimer waited;
  waited.start();
  auto noteWait = qScopeGuard([&] {
    qCDebug(lcChildren).noquote() << "child" << QFileInfo(request.program).fileName() << "began"
                                  << began << "waited_us" << waited.nsecsElapsed() / 1000;
  });
  process->start(QIODevice::ReadWrite);
  // qCoro(process).start() would wait out its own time-out for a missing
  // program; the state change arrives at once instead.
  while (process->state() == QProcess::Starting) {
    NextEmission started(process.get(), &QProcess::stateChanged);
    co_await started;
  }
  if (process->state() == QProcess::NotRunning && !timedOut) {
    // It never ran. The error follows the state change on some platforms.
    if (process->error() == QProcess::UnknownError) {
      NextEmission reported(process.get(), &QProcess::errorOccurred);
      co_await reported;
    }
    result.outcome = ProcessResult::Outcome::FailedToStart;
    result.errorText = process->errorString();
    co_return result;
  }

  if (request.standardInput) process->write(*request.standardInput);
  process->closeWriteChannel();

  while (process->state() != QProcess::NotRunning) {
    NextEmission ended(process.get(), &QProcess::stateChanged);
    co_await ended;
  }
  deadline.reset();

  result.standardOutput = process->readAllStandardOutput();
  result.standardError = process->readAllStandardError();
  if (timedOut) {
    result.outcome = ProcessResult::Outcome::TimedOut;
    result.errorText = timedOutText(request);
  } else if (process->exitStatus() == QProcess::CrashExit) {
    result.outcome = ProcessResult::Outcome::Crashed;
    result.errorText = process->errorString();
  } else {
    result.outcome = ProcessResult::Outcome::Finished;
    result.exitCode = process->exitCode();
  }
  co_return result;
}

QCoro::Task<std::unique_ptr<ProcessSession>> QtProcessRunner::startSession(QString program,
                                                                           QStringList arguments) {
  auto session = std::make_unique<QtProcessSession>(m_clock);
  const bool started = co_await session->start(std::move(program), std::move(arguments));
  std::unique_ptr<ProcessSession> running;
  if (started) running = std::move(session);
  co_return running;
}

}  // namespace tarvolo
