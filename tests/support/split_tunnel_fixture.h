/*
 * Lets a test run split tunnel code against scripted processes and real files in a temporary
 * folder. A test first sets its script with answer(), then runs the operation. PowerShellRunner
 * sends its requests to the fake process runner, which keeps them and asks the script for each
 * result. Afterwards scriptsRun() and logLines() tell what was run and logged.
 */
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "fake_environment.h"
#include "fake_process_runner.h"
#include "observations.h"
#include "powershell/powershell_runner.h"
#include "run_files/diagnostic_log.h"
#include "run_files/state_files.h"
#include "virtual_clock.h"

namespace tarvolo::testing {

// A state directory in a temporary folder, a scripted process runner and
// the diagnostic log, for the split tunnel's operations.
class SplitTunnelFixture : public ::testing::Test {
 protected:
  SplitTunnelFixture() { environment.variables[QStringLiteral("LOCALAPPDATA")] = m_dir.path(); }

  // Answers every process request with `script`.
  void answer(FakeProcessRunner::Script script) { m_script = std::move(script); }

  QStringList scriptsRun() const {
    QStringList scripts;
    for (const auto& request : processes.requests) {
      // The last argument is taken as the script's text.
      if (request.program == QLatin1String("powershell.exe")) scripts << request.arguments.last();
    }
    return scripts;
  }
  QStringList logLines() const { return diagnosticLogLines(directory.madeFolder()); }
  void writeState(const QString& name, const QByteArray& content) const {
    QFile file(files.path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }

  FakeEnvironment environment;
  VirtualClock clock;
  // The lambda reads m_script at each request, so answer() also works after construction.
  FakeProcessRunner processes{clock,
                              [this](const ProcessRequest& request) { return m_script(request); }};
  PowerShellRunner powershell{processes, clock};
  LegacyUserFolder directory{localAppDataOf(environment)};
  StateFiles files{directory};
  DiagnosticLog log{files, clock};

 private:
  QTemporaryDir m_dir;
  // Until answer() is called, a process exits with 0.
  FakeProcessRunner::Script m_script = [](const ProcessRequest&) {
    return FakeProcessRunner::exited(0);
  };
};

}  // namespace tarvolo::testing
