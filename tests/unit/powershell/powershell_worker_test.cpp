/*
 * Drives PowerShellWorker, directly and through PowerShellRunner, against a scripted session in
 * place of a warm powershell.exe. The worker first writes a greeting and waits for its READY line,
 * then writes each batch with a marker; the session finds the marker and queues lines that the
 * worker reads and sorts into results. SessionRunner counts the sessions asked for and records the
 * scripts run alone, which is how the tests tell reuse, restart and fallback apart. Read limits
 * and idle times run on the virtual clock.
 */
#include "powershell/powershell_worker.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "fake_process_runner.h"
#include "powershell/powershell_runner.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
using F = FakeProcessRunner;

using Answer = std::function<QList<QByteArray>(const QString&)>;

// A warm PowerShell that answers each batch with the lines `answer` (as it
// is at the time) gives for the batch's marker; with none left it stays
// silent, or ends when `alive` was cleared.
class ScriptedSession final : public ProcessSession {
 public:
  ScriptedSession(VirtualClock& clock, const Answer& answer, QList<QByteArray>& written)
      : written(written), m_clock(clock), m_answer(answer) {}
  bool running() const override { return alive; }
  void write(const QByteArray& bytes) override {
    static const QRegularExpression ready(QStringLiteral("^Write-Output '(\\S+ READY)'\r\n$"));
    const QRegularExpressionMatch greeting = ready.match(QString::fromLatin1(bytes));
    if (greeting.hasMatch()) {
      if (answersReady) m_lines << greeting.captured(1).toLatin1();
      // A greeting is no batch: it stays out of the written list, so an empty list means that no
      // script was sent.
      return;
    }
    written << bytes;
    // The marker is taken from the batch's own END line: "Write-Output 'M 7 END'" gives "M 7".
    // Without that line the capture would be empty and the answer would carry no marker.
    static const QRegularExpression end(QStringLiteral("Write-Output '(\\S+ \\d+) END'"));
    m_lines << m_answer(end.match(QString::fromLatin1(bytes)).captured(1));
  }
  // Queued lines come first, even after the session has ended, as a pipe still holds what was
  // printed before its process died. A live session with nothing queued sleeps for the whole
  // limit. Both an end and a timeout give nullopt, so only running() tells them apart.
  QCoro::Task<std::optional<QByteArray>> readLine(Milliseconds limit) override {
    if (!m_lines.isEmpty()) co_return m_lines.takeFirst();
    if (!alive) co_return std::nullopt;
    co_await m_clock.sleep(limit);
    co_return std::nullopt;
  }

  bool alive = true;
  bool answersReady = true;    // a new worker's first answer
  QList<QByteArray>& written;  // the batches written, kept by the runner

 private:
  VirtualClock& m_clock;
  // A reference to the runner's member, so assigning a new answer there also changes what a
  // session already started says. The runner must therefore outlive its sessions.
  const Answer& m_answer;
  QList<QByteArray> m_lines;
};

// Offers sessions (counted) and runs one-shot programs as the fake does.
class SessionRunner final : public ProcessRunner {
 public:
  explicit SessionRunner(VirtualClock& clock) : m_clock(clock) {}
  QCoro::Task<ProcessResult> run(ProcessRequest request) override {
    // The script is the last of the fixed arguments, so this records the script alone.
    alone << request.arguments.last();
    co_return F::exited(0, "alone");
  }
  QCoro::Task<std::unique_ptr<ProcessSession>> startSession(QString program,
                                                            QStringList arguments) override {
    // Counted before the offer is looked at, so a refused request counts too.
    ++sessions;
    EXPECT_EQ(program, QStringLiteral("powershell.exe"));
    EXPECT_EQ(arguments, PowerShellWorker::arguments());
    std::unique_ptr<ProcessSession> session;
    if (offer) {
      auto scripted = std::make_unique<ScriptedSession>(m_clock, answer, written);
      scripted->answersReady = ready;
      // Taken before the move below, which leaves scripted null and hands the session to the
      // worker.
      last = scripted.get();
      session = std::move(scripted);
    }
    co_return session;
  }

