// The WireGuard installer download against the development panel over
// HTTPS: status, size limit, a dropped connection and a slow head, and never
// a partial file or a damaged target.
#include "tunnel/installer_download.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "dev_panel.h"
#include "failure_text.h"
#include "fake_environment.h"
#include "panel/panel_client.h"
#include "platform/failure.h"
#include "platform/linux/posix_protected_folders.h"
#include "platform/qt/qt_clock.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

// Runs the installer download against a panel that is told which faulty answer to give, and checks
// that a failed download leaves the earlier installer as it was. Each test scripts an answer with
// serve(), runs a download and reads the target back. The control client keeps to the real clock,
// so a test can give the download a virtual one and step through its time-outs. SetUp writes known
// text to the target, which tells a kept file from a replaced one.
class InstallerDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(panel().url.isEmpty());
    // Both variables point into the temporary directory and are set before adminFiles is first
    // asked for a path.
    environment.variables[QStringLiteral("LOCALAPPDATA")] = local.path();
    environment.variables[QStringLiteral("ProgramData")] = local.filePath(QStringLiteral("pd"));
    settings.panelBaseUrl = panel().url;
    settings.installerUrl = panel().url + QStringLiteral("/windows-client/wireguard-installer.exe");
    settings.trustedCaFile = panel().ca;
    control = std::make_unique<PanelClient>(network, realClock, settings);
    runTask(control->post(QStringLiteral("/__test/reset"), PanelClient::Json::object()));
    runtime = adminFiles.path(QStringLiteral("runtime"));
    // QFile does not create missing folders, so the folder must exist before the old installer is
    // written.
    QDir().mkpath(runtime);
    QFile old(target());
    old.open(QIODevice::WriteOnly);
    old.write("the installer of last time");
  }
  // Returns only when the panel has answered, so the fault is in place before the next download
  // starts.
  void serve(PanelClient::Json fault) {
    fault["path"] = "/windows-client/wireguard-installer.exe";
    runTask(control->post(QStringLiteral("/__test/fault"), std::move(fault)));
  }
  QString target() const { return runtime + QStringLiteral("/wireguard-installer.exe"); }
  // A missing target reads as an empty array, so it fails the comparisons just as changed content
  // does.
  QByteArray targetContent() const {
    QFile file(target());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }
  QString failure(Clock& clock) {
    InstallerDownload download(network, clock, settings, adminFiles);
    return failureOf([&] { runTask(download.downloadOfficialWireGuardInstaller()); });
  }

  QTemporaryDir local;
  FakeEnvironment environment;
  // Members are built in the order they are declared: the folders need the environment, and
  // adminFiles needs the folders.
  PosixProtectedFolders folders{environment};
  StateFiles adminFiles{folders};
  QNetworkAccessManager network;
  QtClock realClock;
  Settings settings;
  std::unique_ptr<PanelClient> control;
  QString runtime;
};

TEST_F(InstallerDownloadTest, OnlyAComplete200AnswerReplacesTheInstaller) {
  serve({{"kind", "json"}, {"status", 404}, {"body", {{"ok", false}}}});
  EXPECT_EQ(failure(realClock), QStringLiteral("HTTP 404"));
  // One byte short of the 100000 that the same test accepts further down.
  serve({{"kind", "bytes"}, {"size", 99999}});
  EXPECT_EQ(failure(realClock), QStringLiteral("فایل نصب WireGuard ناقص دریافت شد."));
  serve({{"kind", "drop"}});
  EXPECT_NE(failure(realClock), QStringLiteral("(no failure)"));
  // Checked once for all three failures: had one of them replaced the target, the old text would
  // be gone.
  EXPECT_EQ(targetContent(), QByteArray("the installer of last time"));
  EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".download")));

  serve({{"kind", "bytes"}, {"size", 100000}});
  InstallerDownload download(network, realClock, settings, adminFiles);
  EXPECT_EQ(QFileInfo(runTask(download.downloadOfficialWireGuardInstaller())).absoluteFilePath(),
            QFileInfo(target()).absoluteFilePath());
  EXPECT_EQ(targetContent(), QByteArray(100000, 'M'));
  EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".download")));
}

TEST_F(InstallerDownloadTest, ASlowHeadTimesOut) {
  serve({{"kind", "bytes"}, {"size", 100000}, {"delay_ms", 3000}});
  VirtualClock clock;
  InstallerDownload download(network, clock, settings, adminFiles);
  // The panel holds its answer for 3 s of real time, so no head has come when the virtual clock
  // jumps 45 s.
  auto probe = startTask(download.downloadOfficialWireGuardInstaller());
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  clock.advance(std::chrono::milliseconds(45000));
  waitFor(probe);
  EXPECT_THROW(probe->get(), Failure);
  EXPECT_EQ(targetContent(), QByteArray("the installer of last time"));
  EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".download")));
}

// A body that stops coming no longer freezes the connect: 30 s without a
// byte end the download.
TEST_F(InstallerDownloadTest, AStalledBodyTimesOut) {
  serve({{"kind", "stall"}, {"size", 200000}});
  VirtualClock clock;
  InstallerDownload download(network, clock, settings, adminFiles);
  auto probe = startTask(download.downloadOfficialWireGuardInstaller());
  // The partial file shows that the download is past the head and that the body's wait is the one
  // being tested.
  spinUntil([&] { return QFile::exists(target() + QStringLiteral(".download")); }, 5000);
  spinFor(300);  // the first thousand bytes
  clock.advance(std::chrono::milliseconds(29999));
  spinFor(50);
  // 29999 ms are not enough; the one below makes it 30000.
  EXPECT_FALSE(probe->done);
  clock.advance(std::chrono::milliseconds(1));
  waitFor(probe);
  EXPECT_EQ(failureOf([&] { probe->get(); }), QStringLiteral("time-out: the download stalled"));
  EXPECT_EQ(targetContent(), QByteArray("the installer of last time"));
  EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".download")));
}

TEST_F(InstallerDownloadTest, ARedirectOrAnOversizedBodyIsRefused) {
  // Somewhere else that would answer with an installer: never asked.
  runTask(control->post(
      QStringLiteral("/__test/fault"),
      {{"path", "/windows-client/elsewhere.exe"}, {"kind", "bytes"}, {"size", 100000}}));
  // Following the redirect would end in a complete 100000-byte file and no failure, so the 302
  // text shows that it was not followed.
  serve({{"kind", "redirect"},
         {"status", 302},
         {"location",
          (panel().url + QStringLiteral("/windows-client/elsewhere.exe")).toStdString()}});
  EXPECT_EQ(failure(realClock), QStringLiteral("HTTP 302"));
  serve({{"kind", "bytes"}, {"size", InstallerDownload::kLargestInstaller + 1}});
  EXPECT_EQ(failure(realClock), QStringLiteral("the download is larger than 32 MiB"));
  EXPECT_EQ(targetContent(), QByteArray("the installer of last time"));
  EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".download")));
  // Where it goes, only administrators can change it.
  EXPECT_TRUE(folders.onlyAdminsCanChange(target()));
}

}  // namespace
}  // namespace tarvolo::testing
