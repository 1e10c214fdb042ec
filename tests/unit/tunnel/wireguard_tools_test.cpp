#include "tunnel/wireguard_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "failure_text.h"
#include "fake_environment.h"
#include "fake_process_runner.h"
#include "fake_protected_folders.h"
#include "platform/failure.h"
#include "qt_printers.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;
using namespace std::chrono_literals;

// QFile does not create missing folders, so the parent path is made first. The file stays empty,
// which is enough where only its presence counts.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
}

class WireGuardToolsTest : public ::testing::Test {
 protected:
  WireGuardToolsTest() {
    // The folders as Windows names them, with its own separator.
    folders.adminOnly = {QDir::toNativeSeparators(programs.path()),
                         QStringLiteral("C:\\Windows\\System32")};
    folders.programs = {nativePath(QStringLiteral("pf")), nativePath(QStringLiteral("pf86"))};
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
            return F::exited(0, (signature + "\r\n" + signer + "\r\n").toUtf8());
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
        },
        folders,
        [this] {
          QDir().mkpath(runtime());
          return runtime();
        },
        QStringLiteral("WireGuard LLC")});
  }
  QStringList programsRun() const {
    QStringList run;
    for (const auto& request : processes->requests) run << QFileInfo(request.program).fileName();
    return run;
  }
  QString failureOf(QCoro::Task<QString> task) {
    return tarvolo::testing::failureOf([&] { runTask(std::move(task)); });
  }

  QString runtime() const { return programs.filePath(QStringLiteral("admin/runtime")); }
  QString nativePath(const QString& name) const {
    return QDir::toNativeSeparators(programs.filePath(name));
  }
  // The request that ran the installer, if any.
  std::optional<ProcessRequest> installerRun() const {
    for (const auto& request : processes->requests) {
      if (request.program.endsWith(QLatin1String(".exe")) &&
          QFileInfo(request.program).isAbsolute())
        return request;
    }
    return std::nullopt;
  }

  QTemporaryDir programs, programFolder;
  FakeProtectedFolders folders;
  FakeEnvironment environment;
  VirtualClock clock;
  // The defaults describe an installation that succeeds, so a test changes only what it is about.
  bool admin = true;
  QMap<QString, QString> onPath;
  QString signature = QStringLiteral("Valid");
  QString signer = QStringLiteral("WireGuard LLC");
  int installerCode = 0;
  bool installerCreates = true;
  int downloads = 0;
  // Members are destroyed in reverse order: the tools go before the runners they were built on,
  // and those before the clock and the folders.
  std::unique_ptr<FakeProcessRunner> processes;
  std::unique_ptr<PowerShellRunner> powershell;
  std::unique_ptr<WireGuardTools> tools;
};

TEST_F(WireGuardToolsTest, ProgramFoldersOnceEachThenThePath) {
  touch(programs.filePath(QStringLiteral("pf86/WireGuard/wg.exe")));
  const QString open =
      QDir::toNativeSeparators(programFolder.filePath(QStringLiteral("tools/wireguard.exe")));
  const QString safe = nativePath(QStringLiteral("sys/wireguard.exe"));
  touch(open);
  touch(safe);
  onPath[QStringLiteral("wireguard.exe")] = open + QStringLiteral("\r\n") + safe;
  onPath[QStringLiteral("tool.exe")] = QStringLiteral("C:\\Users\\me\\bin\\tool.exe");
  script();
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))),
            QDir::toNativeSeparators(programs.filePath(QStringLiteral("pf86/WireGuard/wg.exe"))));
  EXPECT_TRUE(processes->requests.empty());
  // The first one only administrators can change: it runs as one.
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wireguard.exe"))), safe);
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("tool.exe"))), std::nullopt);
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("none.exe"))), std::nullopt);

  // A program folder that others could change counts for nothing either.
  folders.adminOnly = {QStringLiteral("C:\\Windows\\System32")};
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), std::nullopt);
}

// The program folders are the system's own: a ProgramFiles variable (which
// the user sets for their programs) leads nowhere, even to a folder only
// administrators could change.
TEST_F(WireGuardToolsTest, TheProgramFilesVariablesAreNeverLookedAt) {
  touch(programs.filePath(QStringLiteral("elsewhere/WireGuard/wg.exe")));
  for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"})
    environment.variables[QLatin1String(name)] = nativePath(QStringLiteral("elsewhere"));
  script();
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), std::nullopt);
}

// What runs is what was checked: a tool is held unchanged from its check
// for as long as it is kept, checked again at every use, and let go when it
// fails; one that cannot be held is not used at all.
TEST_F(WireGuardToolsTest, AToolIsHeldFromItsCheckAndCheckedAtEveryUse) {
  const QString wg = nativePath(QStringLiteral("pf/WireGuard/wg.exe"));
  touch(programs.filePath(QStringLiteral("pf/WireGuard/wg.exe")));
  script();
  folders.refuseHolds = true;
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), std::nullopt)
      << "not held, not used";
  folders.refuseHolds = false;
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), wg);
  EXPECT_EQ(folders.held, QStringList{wg});
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), wg);
  EXPECT_EQ(folders.held, QStringList{wg}) << "one hold, kept";
  folders.adminOnly = {};  // its folder's access list changed
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), std::nullopt);
  EXPECT_TRUE(folders.held.isEmpty()) << "let go";
}