  bool offer = true;
  bool ready = true;  // its sessions say they read
  Answer answer;
  ScriptedSession* last = nullptr;  // while the worker keeps it
  QList<QByteArray> written;        // every session's batches
  int sessions = 0;
  QStringList alone;

 private:
  VirtualClock& m_clock;
};

QByteArray line(const QString& marker, const char* rest) {
  return (marker + QLatin1Char(' ') + QLatin1String(rest)).toLatin1();
}

TEST(PowerShellWorker, ABatchIsOneStatementWithAMarkerPerScriptAndALineAfterIt) {
  // The script's blank lines are dropped, because PowerShell reading commands from its input can
  // take one as the end of an open block; the one blank line kept follows the closing brace. White
  // space in an error message is folded so that the outcome stays on one line. AFTER is written
  // outside the block, so it can appear even when the block did not run.
  const QByteArray text = PowerShellWorker::batchText(
      {QStringLiteral("$a=1\n\n  \nif ($a) {\n  Write-Output $a\n}\n"), QStringLiteral("x")},
      QStringLiteral("M 7"));
  EXPECT_EQ(text,
            "& {\r\n"
            "try { & {\r\n$a=1\r\nif ($a) {\r\n  Write-Output $a\r\n}\r\n"
            "} ; Write-Output 'M 7 0 OK' } catch { Write-Output ('M 7 0 FAIL ' + "
            "($_.Exception.Message -replace '\\s+', ' ')) }\r\n"
            "try { & {\r\nx\r\n"
            "} ; Write-Output 'M 7 1 OK' } catch { Write-Output ('M 7 1 FAIL ' + "
            "($_.Exception.Message -replace '\\s+', ' ')) }\r\n"
            "Write-Output 'M 7 END'\r\n}\r\n\r\nWrite-Output 'M 7 AFTER'\r\n");
  EXPECT_TRUE(PowerShellWorker::suitable({QStringLiteral("$p='10.0.0.0/8'\n")}));
  // One character outside ASCII, or a tab, makes a batch unsuitable, while the newline above is
  // accepted.
  EXPECT_FALSE(
      PowerShellWorker::suitable({QStringLiteral("$ns='.\u0627\u06CC\u0631\u0627\u0646'")}));
  EXPECT_FALSE(PowerShellWorker::suitable({QStringLiteral("a\tb")}));
}

TEST(PowerShellWorker, EachScriptGetsItsOutputAndOutcomeAndOneStartServesManyBatches) {
  VirtualClock clock;
  SessionRunner processes(clock);
  // A line without the marker belongs to the script whose outcome comes next, so the route line is
  // the output of script 0. A FAIL outcome becomes exit code 1, with its text as the error output.
  processes.answer = [](const QString& marker) -> QList<QByteArray> {
    return {"IPv4|198.18.0.1|7",  line(marker, "0 OK"), line(marker, "1 FAIL Access is denied."),
            line(marker, "2 OK"), line(marker, "END"),  line(marker, "AFTER")};
  };
  PowerShellWorker worker(processes, clock);
  for (int batch = 0; batch < 2; ++batch) {
    const QList<ProcessResult> results = runTask(worker.run({"a", "b", "c"}, 60s));
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].succeeded());
    EXPECT_EQ(results[0].standardOutput, "IPv4|198.18.0.1|7\n");
    EXPECT_EQ(results[1].exitCode, 1);
    EXPECT_EQ(results[1].standardError, "Access is denied.");
    EXPECT_TRUE(results[2].succeeded());
    EXPECT_TRUE(results[2].standardOutput.isEmpty());
  }
  EXPECT_EQ(processes.sessions, 1);
  // Each batch has markers of its own.
  ASSERT_EQ(processes.written.size(), 2);
  // Both batches hold the same scripts, so only the marker can make these bytes differ. With a
  // marker of its own, a batch cannot take a late line of the one before for an answer.
  EXPECT_NE(processes.written[0].left(200), processes.written[1].left(200));

  // After end() the next run starts a new session, unlike after a failure, when the worker asks
  // for no other.
  worker.end();
  runTask(worker.run({"a", "b", "c"}, 60s));
  EXPECT_EQ(processes.sessions, 2);
  // Idle, it ends by itself after two minutes; busy again, it is new.
  clock.advance(119s);
  // After 119 s the session still serves and the count stays at 2; the full 120 s below end it,
  // and the next batch needs a third.
  runTask(worker.run({"a", "b", "c"}, 60s));
  EXPECT_EQ(processes.sessions, 2);
  clock.advance(120s);
  runTask(worker.run({"a", "b", "c"}, 60s));
  EXPECT_EQ(processes.sessions, 3);
}

