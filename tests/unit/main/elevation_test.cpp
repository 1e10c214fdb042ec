#include "main/elevation.h"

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
  ProcessResult fltmc;
  std::optional<ProcessResult> relaunch;    // nothing: no relaunch expected
  std::optional<ElevationOutcome> outcome;  // nothing: fails
};

TEST(Elevation, DecidesByFltmcAndTheRelaunch) {
  const ElevationCase cases[] = {
      {"elevated", F::exited(0), std::nullopt, ElevationOutcome::Elevated},
      {"not elevated, relaunch accepted", F::exited(1), F::exited(0), ElevationOutcome::Relaunched},
      {"fltmc missing, relaunch accepted", F::notStarted(), F::exited(0),
       ElevationOutcome::Relaunched},
      {"relaunch refused", F::exited(5), F::exited(1, {}, "canceled by the user"), std::nullopt},
      {"PowerShell missing", F::exited(5), F::notStarted(), std::nullopt},
  };
  for (const ElevationCase& c : cases) {
    VirtualClock clock;
    FakeProcessRunner processes(clock,
                                [&](const ProcessRequest& request) -> std::optional<ProcessResult> {
                                  if (request.program == QLatin1String("fltmc.exe")) return c.fltmc;
                                  return c.relaunch.value_or(F::exited(99));
                                });
    auto probe =
        startTask(ensureWindowsElevatedAtStartup(processes, QStringLiteral("C:\\T\\Tarvolo.exe")));
    ASSERT_TRUE(probe->done) << c.name;
    if (c.outcome) {
      EXPECT_EQ(probe->get(), *c.outcome) << c.name;
    } else {
      EXPECT_EQ(failureOf([&] { probe->get(); }),
                QStringLiteral("Tarvolo must run as Administrator."))
          << c.name;
    }
    EXPECT_EQ(processes.requests.size(), c.relaunch ? 2u : 1u) << c.name;
    EXPECT_TRUE(processes.requests[0].arguments.isEmpty());
  }
}

TEST(Elevation, RelaunchNamesTheProgramWithItsQuotesDoubledAndPassesNoArguments) {
  VirtualClock clock;
  FakeProcessRunner processes(clock, [](const ProcessRequest& request) {
    return F::exited(request.program == QLatin1String("fltmc.exe") ? 1 : 0);
  });
  const QString path = QString::fromUtf16(u"C:\\Users\\O'Brien\\Games\u2019 Tools\\Tarvolo.exe");
  runTask(ensureWindowsElevatedAtStartup(processes, path));
  ASSERT_EQ(processes.requests.size(), 2u);
  EXPECT_EQ(processes.requests[1].program, QStringLiteral("powershell.exe"));
  EXPECT_EQ(processes.requests[1].arguments,
            QStringList({"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                         QString::fromUtf16(
                             u"Start-Process -FilePath 'C:\\Users\\O''Brien\\Games\u2019\u2019 "
                             u"Tools\\Tarvolo.exe' -Verb RunAs")}));
}

}  // namespace
}  // namespace tarvolo::testing
