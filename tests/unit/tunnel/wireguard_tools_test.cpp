#include "tunnel/wireguard_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "failure_text.h"
#include "fake_environment.h"
#include "fake_process_runner.h"
#include "platform/failure.h"
#include "qt_printers.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;
using namespace std::chrono_literals;

void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
}

class WireGuardToolsTest : public ::testing::Test {
 protected:
  WireGuardToolsTest() {
    environment.variables[QStringLiteral("ProgramFiles")] = programs.filePath(QStringLiteral("pf"));
    environment.variables[QStringLiteral("ProgramW6432")] = programs.filePath(QStringLiteral("pf"));
    environment.variables[QStringLiteral("ProgramFiles(x86)")] =
        programs.filePath(QStringLiteral("pf86"));
  }
  // Answers: fltmc as given, where.exe by the PATH table, the installer by
  // `installerCode` (creating the tools when `installerCreates`), PowerShell
  // with the signature status.
  void script() {
    processes = std::make_unique<FakeProcessRunner>(
        clock, [this](const ProcessRequest& request) -> std::optional<ProcessResult> {
          if (request.program == QLatin1String("fltmc.exe")) return F::exited(admin ? 0 : 1);
          if (request.program == QLatin1String("where.exe")) {
            const QString found = onPath.value(request.arguments.value(0));
            return found.isEmpty() ? F::exited(1, "", "INFO: Could not find files")
                                   : F::exited(0, ("\r\n" + found + "\r\nsecond\r\n").toUtf8());
          }
          if (request.program == QLatin1String("powershell.exe"))
            return F::exited(0, signature.toUtf8() + "\r\n");
          // the installer
          if (installerCreates) {
            touch(programs.filePath(QStringLiteral("pf/WireGuard/wireguard.exe")));
            touch(programs.filePath(QStringLiteral("pf/WireGuard/wg.exe")));
          }
          return F::exited(installerCode);
        });
    powershell = std::make_unique<PowerShellRunner>(*processes, clock);
    tools = std::make_unique<WireGuardTools>(WireGuardTools::Dependencies{
        *processes, *powershell, clock, environment, programFolder.path(),
        [this]() -> QCoro::Task<QString> {
          ++downloads;
          QString path = programs.filePath(QStringLiteral("downloaded.exe"));
          touch(path);
          co_return path;
        }});
  }
  QStringList programsRun() const {
    QStringList run;
    for (const auto& request : processes->requests) run << QFileInfo(request.program).fileName();
    return run;
  }
  QString failureOf(QCoro::Task<QString> task) {
    return tarvolo::testing::failureOf([&] { runTask(std::move(task)); });
  }

  QTemporaryDir programs, programFolder;
  FakeEnvironment environment;
  VirtualClock clock;
  bool admin = true;
  QMap<QString, QString> onPath;
  QString signature = QStringLiteral("Valid");
  int installerCode = 0;
  bool installerCreates = true;
  int downloads = 0;
  std::unique_ptr<FakeProcessRunner> processes;
  std::unique_ptr<PowerShellRunner> powershell;
  std::unique_ptr<WireGuardTools> tools;
};

TEST_F(WireGuardToolsTest, ProgramFoldersOnceEachThenThePath) {
  touch(programs.filePath(QStringLiteral("pf86/WireGuard/wg.exe")));
  onPath[QStringLiteral("wireguard.exe")] = QStringLiteral("D:\\Tools\\wireguard.exe");
  script();
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))),
            QDir::toNativeSeparators(programs.filePath(QStringLiteral("pf86/WireGuard/wg.exe"))));
  EXPECT_TRUE(processes->requests.empty());
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wireguard.exe"))),
            QStringLiteral("D:\\Tools\\wireguard.exe"));
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("none.exe"))), std::nullopt);
}

TEST_F(WireGuardToolsTest, AMissingToolInstallsFromTheShippedInstallerAndWaitsForBoth) {
  touch(programFolder.filePath(QStringLiteral("Runtime/wireguard-installer.exe")));
  touch(programs.filePath(QStringLiteral("pf/WireGuard/wireguard.exe")));
  installerCreates = false;
  script();
  // The installer's files appear after 2 s.
  auto appear = clock.startSingleShot(
      2000ms, [this] { touch(programs.filePath(QStringLiteral("pf/WireGuard/wg.exe"))); });
  auto probe = startTask(tools->findExecutable(QStringLiteral("wg.exe")));
  clock.advance(2500ms);
  ASSERT_TRUE(probe->done);
  EXPECT_EQ(probe->get(),
            QDir::toNativeSeparators(programs.filePath(QStringLiteral("pf/WireGuard/wg.exe"))));
  EXPECT_EQ(downloads, 0);
  EXPECT_TRUE(programsRun().contains(QStringLiteral("wireguard-installer.exe")));
}

TEST_F(WireGuardToolsTest, InstallerFailures) {
  // A shipped installer with a bad signature: no download, no run.
  touch(programFolder.filePath(QStringLiteral("wireguard-installer.exe")));
  signature = QStringLiteral("HashMismatch");
  script();
  EXPECT_EQ(failureOf(tools->findExecutable(QStringLiteral("wg.exe"))),
            QStringLiteral("امضای دیجیتال نصبکننده WireGuard معتبر نیست."));
  EXPECT_EQ(downloads, 0);
  EXPECT_FALSE(programsRun().contains(QStringLiteral("wireguard-installer.exe")));

  // An installer that fails: its code, and no polling afterwards.
  signature = QStringLiteral("Valid");
  installerCode = 1603;
  installerCreates = false;
  script();
  EXPECT_EQ(failureOf(tools->findExecutable(QStringLiteral("wg.exe"))),
            QStringLiteral("نصب خودکار WireGuard ناموفق بود. ErrorCode=1603"));
  EXPECT_EQ(programsRun().last(), QStringLiteral("wireguard-installer.exe"));
}

TEST_F(WireGuardToolsTest, WithoutAShippedInstallerOneIsDownloaded) {
  script();
  EXPECT_FALSE(runTask(tools->findExecutable(QStringLiteral("wg.exe"))).isEmpty());
  EXPECT_EQ(downloads, 1);
  EXPECT_TRUE(programsRun().contains(QStringLiteral("downloaded.exe")));
}

TEST_F(WireGuardToolsTest, ToolsStillMissingAfterAMinute) {
  installerCreates = false;
  script();
  auto probe = startTask(tools->findExecutable(QStringLiteral("wg.exe")));
  clock.advance(59999ms);
  EXPECT_FALSE(probe->done);
  clock.advance(1ms);
  ASSERT_TRUE(probe->done);
  EXPECT_EQ(tarvolo::testing::failureOf([&] { probe->get(); }),
            QStringLiteral("WireGuard نصب شد اما فایلهای اجرایی آن پیدا نشد."));
}

TEST_F(WireGuardToolsTest, WithoutAdministratorRightsNothingElseHappens) {
  admin = false;
  script();
  EXPECT_EQ(failureOf(tools->findExecutable(QStringLiteral("wg.exe"))),
            QStringLiteral("Tarvolo باید با دسترسی Administrator اجرا شود."));
  EXPECT_EQ(programsRun(), QStringList({"where.exe", "fltmc.exe"}));
  EXPECT_EQ(downloads, 0);
}

}  // namespace
}  // namespace tarvolo::testing
