#include "main/window_fitting.h"

#include <gtest/gtest.h>

#include "fake_process_runner.h"
#include "fake_window_facility.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

struct SizeCase {
  const char* name;
  std::optional<ProcessResult> answer;  // nothing: PowerShell hangs
  WindowSize expected;
};

TEST(WindowFitting, SizeFromTheWorkArea) {
  using F = FakeProcessRunner;
  const SizeCase cases[] = {
      {"full HD", F::exited(0, "1920|1040\r\n"), {440, 860}},
      {"laptop", F::exited(0, "1366|728\r\n"), {440, 704}},
      {"short", F::exited(0, "1280|500"), {440, 540}},
      {"narrow", F::exited(0, "400|900"), {376, 860}},
      {"very narrow", F::exited(0, "100|100"), {360, 540}},
      {"fractions and spaces", F::exited(0, "  1000.5 | 700.25 \n"), {440, 676.25}},
      {"zeros", F::exited(0, "0|0"), {440, 860}},
      {"negative", F::exited(0, "-5|-7"), {440, 860}},
      {"words", F::exited(0, "wide|tall"), {440, 860}},
      {"one word", F::exited(0, "1366|tall"), {440, 860}},
      {"three parts", F::exited(0, "1366|728|1"), {440, 860}},
      {"one part", F::exited(0, "1366"), {440, 860}},
      {"empty", F::exited(0, ""), {440, 860}},
      {"non-zero exit", F::exited(1, "1366|728"), {440, 860}},
      {"missing", F::notStarted(), {440, 720}},
      {"hangs", F::hang(), {440, 720}},
  };
  for (const SizeCase& c : cases) {
    VirtualClock clock;
    FakeProcessRunner processes(clock, [&](const ProcessRequest&) { return c.answer; });
    FakeWindowFacility window;
    auto probe = startTask(fitWindowsWindowToWorkArea(processes, window));
    clock.advance(2999ms);
    if (!c.answer) {
      EXPECT_FALSE(probe->done) << c.name;  // waits the whole 3 s
    }
    clock.advance(1ms);
    ASSERT_TRUE(probe->done) << c.name;
    EXPECT_EQ(probe->get(), c.expected) << c.name;
    const QString size = QStringLiteral("%1x%2").arg(c.expected.width).arg(c.expected.height);
    EXPECT_EQ(window.operations,
              QStringList({QStringLiteral("size ") + size, QStringLiteral("min ") + size,
                           QStringLiteral("max ") + size, QStringLiteral("center")}))
        << c.name;
  }
}

TEST(WindowFitting, AsksPowerShellForThePrimaryWorkArea) {
  VirtualClock clock;
  FakeProcessRunner processes(
      clock, [](const ProcessRequest&) { return FakeProcessRunner::exited(0, "1920|1040"); });
  FakeWindowFacility window;
  runTask(fitWindowsWindowToWorkArea(processes, window));
  ASSERT_EQ(processes.requests.size(), 1u);
  const ProcessRequest& request = processes.requests[0];
  EXPECT_EQ(request.program, QStringLiteral("powershell.exe"));
  EXPECT_EQ(request.arguments,
            QStringList({"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                         "Add-Type -AssemblyName System.Windows.Forms; "
                         "$w=[System.Windows.Forms.Screen]::PrimaryScreen.WorkingArea; "
                         "Write-Output ($w.Width.ToString() + '|' + $w.Height.ToString())"}));
  EXPECT_EQ(request.timeout, 3000ms);
}

TEST(WindowFitting, AFailingWindowOperationIsSkippedAndTheOthersRun) {
  VirtualClock clock;
  FakeProcessRunner processes(
      clock, [](const ProcessRequest&) { return FakeProcessRunner::exited(0, "1366|728"); });
  FakeWindowFacility window;
  window.failing = {QStringLiteral("size"), QStringLiteral("max")};
  EXPECT_EQ(runTask(fitWindowsWindowToWorkArea(processes, window)), (WindowSize{440, 704}));
  EXPECT_EQ(window.operations,
            QStringList({"size 440x704", "min 440x704", "max 440x704", "center"}));
}

}  // namespace
}  // namespace tarvolo::testing
