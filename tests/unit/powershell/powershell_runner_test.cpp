/*
 * Runs PowerShellRunner against a fake process runner and a virtual clock, so no PowerShell starts
 * and no test waits in real time. The fake's handler turns each request into a result; the tests
 * then look at the recorded request or at the text of the failure that comes out.
 */
#include "powershell/powershell_runner.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "fake_process_runner.h"
#include "platform/failure.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;

TEST(PowerShellRunner, RunsTheScriptAsOneArgumentWithTheFixedOptions) {
  VirtualClock clock;
  FakeProcessRunner processes(clock, [](const ProcessRequest&) { return F::exited(0, "ignored"); });
  PowerShellRunner runner(processes, clock);
  // Spaces, quotes, a dollar sign and line ends must all arrive unchanged in the last argument.
  const QString script = QStringLiteral("$a = 'x y'\nWrite-Output $a\n");
  runTask(runner.runPowerShell(script));
  ASSERT_EQ(processes.requests.size(), 1u);
  EXPECT_EQ(processes.requests[0].program, QStringLiteral("powershell.exe"));
  EXPECT_EQ(processes.requests[0].arguments,
            QStringList({"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                         script}));
}

TEST(PowerShellRunner, FailureTextIsTrimmedStandardErrorElseStandardOutput) {
  struct Case {
    const char* name;
    ProcessResult result;
    const char* text;
  };
  // Error output of white space alone counts as none: " \r\n" trims to nothing, so the standard
  // output is used.
  const Case cases[] = {
      {"error output", F::exited(1, "some output\n", "  New-NetRoute : Access is denied.\r\n"),
       "New-NetRoute : Access is denied."},
      {"only output", F::exited(1, "\r\nNRPT_VERIFY_FAILED|.ir\r\n", " \r\n"),
       "NRPT_VERIFY_FAILED|.ir"},
      {"nothing at all", F::exited(3), ""},
      {"not started", F::notStarted(QStringLiteral("Process failed to start: No such file")),
       "Process failed to start: No such file"},
  };
  for (const Case& c : cases) {
    VirtualClock clock;
    FakeProcessRunner processes(clock, [&](const ProcessRequest&) { return c.result; });
    PowerShellRunner runner(processes, clock);
    EXPECT_EQ(failureOf([&] { runTask(runner.runPowerShell(QStringLiteral("exit 1"))); }),
              QString::fromUtf8(c.text))
        << c.name;
  }
}

TEST(PowerShellRunner, AScriptThatHangsFailsItsStepAfterAMinute) {
  VirtualClock clock;
  FakeProcessRunner processes(clock, [](const ProcessRequest&) { return F::hang(); });
  PowerShellRunner runner(processes, clock);
  // The task is only started here, because its end depends on the clock that the next lines move.
  auto probe = startTask(runner.runPowerShell(QStringLiteral("Get-NetRoute")));
  // The steps of 59999 ms and 1 ms fix the limit at 60 s: a shorter one would end the task too
  // early, a longer one would leave it open.
  clock.advance(std::chrono::milliseconds(59999));
  EXPECT_FALSE(probe->done);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(probe->done);
  EXPECT_EQ(failureOf([&] { probe->get(); }),
            QStringLiteral("powershell.exe did not end within 60 s"));
}

}  // namespace
}  // namespace tarvolo::testing
