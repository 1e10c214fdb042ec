#include "split_tunnel/leftover_cleanup.h"

#include <gtest/gtest.h>

#include <QDir>

#include "platform/failure.h"
#include "split_tunnel_fixture.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

class LeftoverCleanupTest : public SplitTunnelFixture {
 protected:
  QList<QStringList> runs(const char* program) const {
    QList<QStringList> found;
    for (const auto& request : processes.requests) {
      if (request.program == QLatin1String(program)) found << request.arguments;
    }
    return found;
  }
  LeftoverCleanup cleanup{processes, powershell, clock, files};
};

TEST_F(LeftoverCleanupTest, OldForwarderIsEndedOnlyAsPowerShellAndItsFilesGo) {
  const QStringList leftovers = {"bypass_dns_proxy.ps1", "bypass_dns_proxy.ready",
                                 "bypass_dns_proxy.error", "bypass_dns_servers.txt"};
  for (const QString& name : leftovers) writeState(name, "x");
  writeState(QStringLiteral("bypass_dns_proxy.pid"), " 4242 \r\n");
  runTask(cleanup.cleanupLegacyDnsProxy());
  EXPECT_EQ(runs("taskkill.exe"),
            QList<QStringList>({{"/PID", "4242", "/F", "/FI", "IMAGENAME eq powershell.exe"}}));
  EXPECT_EQ(runs("ipconfig.exe"), QList<QStringList>({{"/flushdns"}}));
  EXPECT_TRUE(QDir(directory.configDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(LeftoverCleanupTest, PidFilesThatNameNoProcessKillNothingAndAreDeleted) {
  for (const QByteArray& content :
       {QByteArray("0"), QByteArray("-5"), QByteArray("abc"), QByteArray("")}) {
    writeState(QStringLiteral("bypass_dns_proxy.pid"), content);
    runTask(cleanup.cleanupLegacyDnsProxy());
    EXPECT_FALSE(files.exists(QStringLiteral("bypass_dns_proxy.pid")));
  }
  EXPECT_TRUE(runs("taskkill.exe").isEmpty());
}

TEST_F(LeftoverCleanupTest, AnUnreadablePidFileIsAFailure) {
  QDir().mkpath(files.path(QStringLiteral("bypass_dns_proxy.pid")));  // a folder: cannot be read
  EXPECT_THROW(runTask(cleanup.cleanupLegacyDnsProxy()), Failure);
}

TEST_F(LeftoverCleanupTest, WatcherThatLeavesInTimeIsNotKilled) {
  writeState(QStringLiteral("bypass_watcher.pid"), "777");
  // The watcher sees the stop file and removes its pid file after 2.9 s.
  auto leaves =
      clock.startSingleShot(2900ms, [this] { files.remove(QStringLiteral("bypass_watcher.pid")); });
  auto probe = startTask(cleanup.stopBypassWatcher());
  EXPECT_TRUE(files.exists(QStringLiteral("bypass_watcher.stop")));
  clock.advance(3000ms);
  ASSERT_TRUE(probe->done);
  probe->get();
  EXPECT_TRUE(runs("taskkill.exe").isEmpty());
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_watcher.stop")));
}

TEST_F(LeftoverCleanupTest, WatcherThatStaysIsEndedAfterThreeSeconds) {
  writeState(QStringLiteral("bypass_watcher.pid"), "777");
  auto probe = startTask(cleanup.stopBypassWatcher());
  clock.advance(2999ms);
  EXPECT_FALSE(probe->done);
  clock.advance(1ms);
  ASSERT_TRUE(probe->done);
  EXPECT_EQ(runs("taskkill.exe"),
            QList<QStringList>({{"/PID", "777", "/F", "/FI", "IMAGENAME eq powershell.exe"}}));
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_watcher.pid")));
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_watcher.stop")));
}

TEST_F(LeftoverCleanupTest, ObserversAreCleanedByTheScriptReadingTheIdentifiers) {
  writeState(QStringLiteral("bypass_fqdn_ids.txt"), "{1}\n'); Remove-Item C:\\ #\n");
  runTask(cleanup.cleanupBypassObservers());
  ASSERT_EQ(scriptsRun().size(), 1);
  EXPECT_FALSE(
      scriptsRun()[0].contains(QStringLiteral("Remove-Item C:")));  // ids are data, not script
  EXPECT_TRUE(scriptsRun()[0].contains(QStringLiteral("Get-Content -LiteralPath '") +
                                       files.path(QStringLiteral("bypass_fqdn_ids.txt"))));
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_fqdn_ids.txt")));
}

}  // namespace
}  // namespace tarvolo::testing
