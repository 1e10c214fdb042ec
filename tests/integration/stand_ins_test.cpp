// The client's start-up code against the Windows stand-ins, with real child
// processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "application/elevation.h"
#include "failure_text.h"
#include "platform/failure.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "powershell/powershell_runner.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray(TARVOLO_WINSIM_DIR) + ":" + m_oldPath);
  }
  void TearDown() override {
    qputenv("PATH", m_oldPath);
    qunsetenv("WINSIM_NOT_ELEVATED");
    qunsetenv("WINSIM_ELEVATION");
  }
  QtClock clock;
  // Built from clock, so it must stay declared after it: members are initialised in declaration
  // order.
  QtProcessRunner processes{clock};

 private:
  QByteArray m_oldPath;
};

TEST_F(StandIns, RelaunchStartsTheProgramWhosePathHasQuotes) {
  if (::geteuid() != 0) GTEST_SKIP() << "the stand-in starts programs elevated only as root";
  qputenv("WINSIM_NOT_ELEVATED", "1");
  QTemporaryDir dir;
  // PowerShell takes both the ASCII apostrophe and U+2019 as single quotes, so either could end a
  // quoted path early.
  const QString folder = dir.filePath(QString::fromUtf16(u"O'Brien\u2019s games"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = folder + QStringLiteral("/Tarvolo");
  const QString marker = dir.filePath(QStringLiteral("started"));
  {
    // The block closes the script before it is run: Linux refuses to execute a file still open for
    // writing.
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The marker lies outside the quoted folder, whose apostrophe would otherwise end this shell
    // string.
    script.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1'\n").arg(marker).toUtf8());
  }
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  EXPECT_EQ(runTask(ensureWindowsElevatedAtStartup(processes, program, false)),
            ElevationOutcome::Relaunched);
  // The relaunched program runs on its own, so its marker is polled for, up to 10 s.
  QDeadlineTimer guard(10000);
  while (!QFile::exists(marker) && !guard.hasExpired()) QThread::msleep(20);
  QFile started(marker);
  ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "the relaunched program never ran";
  EXPECT_EQ(started.readAll().trimmed(), QByteArray("0"));  // no arguments passed on
}

TEST_F(StandIns, RefusedElevationFailsWithTheAdministratorText) {
  qputenv("WINSIM_NOT_ELEVATED", "1");
  qputenv("WINSIM_ELEVATION", "refuse");
  EXPECT_EQ(
      failureOf([&] {
        runTask(ensureWindowsElevatedAtStartup(processes, QStringLiteral("/bin/true"), false));
      }),
      QStringLiteral("Tarvolo must run as Administrator."));
}

TEST_F(StandIns, AnUnknownScriptIsRefusedNamingTheLine) {
  PowerShellRunner powershell(processes, clock);
  const QString failure = failureOf([&] {
    runTask(powershell.runPowerShell(QStringLiteral("Remove-Item C:\\ -Recurse\nexit 0\n")));
  });
  // The script holds one backslash after C: but the failure text shows two.
  EXPECT_TRUE(failure.contains(QStringLiteral("Remove-Item C:\\\\ -Recurse")))
      << failure.toStdString();
}

}  // namespace
}  // namespace tarvolo::testing
