/*
 * Runs real child processes through the runner and checks the result it reports for each way a run
 * can end. Most requests go to /bin/sh, so the tests need a Unix-like system. The clock is passed
 * in: tests that just wait for the child use the real one, while the time-out tests use a virtual
 * clock that moves only when told to. The processes themselves still take real time.
 */
#include "platform/qt/qt_process_runner.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/qt/qt_clock.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

// Without a timeout argument the request carries no limit, and without input it carries no
// standard input.
ProcessRequest shell(const QString& script, std::optional<QByteArray> input = {},
                     std::optional<Milliseconds> timeout = {}) {
  return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, std::move(input), timeout};
}

TEST(QtProcessRunner, GivesExitCodeAndBothOutputs) {
  QtClock clock;
  QtProcessRunner runner(clock);
  const ProcessResult result =
      runTask(runner.run(shell(QStringLiteral("printf 'out\\n'; printf 'err' >&2; exit 7"))));
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::Finished);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.standardOutput, QByteArray("out\n"));
  EXPECT_EQ(result.standardError, QByteArray("err"));
  EXPECT_FALSE(result.succeeded());
}

TEST(QtProcessRunner, PassesStandardInputAndArgumentsUnchanged) {
  QtClock clock;
  QtProcessRunner runner(clock);
  const QByteArray secret("private key\n");
  // The argument holds shell syntax that must reach the program as it is.
  ProcessRequest request{QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("cat; printf '%s' \"$1\""),
                          QStringLiteral("sh"), QStringLiteral("a b;$(x)'\"")},
                         secret,
                         {}};
  const ProcessResult result = runTask(runner.run(std::move(request)));
  ASSERT_TRUE(result.succeeded());
  // The shell takes the word after the script as $0 and the next one as $1. cat copies the input
  // first and ends only when its input is closed, so the argument follows the secret.
  EXPECT_EQ(result.standardOutput, secret + QByteArray("a b;$(x)'\""));
}

TEST(QtProcessRunner, MissingProgramFailsAtOnceNotAfterTheTimeout) {
  VirtualClock clock;  // never advanced: a wait for the time-out would never end
  QtProcessRunner runner(clock);
  ProcessRequest request{QStringLiteral("no-such-program.exe"), {}, {}, 3000ms};
  const ProcessResult result = runTask(runner.run(std::move(request)));
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::FailedToStart);
  EXPECT_FALSE(result.errorText.isEmpty());
}

TEST(QtProcessRunner, TimeoutKillsTheChild) {
  VirtualClock clock;
  QtProcessRunner runner(clock);
  QElapsedTimer elapsed;
  elapsed.start();
  // Starts the task without waiting for it, because the test itself has to move the clock while
  // the child runs.
  auto probe = startTask(runner.run(shell(QStringLiteral("sleep 30"), {}, 3000ms)));
  // Let the child start, then let the time-out pass on the virtual clock.
  QDeadlineTimer started(5000);
  while (clock.pendingTimers() == 0 && !started.hasExpired()) QCoreApplication::processEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  clock.advance(3000ms);
  waitFor(probe);
  EXPECT_EQ(probe->get().outcome, ProcessResult::Outcome::TimedOut);
  // The child would sleep for 30 seconds, so ending within 10 shows that the runner did not wait
  // for it.
  EXPECT_LT(elapsed.elapsed(), 10000);
}

}  // namespace
}  // namespace tarvolo::testing
