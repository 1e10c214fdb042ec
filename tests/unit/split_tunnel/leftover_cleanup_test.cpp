/*
 * Checks how LeftoverCleanup clears the state folder of an earlier run's files and ends the
 * processes its pid files name. A number read from a file is first held through the process
 * handles, then a PowerShell query asks for that process's name and command line, and it is ended
 * only when these show the expected script. processesAre() sets up both the handles and the
 * query's answers, and the virtual clock measures the three seconds a watcher gets to leave by
 * itself.
 */
#include "split_tunnel/leftover_cleanup.h"

#include <gtest/gtest.h>

#include <QDir>

#include "fake_process_handles.h"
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
  // The machine's processes by number: the name and command line the
  // process query prints.
  void processesAre(QMap<qint64, QString> table) {
    // The handles and the query have to describe the same machine, so both come from one table.
    // The lambda keeps a copy because it is called after this function has returned.
    handles.running = QSet<qint64>(table.keyBegin(), table.keyEnd());
    answer([table](const ProcessRequest& request) {
      const QString script = request.arguments.value(request.arguments.size() - 1);
      if (request.program == QLatin1String("powershell.exe") &&
          script.contains(QLatin1String("Win32_Process"))) {
        for (auto it = table.begin(); it != table.end(); ++it) {
          // The closing bracket is part of the match, so that 77 does not also match a query for
          // 777. A number missing from the table gets an empty answer with exit code 0.
          if (script.contains(QStringLiteral("'ProcessId=' + %1)").arg(it.key())))
            return FakeProcessRunner::exited(0, it.value().toUtf8());
        }
      }
      return FakeProcessRunner::exited(0);
    });
  }
  // Builds the two lines the query prints, name and command line. The script's full path in the
  // state folder tells this process from other PowerShell ones.
  QString runningScript(const char* script) const {
    return QStringLiteral("powershell.exe\r\n\"C:\\Windows\\powershell.exe\" -File \"") +
           QDir::toNativeSeparators(files.path(QString::fromLatin1(script))) +
           QStringLiteral("\"\r\n");
  }
  FakeProcessHandles handles;
  LeftoverCleanup cleanup{processes, handles, powershell, clock, files};
};

TEST_F(LeftoverCleanupTest, OldForwarderIsEndedOnlyAsPowerShellAndItsFilesGo) {
  const QStringList leftovers = {"bypass_dns_proxy.ps1", "bypass_dns_proxy.ready",
                                 "bypass_dns_proxy.error", "bypass_dns_servers.txt"};
  for (const QString& name : leftovers) writeState(name, "x");
  // The spaces and the line end around the number must not keep it from being read.
  writeState(QStringLiteral("bypass_dns_proxy.pid"), " 4242 \r\n");
  processesAre({{4242, runningScript("bypass_dns_proxy.ps1")}});
  runTask(cleanup.cleanupLegacyDnsProxy());
  EXPECT_EQ(handles.ended, QList<qint64>{4242});
  EXPECT_EQ(runs("ipconfig.exe"), QList<QStringList>({{"/flushdns"}}));
  EXPECT_TRUE(QDir(directory.madeFolder()).entryList(QDir::Files).isEmpty());
}

// None of these is a positive number, so the file goes without a process being held. The held list
// is not cleared between rounds, so the check after the loop covers all four.
TEST_F(LeftoverCleanupTest, PidFilesThatNameNoProcessKillNothingAndAreDeleted) {
  for (const QByteArray& content :
       {QByteArray("0"), QByteArray("-5"), QByteArray("abc"), QByteArray("")}) {
    writeState(QStringLiteral("bypass_dns_proxy.pid"), content);
    runTask(cleanup.cleanupLegacyDnsProxy());
    EXPECT_FALSE(files.exists(QStringLiteral("bypass_dns_proxy.pid")));
  }
  EXPECT_TRUE(handles.held.isEmpty());
}

// A file that cannot be read is not treated as a missing one, since that would hide a process that
// may still be running.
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
  // The pid file goes at 2900 ms, within the 3000 ms wait, so the clean-up does not get as far as
  // holding process 777.
  clock.advance(3000ms);
  ASSERT_TRUE(probe->done);
  probe->get();
  EXPECT_TRUE(handles.held.isEmpty());
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_watcher.stop")));
}