TEST_F(WireGuardToolsTest, WhatThePathGaveIsUsedAgainOnlyWhileItIsStillThereAndSafe) {
  const QString onDisk = QDir::toNativeSeparators(programs.filePath(QStringLiteral("path/wg.exe")));
  touch(onDisk);
  onPath[QStringLiteral("wg.exe")] = onDisk;
  script();
  auto whereRuns = [this] {
    return static_cast<int>(programsRun().count(QStringLiteral("where.exe")));
  };
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), onDisk);
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), onDisk);
  EXPECT_EQ(whereRuns(), 1);

  // Removed: searched again, and not found.
  onPath.remove(QStringLiteral("wg.exe"));
  QFile::remove(onDisk);
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), std::nullopt);
  EXPECT_EQ(whereRuns(), 2);

  // Back, then in a folder others could change: searched again and refused.
  touch(onDisk);
  onPath[QStringLiteral("wg.exe")] = onDisk;
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), onDisk);
  folders.adminOnly = {};
  EXPECT_EQ(runTask(tools->findExistingExecutable(QStringLiteral("wg.exe"))), std::nullopt);
  EXPECT_EQ(whereRuns(), 4);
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
  // The shipped installer is copied where only administrators can change
  // it, and that copy is checked and run, within its time.
  const auto run = installerRun();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->program,
            runtime() + QDir::separator() + QStringLiteral("wireguard-installer.exe"));
  EXPECT_EQ(run->timeout, Milliseconds(300000));
  EXPECT_FALSE(folders.held.contains(run->program)) << "held only until it has run";
}

// What was checked is what runs: an installer that cannot be held
// unchanged from its check to its run is neither checked nor run.
TEST_F(WireGuardToolsTest, AnInstallerThatCannotBeHeldUnchangedIsNotRun) {
  touch(programFolder.filePath(QStringLiteral("Runtime/wireguard-installer.exe")));
  folders.refuseHolds = true;
  script();
  EXPECT_FALSE(failureOf(tools->findExecutable(QStringLiteral("wg.exe"))).isEmpty());
  EXPECT_FALSE(installerRun());
}

TEST_F(WireGuardToolsTest, InstallerFailures) {
  // A shipped installer with a bad signature: no download, no run.
  touch(programFolder.filePath(QStringLiteral("wireguard-installer.exe")));
  signature = QStringLiteral("HashMismatch");
  script();
  EXPECT_EQ(failureOf(tools->findExecutable(QStringLiteral("wg.exe"))),
            QStringLiteral("امضای دیجیتال نصبکننده WireGuard معتبر نیست."));
  EXPECT_EQ(downloads, 0);
  // The log is checked by file name, so a run from any folder would be noticed.
  EXPECT_FALSE(programsRun().contains(QStringLiteral("wireguard-installer.exe")));

  // A valid signature by another signer: no run either.
  signature = QStringLiteral("Valid");
  signer = QStringLiteral("Someone Else");
  script();
  EXPECT_EQ(failureOf(tools->findExecutable(QStringLiteral("wg.exe"))),
            QStringLiteral("امضای دیجیتال نصبکننده WireGuard معتبر نیست."));
  EXPECT_FALSE(installerRun());

  // An installer that fails: its code, and no polling afterwards.
  signer = QStringLiteral("WireGuard LLC");
  installerCode = 1603;
  // Without this the installer would create the tools despite its code, and a wrong success could
  // go unnoticed.
  installerCreates = false;
  script();
  EXPECT_EQ(failureOf(tools->findExecutable(QStringLiteral("wg.exe"))),
            QStringLiteral("نصب خودکار WireGuard ناموفق بود. ErrorCode=1603"));
  // Were the tools looked for on the PATH after the failure, where.exe would be the last entry.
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
  // The fake installer takes no virtual time, so the wait starts at 0: it is still going at 59999
  // ms and gives up at exactly 60000 ms.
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
  // The exact list also fixes the order: the PATH is searched before the rights are checked, and
  // neither the signature check nor an installer follows.
  EXPECT_EQ(programsRun(), QStringList({"where.exe", "fltmc.exe"}));
  EXPECT_EQ(downloads, 0);
}

TEST_F(WireGuardToolsTest, TheRightsAreAskedForUntilTheProcessHasThemThenNoMore) {
  admin = false;
  script();
  auto checks = [this] {
    return static_cast<int>(programsRun().count(QStringLiteral("fltmc.exe")));
  };
  for (int i = 0; i < 2; ++i) EXPECT_ANY_THROW(runTask(tools->ensureAdmin()));
  EXPECT_EQ(checks(), 2);
  admin = true;  // the program was started again elevated: a process of its own
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(runTask(tools->ensureAdmin()));
  EXPECT_EQ(checks(), 3);
}

}  // namespace
}  // namespace tarvolo::testing
