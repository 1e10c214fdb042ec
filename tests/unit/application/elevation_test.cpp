#include "application/elevation.h"

#include <gtest/gtest.h>

#include "failure_text.h"
#include "fake_process_runner.h"
#include "platform/failure.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;

struct ElevationCase {
  const char* name;
  bool elevated;
  std::optional<ProcessResult> relaunch;    // nothing: no relaunch expected
  std::optional<ElevationOutcome> outcome;  // nothing: fails
};

TEST(Elevation, DecidesByTheProcessItselfAndTheRelaunch) {
  const ElevationCase cases[] = {
      {"elevated: nothing runs", true, std::nullopt, ElevationOutcome::Elevated},
      {"not elevated, relaunch accepted", false, F::exited(0), ElevationOutcome::Relaunched},
      {"relaunch refused", false, F::exited(1, {}, "canceled by the user"), std::nullopt},
      {"PowerShell missing", false, F::notStarted(), std::nullopt},
  };
  for (const ElevationCase& c : cases) {
    VirtualClock clock;
    FakeProcessRunner processes(
        clock, [&](const ProcessRequest&) { return c.relaunch.value_or(F::exited(99)); });
    auto probe = startTask(ensureWindowsElevatedAtStartup(
        processes, QStringLiteral("C:\\T\\Tarvolo.exe"), c.elevated));
    ASSERT_TRUE(probe->done) << c.name;
    if (c.outcome) {
      EXPECT_EQ(probe->get(), *c.outcome) << c.name;
    } else {
      EXPECT_EQ(failureOf([&] { probe->get(); }),
                QStringLiteral("Tarvolo must run as Administrator."))
          << c.name;
    }
    EXPECT_EQ(processes.requests.size(), c.relaunch ? 1u : 0u) << c.name;
  }
}

TEST(Elevation, RelaunchNamesTheProgramWithItsQuotesDoubledAndPassesNoArguments) {
  VirtualClock clock;
  FakeProcessRunner processes(clock, [](const ProcessRequest&) { return F::exited(0); });
  const QString path = QString::fromUtf16(u"C:\\Users\\O'Brien\\Games\u2019 Tools\\Tarvolo.exe");
  runTask(ensureWindowsElevatedAtStartup(processes, path, false));
  ASSERT_EQ(processes.requests.size(), 1u);
  EXPECT_EQ(processes.requests[0].program, QStringLiteral("powershell.exe"));
  EXPECT_EQ(processes.requests[0].arguments,
            QStringList({"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                         QString::fromUtf16(
                             u"Start-Process -FilePath 'C:\\Users\\O''Brien\\Games\u2019\u2019 "
                             u"Tools\\Tarvolo.exe' -Verb RunAs")}));
}

}  // namespace
}  // namespace tarvolo::testing