TEST(PowerShellWorker, AWarmUpStartsAWorkerThatStaysUntilLetGoAndNeverRunsAlone) {
  VirtualClock clock;
  SessionRunner processes(clock);
  processes.answer = [](const QString& marker) -> QList<QByteArray> {
    return {line(marker, "0 OK"), line(marker, "END"), line(marker, "AFTER")};
  };
  PowerShellRunner runner(processes, clock);
  runTask(runner.warmUp(QStringLiteral("Import-Module X")));
  EXPECT_EQ(processes.sessions, 1);
  // Kept: no idle end, however long it waits for the first tunnel script.
  clock.advance(30min);
  runTask(runner.runBatch({QStringLiteral("a")}));
  EXPECT_EQ(processes.sessions, 1);
  // Let go: it ends after the idle time from then, as any idle worker.
  clock.advance(10min);
  runner.letWorkerGo();
  clock.advance(119s);
  // Serving at 119 s after letWorkerGo shows that the 10 minutes before that call did not count as
  // idle time.
  runTask(runner.runBatch({QStringLiteral("a")}));
  EXPECT_EQ(processes.sessions, 1);
  clock.advance(120s);
  runTask(runner.runBatch({QStringLiteral("a")}));
  EXPECT_EQ(processes.sessions, 2);

  // A worker that died while kept is started again by the next batch; one
  // that cannot be had leaves the warm-up without a PowerShell of its own.
  runTask(runner.warmUp(QStringLiteral("Import-Module X")));
  // This makes running() false between two batches, which costs only a new start. A session that
  // dies during a batch is not replaced.
  processes.last->alive = false;
  runTask(runner.runBatch({QStringLiteral("a")}));
  EXPECT_EQ(processes.sessions, 3);
  // The kept session has to go first, or the warm-up would have no need to ask for one and would
  // not meet the refusal.
  runner.endWorker();
  processes.offer = false;
  runTask(runner.warmUp(QStringLiteral("Import-Module X")));
  // What a warm-up loads is lost with its process, so running it alone would gain nothing.
  EXPECT_TRUE(processes.alone.isEmpty());
}