// Anyone can write the number into the file: only the process an earlier
// version started is ended, never another one under that number.
TEST_F(LeftoverCleanupTest, APidFileNamingAnotherProcessEndsNothing) {
  const std::pair<const char*, QString> cases[] = {
      {"no such process", QString()},
      {"another program", QStringLiteral("svchost.exe\r\nC:\\Windows\\svchost.exe -k\r\n")},
      {"a PowerShell of another script",
       QStringLiteral("powershell.exe\r\npowershell.exe -File C:\\Users\\me\\other.ps1\r\n")},
  };
  for (const auto& [name, process] : cases) {
    SCOPED_TRACE(name);
    QMap<qint64, QString> table;
    // Left out of the table, the number belongs to no running process.
    if (!process.isEmpty()) table[4242] = process;
    processesAre(table);
    writeState(QStringLiteral("bypass_dns_proxy.pid"), "4242");
    runTask(cleanup.cleanupLegacyDnsProxy());
    EXPECT_TRUE(handles.ended.isEmpty());
    EXPECT_FALSE(files.exists(QStringLiteral("bypass_dns_proxy.pid")));
  }
}

// The process is held before it is asked about, so the number cannot pass
// to another process between the question and the end; a process that is
// gone by then is not asked about at all.
TEST_F(LeftoverCleanupTest, TheProcessIsHeldBeforeItIsAskedAboutAndEndedThroughTheHold) {
  writeState(QStringLiteral("bypass_dns_proxy.pid"), "4242");
  processesAre({{4242, runningScript("bypass_dns_proxy.ps1")}});
  // Replaces only the answer set by processesAre(); 4242 stays among the running processes. The
  // check sits inside the answer because the order can be seen only at the moment of the query.
  answer([this](const ProcessRequest& request) {
    if (request.arguments.value(request.arguments.size() - 1).contains("Win32_Process")) {
      EXPECT_EQ(handles.held, QList<qint64>{4242}) << "asked before it was held";
      return FakeProcessRunner::exited(0, runningScript("bypass_dns_proxy.ps1").toUtf8());
    }
    return FakeProcessRunner::exited(0);
  });
  runTask(cleanup.cleanupLegacyDnsProxy());
  EXPECT_EQ(handles.ended, QList<qint64>{4242});
  EXPECT_TRUE(runs("taskkill.exe").isEmpty());

  // The same number again, now with no process behind it. The requests are cleared too, so that an
  // empty scriptsRun() speaks for this second run alone.
  handles.running.clear();
  handles.held.clear();
  handles.ended.clear();
  processes.requests.clear();
  writeState(QStringLiteral("bypass_dns_proxy.pid"), "4242");  // gone: no process holds it
  runTask(cleanup.cleanupLegacyDnsProxy());
  EXPECT_TRUE(scriptsRun().isEmpty());
  EXPECT_TRUE(handles.ended.isEmpty());
}

// Nothing removes the pid file here, so the whole wait runs out: the call is still pending at 2999
// ms and done at 3000, with the process ended and both files gone.
TEST_F(LeftoverCleanupTest, WatcherThatStaysIsEndedAfterThreeSeconds) {
  writeState(QStringLiteral("bypass_watcher.pid"), "777");
  processesAre({{777, runningScript("bypass_watcher.ps1")}});
  auto probe = startTask(cleanup.stopBypassWatcher());
  clock.advance(2999ms);
  EXPECT_FALSE(probe->done);
  clock.advance(1ms);
  ASSERT_TRUE(probe->done);
  EXPECT_EQ(handles.ended, QList<qint64>{777});
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_watcher.pid")));
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_watcher.stop")));
}

TEST_F(LeftoverCleanupTest, ObserversAreCleanedByTheScriptReadingTheIdentifiers) {
  // Pasted into a quoted script text, the second line would close the quote and run a command. The
  // script therefore holds only the file's path and reads the identifiers itself.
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
