#include "platform/qt_process_runner.h"

#include <QProcess>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarvolo {
namespace {

// A QProcess may be released from inside one of its own signals (the
// coroutine resumes there), so it is deleted through the event loop.
struct DeleteLater {
  void operator()(QProcess* process) const {
    process->disconnect();
    process->deleteLater();
  }
};

// Resumes the awaiting coroutine at the next emission of a QProcess signal.
// Written here rather than awaited through QCoro, whose signal awaiter binds
// a reference to QProcess's private signal tag (undefined behaviour).
template <typename Signal>
class NextEmission {
 public:
  NextEmission(QProcess* process, Signal signal)
      : m_process(process), m_signal(signal), m_connection(std::make_shared<QMetaObject::Connection>()) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    auto connection = m_connection;
    *connection = QObject::connect(m_process, m_signal, m_process, [connection, waiting] {
      QObject::disconnect(*connection);
      waiting.resume();
    });
  }
  void await_resume() const noexcept {}

 private:
  QProcess* m_process;
  Signal m_signal;
  std::shared_ptr<QMetaObject::Connection> m_connection;
};

}  // namespace

QCoro::Task<ProcessResult> QtProcessRunner::run(ProcessRequest request) {
  std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
  process->setProgram(request.program);
  process->setArguments(request.arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_WIN
  // Console programs started from the window would each flash a console.
  process->setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif

  bool timedOut = false;
  std::unique_ptr<Timer> deadline;
  if (request.timeout) {
    QProcess* raw = process.get();
    deadline = m_clock.startTimer(*request.timeout, false, [raw, &timedOut] {
      timedOut = true;
      raw->kill();
    });
  }

  ProcessResult result;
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
    result.errorText = QStringLiteral("timed out");
  } else if (process->exitStatus() == QProcess::CrashExit) {
    result.outcome = ProcessResult::Outcome::Crashed;
    result.errorText = process->errorString();
  } else {
    result.outcome = ProcessResult::Outcome::Finished;
    result.exitCode = process->exitCode();
  }
  co_return result;
}

}  // namespace tarvolo