TEST(PowerShellWorker, AWorkerThatFailsLeavesTheRestToTheCallerAndServesNoMore) {
  struct Case {
    const char* name;
    bool dies;
    QList<const char*> lines;  // after the marker
    bool waitsItsLimit;
    int answered;
    bool servesAgain;
  };
  // The results returned cover the scripts from the first up to the break: "1 OK" as the first
  // outcome answers none, since script 0 is still open. A lone AFTER shows that the batch was
  // passed over but the session is back in step, so it may serve again.
  const Case cases[] = {
      {"it dies", true, {"0 OK"}, false, 1, false},
      {"it hangs", false, {"0 OK"}, true, 1, false},
      {"it answers out of turn", false, {"1 OK"}, false, 0, false},
      {"an early end", false, {"0 OK", "END"}, false, 1, false},
      {"the batch did not run", false, {"AFTER"}, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    SessionRunner processes(clock);
    processes.answer = [&c, &processes](const QString& marker) {
      QList<QByteArray> lines;
      for (const char* rest : c.lines) lines << line(marker, rest);
      // The lines returned below are still queued, so the worker reads them first and meets the
      // end of the session after them.
      if (c.dies) processes.last->alive = false;
      return lines;
    };
    PowerShellWorker worker(processes, clock);
    auto probe = startTask(worker.run({"a", "b"}, 60s));
    clock.advance(59999ms);
    // Only the hang is still open at 59999 ms; the other cases end without waiting for the clock.
    EXPECT_EQ(probe->done, !c.waitsItsLimit);
    clock.advance(1ms);
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(probe->get().size(), c.answered);

    processes.answer = [](const QString& marker) -> QList<QByteArray> {
      return {line(marker, "0 OK"), line(marker, "END"), line(marker, "AFTER")};
    };
    // The session would now answer properly, so an empty result shows that the worker itself no
    // longer uses it.
    EXPECT_EQ(runTask(worker.run({"a"}, 60s)).size(), c.servesAgain ? 1 : 0);
    EXPECT_EQ(processes.sessions, 1);
  }
}

TEST(PowerShellWorker, ANewWorkerThatDoesNotAnswerIsGivenUpAfterTenSeconds) {
  VirtualClock clock;
  SessionRunner processes(clock);
  processes.ready = false;
  PowerShellWorker worker(processes, clock);
  auto probe = startTask(worker.run({"a"}, 60s));
  clock.advance(9999ms);
  // The greeting has a limit of its own, 10 s, well below the 60 s given to the batch.
  EXPECT_FALSE(probe->done);
  clock.advance(1ms);
  ASSERT_TRUE(probe->done);
  EXPECT_TRUE(probe->get().isEmpty());
  EXPECT_TRUE(processes.written.isEmpty());
  // The clock is not moved here: a worker given up returns at once and asks for no second session.
  EXPECT_TRUE(runTask(worker.run({"a"}, 60s)).isEmpty());
  EXPECT_EQ(processes.sessions, 1);
}

TEST(PowerShellWorker, WithoutAWorkerOrForTextsOutsideAsciiEveryScriptRunsAlone) {
  VirtualClock clock;
  SessionRunner processes(clock);
  processes.offer = false;
  PowerShellRunner runner(processes, clock);
  const QList<ProcessResult> results = runTask(runner.runBatch({"a", "b"}));
  ASSERT_EQ(results.size(), 2);
  EXPECT_EQ(results[1].standardOutput, "alone");
  EXPECT_EQ(processes.alone, QStringList({"a", "b"}));
  runTask(runner.runBatch({"c"}));
  EXPECT_EQ(processes.sessions, 1);  // not asked again in this run

  SessionRunner served(clock);
  served.answer = [](const QString& marker) -> QList<QByteArray> {
    return {line(marker, "0 OK"), line(marker, "END"), line(marker, "AFTER")};
  };
  PowerShellRunner warm(served, clock);
  runTask(warm.runBatch({QStringLiteral("Write-Output '\u0627'")}));
  // The text is judged before a session is asked for, so an unsuitable one does not even start a
  // worker.
  EXPECT_EQ(served.sessions, 0);
  EXPECT_EQ(served.alone.size(), 1);
  // A worker that answered part of a batch leaves the rest to runs alone.
  served.answer = [](const QString& marker) -> QList<QByteArray> {
    // For two scripts this answers only the first, and AFTER comes where "1 OK" was due. So "x"
    // keeps its empty output from the session and is not run twice, and only "y" runs alone.
    return {line(marker, "0 OK"), line(marker, "AFTER")};
  };
  const QList<ProcessResult> mixed = runTask(warm.runBatch({"x", "y"}));
  ASSERT_EQ(mixed.size(), 2);
  EXPECT_TRUE(mixed[0].standardOutput.isEmpty());
  EXPECT_EQ(mixed[1].standardOutput, "alone");
  EXPECT_EQ(served.alone.last(), QStringLiteral("y"));
}

}  // namespace
}  // namespace tarvolo::testing
