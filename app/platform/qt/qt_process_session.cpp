/*
 * Keeps one QProcess child for a conversation, its waits written as coroutines on the event loop.
 * start() must be awaited first; then write() feeds the child and readLine() takes whole lines
 * from the process's buffer, sleeping until output, a state change or the deadline wakes it.
 * Releasing the process pointer ends a child that still runs.
 */
#include "platform/qt/qt_process_session.h"

#include "platform/child_environment.h"
#include "platform/coro/deadline_wait.h"
#include "platform/coro/next_emission.h"

#ifdef Q_OS_WIN
#include "platform/windows/child_process.h"
#endif

namespace tarvolo {

void QtProcessSession::DeleteLater::operator()(QProcess* process) const {
  // The session may go from inside one of the process's own signals.
  process->disconnect();
  // The signals are cut by now, so the state change from the kill resumes no waiting coroutine.
  // The wait blocks this thread for at most a second.
  if (process->state() != QProcess::NotRunning) {
    process->kill();
    process->waitForFinished(1000);
  }
  process->deleteLater();
}

QtProcessSession::QtProcessSession(Clock& clock) : m_clock(clock), m_process(new QProcess) {}

QtProcessSession::~QtProcessSession() = default;

QCoro::Task<bool> QtProcessSession::start(QString program, QStringList arguments) {
  m_process->setArguments(arguments);
  m_process->setStandardErrorFile(QProcess::nullDevice());
  m_process->setProcessEnvironment(childProcessEnvironment());
#ifdef Q_OS_WIN
  m_process->setProgram(QString::fromStdWString(win32::systemProgramPath(program.toStdWString())));
#else
  m_process->setProgram(program);
#endif
#ifdef Q_OS_WIN
  m_process->setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* args) { args->flags |= win32::kChildCreationFlags; });
#endif
  m_process->start(QIODevice::ReadWrite);
  // A failed start falls back to NotRunning, which ends the loop just as Running does.
  while (m_process->state() == QProcess::Starting) {
    NextEmission started(m_process.get(), &QProcess::stateChanged);
    co_await started;
  }
  co_return m_process->state() == QProcess::Running;
}

bool QtProcessSession::running() const { return m_process->state() == QProcess::Running; }

void QtProcessSession::write(const QByteArray& bytes) {
  if (running()) m_process->write(bytes);
}

QCoro::Task<std::optional<QByteArray>> QtProcessSession::readLine(Milliseconds limit) {
  DeadlineWait wait(m_clock, limit);
  wait.watch(m_process.get(), &QProcess::readyReadStandardOutput);
  wait.watch(m_process.get(), &QProcess::stateChanged);
  while (true) {
    // Looked at before the state, so lines an ended child left in the buffer are still handed out;
    // a last piece without LF is not.
    if (m_process->canReadLine()) {
      // "ok\r\n" gives "ok"; a blank line gives an empty array, not nullopt.
      QByteArray line = m_process->readLine();
      while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
      co_return line;
    }
    if (m_process->state() == QProcess::NotRunning) co_return std::nullopt;
    DeadlineWait::Next next = wait.next();
    if (!co_await next) co_return std::nullopt;
  }
}

}  // namespace tarvolo
