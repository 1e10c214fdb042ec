#include "powershell/powershell_worker.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>

#include "platform/step_note.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcWorker, "tarvolo.powershell")
// What the program waited for, as the process runner notes its children:
// the worker's start (a child of its own) and each batch.
Q_LOGGING_CATEGORY(lcChildren, "tarvolo.children", QtWarningMsg)

// Notes a wait that began at `began` (milliseconds since the epoch).
void noteWait(const char* what, qint64 began, const QElapsedTimer& waited) {
  qCDebug(lcChildren).noquote() << "child" << what << "began" << began << "waited_us"
                                << waited.nsecsElapsed() / 1000;
}

// A new worker must say it reads within this: the start of PowerShell is
// 0.2 to 2.2 s; one that keeps its output back until it ends would hold
// every batch for its whole limit.
constexpr Milliseconds kFirstAnswerLimit{10000};
constexpr Milliseconds kIdleLimit{120000};

const QString kBatchBegin = QStringLiteral("& {");
const QString kScriptBegin = QStringLiteral("try { & {");
const QString kBatchEnd = QStringLiteral("}");

QString quoted(const QString& text) {
  // Marker texts are letters, digits and spaces: nothing to double.
  return QLatin1Char('\'') + text + QLatin1Char('\'');
}

ProcessResult answered(int exitCode, QByteArray output, QByteArray error) {
  ProcessResult result;
  result.outcome = ProcessResult::Outcome::Finished;
  result.exitCode = exitCode;
  result.standardOutput = std::move(output);
  result.standardError = std::move(error);
  return result;
}

}  // namespace

QStringList PowerShellWorker::arguments() {
  return {QStringLiteral("-NoProfile"),       QStringLiteral("-NonInteractive"),
          QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
          QStringLiteral("-Command"),         QStringLiteral("-")};
}

bool PowerShellWorker::suitable(const QStringList& scripts) {
  for (const QString& script : scripts) {
    for (const QChar c : script) {
      if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c != QLatin1Char('\n'))) return false;
    }
  }
  return true;
}

QByteArray PowerShellWorker::batchText(const QStringList& scripts, const QString& marker) {
  QStringList lines{kBatchBegin};
  for (qsizetype index = 0; index < scripts.size(); ++index) {
    const QString mark = marker + QLatin1Char(' ') + QString::number(index);
    lines << kScriptBegin;
    for (const QString& line : scripts[index].split(QLatin1Char('\n'))) {
      if (!line.trimmed().isEmpty()) lines << line;
    }
    lines << QStringLiteral(
                 "} ; Write-Output %1 } catch { Write-Output (%2 + ($_.Exception.Message "
                 "-replace '\\s+', ' ')) }")
                 .arg(quoted(mark + QStringLiteral(" OK")),
                      quoted(mark + QStringLiteral(" FAIL ")));
  }
  lines << QStringLiteral("Write-Output ") + quoted(marker + QStringLiteral(" END")) << kBatchEnd;
  // The empty line ends the statement: PowerShell runs it now. A statement
  // of one line follows it: its marker comes after the batch's end, or
  // alone when PowerShell could not run the batch.
  lines << QString() << QStringLiteral("Write-Output ") + quoted(marker + QStringLiteral(" AFTER"));
  return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();
}

QCoro::Task<bool> PowerShellWorker::ensureStarted() {
  if (m_session && m_session->running()) co_return true;
  m_session.reset();
  const StepNote note("worker-start");
  const qint64 began = QDateTime::currentMSecsSinceEpoch();
  QElapsedTimer waited;
  waited.start();
  auto noteStart = qScopeGuard([&] { noteWait("powershell.exe", began, waited); });
  m_session = co_await m_processes.startSession(QStringLiteral("powershell.exe"), arguments());
  if (!m_session) {
    m_failed = true;
    co_return false;
  }
  m_marker = QStringLiteral("TARVOLO%1")
                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
  const QString ready = m_marker + QStringLiteral(" READY");
  m_session->write(
      (QStringLiteral("Write-Output ") + quoted(ready) + QStringLiteral("\r\n")).toLatin1());
  const std::optional<QByteArray> answer = co_await m_session->readLine(kFirstAnswerLimit);
  if (!answer || *answer != ready.toLatin1()) {
    qCWarning(lcWorker) << "a new PowerShell worker did not answer";
    giveUp();
    co_return false;
  }
  co_return true;
}

void PowerShellWorker::giveUp() {
  m_session.reset();
  m_failed = true;
}

void PowerShellWorker::keep(bool kept) {
  if (kept == m_kept) return;
  m_kept = kept;
  m_idle.reset();
  if (!kept && m_session)
    m_idle = m_clock.startSingleShot(kIdleLimit, [this] { m_session.reset(); });
}

void PowerShellWorker::end() {
  m_idle.reset();
  m_session.reset();
  m_failed = false;
}

QCoro::Task<QList<ProcessResult>> PowerShellWorker::run(QStringList scripts, Milliseconds limit) {
  QList<ProcessResult> results;
  if (scripts.isEmpty() || m_failed || !suitable(scripts)) co_return results;
  m_idle.reset();
  if (!co_await ensureStarted()) co_return results;
  // However the batch ends, a worker left idle goes after a while.
  auto idleAfter = qScopeGuard([this] {
    if (m_session && !m_kept)
      m_idle = m_clock.startSingleShot(kIdleLimit, [this] { m_session.reset(); });
  });

  const qint64 began = QDateTime::currentMSecsSinceEpoch();
  QElapsedTimer waited;
  waited.start();
  auto noteBatch = qScopeGuard([&] { noteWait("powershell-batch", began, waited); });
  const QString marker = m_marker + QLatin1Char(' ') + QString::number(++m_batches);
  m_session->write(batchText(scripts, marker));
  QByteArray output;
  while (true) {
    const std::optional<QByteArray> line = co_await m_session->readLine(limit);
    if (!line) {
      qCWarning(lcWorker) << "the PowerShell worker ended or did not answer in time";
      giveUp();
      co_return results;
    }
    if (!line->startsWith(m_marker.toLatin1())) {
      output += *line + '\n';
      continue;
    }
    const QString text = QString::fromLatin1(*line);
    const QString expected = marker + QLatin1Char(' ') + QString::number(results.size());
    if (text == marker + QStringLiteral(" AFTER")) {
      // Only after its end, unless PowerShell could not run the batch: the
      // scripts without an answer run alone, which tells why.
      if (results.size() < scripts.size()) {
        qCWarning(lcWorker) << "PowerShell did not run a batch";
      }
      co_return results;
    }
    if (results.size() == scripts.size() && text == marker + QStringLiteral(" END")) continue;
    if (text == expected + QStringLiteral(" OK")) {
      results << answered(0, std::exchange(output, {}), {});
    } else if (text.startsWith(expected + QStringLiteral(" FAIL "))) {
      const QString message = text.mid(expected.size() + 6);
      results << answered(1, std::exchange(output, {}), message.toLatin1());
    } else {
      qCWarning(lcWorker) << "the PowerShell worker answered out of turn";
      giveUp();
      co_return results;
    }
  }
}

}  // namespace tarvolo
