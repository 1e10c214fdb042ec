// The split tunnel against the Windows stand-ins in the client machine of
// the test bed: real PowerShell stand-in runs, real routes, real processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "failure_text.h"
#include "fake_environment.h"
#include "observations.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "platform/linux/netlink_physical_network.h"
#include "platform/linux/pidfd_process_handles.h"
#include "platform/linux/socket_echo_pinger.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "platform/qt/system_environment.h"
#include "split_tunnel/direct_routes.h"
#include "split_tunnel/leftover_cleanup.h"
#include "split_tunnel/resolver_rules.h"
#include "task_runner.h"

namespace tarvolo::testing {
namespace {

// Returns one entry for each route to the prefix, so a duplicate route shows up as a second entry.
// Sorting makes the result independent of the order in which the routes are listed.
QStringList gatewaysTo(const QString& prefix) {
  QStringList gateways;
  for (const auto& route : routesTo(prefix))
    gateways << route.toObject().value(QStringLiteral("gateway")).toString();
  gateways.sort();
  return gateways;
}

// An unknown interface gives no JSON array entry and so returns 0, a number that Linux gives to no
// interface. SetUp relies on this to stop the test.
int interfaceIndex(const QString& name) {
  const auto links = QJsonDocument::fromJson(command(QStringLiteral("ip"),
                                                     {QStringLiteral("-j"), QStringLiteral("link"),
                                                      QStringLiteral("show"), name})
                                                 .output)
                         .array();
  return links.isEmpty() ? 0 : links[0].toObject().value(QStringLiteral("ifindex")).toInt();
}

// Members are initialised in the order declared, and the later ones are built from the earlier
// ones: routes needs powershell, files and log, and these need clock, processes and directory.
// Moving one up would hand it an object that does not exist yet.
class SplitTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TESTBED_PREFIX"))
      GTEST_SKIP() << "runs in the test bed's client machine";
    qputenv("LOCALAPPDATA", m_local.path().toUtf8());
    qputenv("WINSIM_STATE", m_local.filePath(QStringLiteral("winsim")).toUtf8());
    c0 = interfaceIndex(QStringLiteral("c0"));
    ASSERT_GT(c0, 0);
  }
  // Routes live in the kernel and outlast the fixture, so they are taken away by hand. Each prefix
  // is tried with both gateways the tests use; a delete that finds no route fails, and its result
  // is ignored. A test that adds another prefix or gateway has to extend these lists.
  void TearDown() override {
    for (const char* prefix :
         {"198.18.10.1/32", "198.18.10.2/32", "198.18.20.1/32", "198.18.0.1/32"}) {
      for (const char* gateway : {"198.18.0.1", "198.18.0.254"}) {
        command(QStringLiteral("ip"),
                {QStringLiteral("route"), QStringLiteral("del"), QString::fromLatin1(prefix),
                 QStringLiteral("via"), QString::fromLatin1(gateway)});
      }
    }
    // Brings back the IPv6 default route that one test deletes. "replace" works whether or not the
    // route is there, so this can run after every test.
    command(QStringLiteral("ip"),
            {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("replace"),
             QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("fd00:0:0:1::1"),
             QStringLiteral("dev"), QStringLiteral("c0")});
    // Without this the "verify-fail" setting of the resolver test would stay in the process and
    // reach the tests after it.
    qunsetenv("WINSIM_NRPT");
  }
  QStringList logLines() const { return diagnosticLogLines(directory.madeFolder()); }
  QJsonArray nrptRules() const { return standInResolverRules(m_local.path()); }

  QTemporaryDir m_local;
  int c0 = 0;
  QtClock clock;
  QtProcessRunner processes{clock};
  PowerShellRunner powershell{processes, clock};
  SystemEnvironment environment;
  LegacyUserFolder directory{localAppDataOf(environment)};
  StateFiles files{directory};
  DiagnosticLog log{files, clock};
  DirectRoutes routes{powershell, files, log};
};

TEST_F(SplitTunnel, CapturesThePhysicalRoutesAndDnsServers) {
  const RouteContext context = runTask(routes.captureDirectRoutes());
  // The key is the address family, 4 or 6, and the value holds the next hop with the interface
  // index.
  const RouteContext expected = {{4, {QStringLiteral("198.18.0.1"), c0}},
                                 {6, {QStringLiteral("fd00:0:0:1::1"), c0}}};
  EXPECT_EQ(context, expected);
  EXPECT_EQ(runTask(routes.captureDirectDnsServers(context)),
            QStringList({"198.18.0.1", "fd00:0:0:1::1"}));
}

// The program's own reading of the network, without a child process, says
// what the route and DNS capture scripts say, and hears a route change.
TEST_F(SplitTunnel, TheNetworkReadWithoutAChildAgreesWithTheCaptureScripts) {
  // Both sides of the comparison must read the same name servers. If the test bed names a resolver
  // folder, its "upstream" file is used, otherwise the system's own file.
  const QString resolver =
      qEnvironmentVariableIsSet("WINSIM_RESOLVER")
          ? qEnvironmentVariable("WINSIM_RESOLVER") + QStringLiteral("/upstream")
          : QStringLiteral("/etc/resolv.conf");
  NetlinkPhysicalNetwork network(resolver);
  const RouteContext captured = runTask(routes.captureDirectRoutes());
  RouteContext read;
  // The chosen routes are turned into a RouteContext so that the two readings can be compared as a
  // whole. A family missing on one side makes them unequal.
  for (const auto& [family, route] : pickPhysicalRoutes(network.defaultRoutes()))
    read[family] = DirectRouteContext{route.gateway, route.interfaceIndex};
  EXPECT_EQ(read, captured);
  EXPECT_EQ(network.dnsServers({c0}), runTask(routes.captureDirectDnsServers(captured)));

  int notices = 0;
  // Listening has to start before the route is added, or the change would go unheard. The wait
  // below ends at the first notice or after 2000 ms, and more than one notice for a single change
  // is accepted. TearDown removes the route.
  ASSERT_TRUE(network.notifyChanges([&notices] { ++notices; }));
  command(QStringLiteral("ip"),
          {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("198.18.20.1/32"),
           QStringLiteral("via"), QStringLiteral("198.18.0.1")});
  spinUntil([&] { return notices > 0; }, 2000);
  EXPECT_GT(notices, 0);
}

// ICMP echo as the quality readout sends it: answered by the gateway of
// either family and by the machine itself, not by an address nobody has.
TEST_F(SplitTunnel, EchoesAreAnsweredWhereAMachineAnswersThem) {
  SocketEchoPinger pinger;
  // The second value is the expected result and also sets the waiting time: 2000 ms where an
  // answer should come, 300 ms where none will. Text that is no address must give an empty result,
  // not an exception.
  const std::pair<const char*, bool> cases[] = {
      {"198.18.0.1", true},   {"fd00:0:0:1::1", true},   {"127.0.0.1", true},
      {"198.18.0.99", false}, {"not an address", false},
  };
  for (const auto& [address, answered] : cases) {
    const auto roundTrip =
        runTask(pinger.echo(QString::fromLatin1(address), Milliseconds(answered ? 2000 : 300)));
    EXPECT_EQ(roundTrip.has_value(), answered) << address;
    if (roundTrip) {
      EXPECT_LT(roundTrip->count(), 1000000) << address;
    }
  }
}

TEST_F(SplitTunnel, AddsADirectRouteIdempotentlyAndRemovesIt) {
  const RouteContext context = runTask(routes.captureDirectRoutes());
  runTask(routes.addDirectPrefix(QStringLiteral("198.18.10.1/32"), context));
  runTask(routes.addDirectPrefix(QStringLiteral("198.18.10.1/32"), context));
  // The second add must report the same success as the first, so the line is expected twice, while
  // the routing table must still show a single gateway.
  const QString ok = QStringLiteral("ROUTE_OK 198.18.10.1/32 gateway=198.18.0.1 if=%1").arg(c0);
  EXPECT_EQ(logLines(), QStringList({ok, ok}));
  EXPECT_EQ(gatewaysTo(QStringLiteral("198.18.10.1/32")), QStringList({"198.18.0.1"}));
  runTask(routes.removeDirectPrefix(QStringLiteral("198.18.10.1/32"), context));
  EXPECT_TRUE(routesTo(QStringLiteral("198.18.10.1/32")).isEmpty());
}

TEST_F(SplitTunnel, AnIpv6PrefixWithoutAnIpv6DefaultRouteIsSkipped) {
  command(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("route"),
                                 QStringLiteral("del"), QStringLiteral("default")});
  // The context is a snapshot, so the default route has to be gone before it is taken. With no
  // entry for family 6, adding the prefix writes a skip line to the log and makes no route.
  const RouteContext context = runTask(routes.captureDirectRoutes());
  ASSERT_EQ(context.count(6), 0u);
  runTask(routes.addDirectPrefix(QStringLiteral("fd00:10::1/128"), context));
  EXPECT_EQ(logLines(), QStringList({"ROUTE_SKIP_UNSUPPORTED_FAMILY fd00:10::1/128"}));
  EXPECT_TRUE(routesTo(QStringLiteral("fd00:10::1/128")).isEmpty());
}

TEST_F(SplitTunnel, CleanupAfterACrashRemovesExactlyTheRecordedRoutes) {
  {  // a run that made routes and records, then died
    const RouteContext context = runTask(routes.captureDirectRoutes());
    // Cleanup needs the recorded gateway as well as the prefixes, because only the gateway tells
    // the program's route from the user's route to the same prefix.
    routes.writeRouteContext(context);
    const QStringList statics = {QStringLiteral("198.18.10.1/32"),
                                 QStringLiteral("198.18.10.2/32")};
    for (const QString& prefix : statics) runTask(routes.addDirectPrefix(prefix, context));
    routes.saveStaticPrefixes(statics);
    runTask(routes.addDirectPrefix(QStringLiteral("198.18.20.1/32"), context));
    // The dynamic list is written straight to its file, while the static one goes through
    // saveStaticPrefixes. Cleanup has to take both into account: two static prefixes and one
    // dynamic.
    files.write(DirectRoutes::kDynamicRoutesFile, QStringLiteral("198.18.20.1/32"));
  }
  // The user's own route to a recorded prefix, through another next hop.
  command(QStringLiteral("ip"),
          {QStringLiteral("route"), QStringLiteral("append"), QStringLiteral("198.18.10.1/32"),
           QStringLiteral("via"), QStringLiteral("198.18.0.254"), QStringLiteral("metric"),
           QStringLiteral("1")});
  // Proves that both routes exist side by side before the cleanup. The different metric lets them
  // share the prefix. Without this check, the single gateway found afterwards would say little.
  ASSERT_EQ(gatewaysTo(QStringLiteral("198.18.10.1/32")),
            QStringList({"198.18.0.1", "198.18.0.254"}));

  // A new object stands for the next start. It holds nothing of what the first one did, so
  // whatever it removes it must have learnt from the files.
  DirectRoutes nextStart(powershell, files, log);
  runTask(nextStart.cleanupBypassRoutes());
  EXPECT_EQ(gatewaysTo(QStringLiteral("198.18.10.1/32")), QStringList({"198.18.0.254"}));
  EXPECT_TRUE(routesTo(QStringLiteral("198.18.10.2/32")).isEmpty());
  EXPECT_TRUE(routesTo(QStringLiteral("198.18.20.1/32")).isEmpty());
  // The records must go together with the routes, or a later start would act on them again.
  for (const QString& record : {DirectRoutes::kStaticRoutesFile, DirectRoutes::kDynamicRoutesFile,
                                DirectRoutes::kRouteContextFile}) {
    EXPECT_FALSE(files.exists(record)) << record.toStdString();
  }
}

TEST_F(SplitTunnel, ResolverRulesAreInstalledVerifiedAndRemovedAlone) {
  // QFile does not create missing folders, so the open below would fail without this.
  QDir().mkpath(m_local.filePath(QStringLiteral("winsim")));
  {
    QFile other(m_local.filePath(QStringLiteral("winsim/nrpt.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(
        R"([{"Namespace": ".corp", "NameServers": ["10.0.0.1"], "Comment": "IT", "DisplayName": "corp"}])");
  }
  ResolverRules resolver(powershell, log);
  runTask(resolver.installNrptRules(BypassRuleSet::parse(
      {QStringLiteral(".ir"), QStringLiteral("bank.com"), QStringLiteral("1.2.3.4")})));
  QStringList installed;
  for (const auto& rule : nrptRules())
    installed << rule.toObject().value(QStringLiteral("Namespace")).toString();
  EXPECT_EQ(installed, QStringList({".corp", ".ir", "bank.com", ".bank.com"}));
  EXPECT_EQ(logLines(), QStringList({"NRPT_READY namespaces=.ir,bank.com,.bank.com"}));

  runTask(resolver.removeNrptRules());
  // Removal must pick out the program's own rules and leave the one with the comment "IT". The
  // size is asserted first because the next check reads entry 0.
  ASSERT_EQ(nrptRules().size(), 1);
  EXPECT_EQ(nrptRules()[0].toObject().value(QStringLiteral("Comment")).toString(),
            QStringLiteral("IT"));

  qputenv("WINSIM_NRPT", "verify-fail");
  powershell.endWorker();  // a PowerShell takes its environment when it starts
  // When the installed rules cannot be confirmed, the install must throw, with the reason at the
  // start of the text.
  const QString failure = failureOf(
      [&] { runTask(resolver.installNrptRules(BypassRuleSet::parse({QStringLiteral(".ir")}))); });
  EXPECT_TRUE(failure.startsWith(QStringLiteral("NRPT_VERIFY_FAILED"))) << failure.toStdString();
}

// A stand-in for a process of an earlier version: a program whose image is
// "powershell.exe", running `script`. As a watcher it leaves when it sees
// the stop file.
qint64 startEarlierProcess(const QString& folder, const QString& pidFile, bool watcher,
                           const QString& script) {
  const QString program = folder + QStringLiteral("/powershell.exe");
  QFile code(program);
  code.open(QIODevice::WriteOnly | QIODevice::Truncate);
  // The loop runs 300 times with pauses of 0.02 s, so the process ends by itself after about 6 s
  // even if nobody stops it, and checks that it is alive must come sooner. The fourth argument,
  // the script path, is not read here: it only makes the command line look like a PowerShell
  // running that script.
  code.write(
      "#!/usr/bin/python3\nimport os, sys, time\npid, stop, watcher = sys.argv[1], sys.argv[2], "
      "sys.argv[3] == '1'\n"
      "for _ in range(300):\n"
      "    if watcher and os.path.exists(stop):\n        os.remove(pid)\n        sys.exit(0)\n"
      "    time.sleep(0.02)\n");
  // The file must be closed before it is started: this writes out what is buffered, and Linux
  // refuses to execute a file that is open for writing.
  code.close();
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qint64 pid = 0;
  // Swaps the ending after the last dot, so "bypass_watcher.pid" gives "bypass_watcher.stop".
  const QString stop =
      pidFile.left(pidFile.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".stop");
  QProcess::startDetached(
      program, {pidFile, stop, watcher ? QStringLiteral("1") : QStringLiteral("0"), script},
      QString(), &pid);
  // The number is known only after the start, so the record is written last. Its destructor closes
  // the file on return, which puts the number on disk before the cleanup reads it.
  QFile record(pidFile);
  record.open(QIODevice::WriteOnly | QIODevice::Truncate);
  record.write(QByteArray::number(pid));
  return pid;
}

bool alive(qint64 pid) {
  // No stat file means that the process is gone. In the file the state letter follows the name in
  // brackets, as in "123 (powershell.exe) Z 1", so the search text includes the closing bracket.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  return !stat.readAll().contains(") Z ");  // a zombie has ended
}

// Three passes share one state folder: a stranger under the recorded number, the real proxy, and
// the watcher. The last check needs the folder free of every "bypass_" file, so each pass has to
// clear up what it made.
TEST_F(SplitTunnel, LeftoversOfEarlierVersionsAreCleaned) {
  PidfdProcessHandles processHandles;
  LeftoverCleanup cleanup(processes, processHandles, powershell, clock, files);
  QTemporaryDir programs;
  const QString proxyPid = files.path(QStringLiteral("bypass_dns_proxy.pid"));
  for (const char* name :
       {"bypass_dns_proxy.ps1", "bypass_dns_proxy.ready", "bypass_dns_proxy.error"}) {
    files.write(QString::fromLatin1(name), QStringLiteral("x"));
  }
  // A PowerShell of another script under the recorded number is left alone.
  QTemporaryDir strangers;
  // The process has the right name and its number is in the record, but its command line names
  // other.ps1. This is what happens when the system gives an old number to a new process.
  const qint64 stranger = startEarlierProcess(strangers.path(), proxyPid, false,
                                              strangers.filePath(QStringLiteral("other.ps1")));
  QThread::msleep(200);
  runTask(cleanup.cleanupLegacyDnsProxy());
  QThread::msleep(100);
  EXPECT_TRUE(alive(stranger));
  ::kill(pid_t(stranger), SIGKILL);
  // The record is removed even though the process it names was spared.
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_dns_proxy.pid")));

  for (const char* name :
       {"bypass_dns_proxy.ps1", "bypass_dns_proxy.ready", "bypass_dns_proxy.error"}) {
    files.write(QString::fromLatin1(name), QStringLiteral("x"));
  }
  // Now the command line names the proxy script in the state folder, the one thing that differs
  // from the stranger, so this process must be ended.
  const qint64 proxy = startEarlierProcess(programs.path(), proxyPid, false,
                                           files.path(QStringLiteral("bypass_dns_proxy.ps1")));
  QThread::msleep(200);
  ASSERT_TRUE(alive(proxy));
  runTask(cleanup.cleanupLegacyDnsProxy());
  QThread::msleep(100);
  EXPECT_FALSE(alive(proxy));

  QTemporaryDir otherPrograms;
  const qint64 watcher =
      startEarlierProcess(otherPrograms.path(), files.path(QStringLiteral("bypass_watcher.pid")),
                          true, files.path(QStringLiteral("bypass_watcher.ps1")));
  QThread::msleep(200);
  runTask(cleanup.stopBypassWatcher());
  EXPECT_FALSE(files.exists(QStringLiteral("bypass_watcher.pid")));
  QThread::msleep(100);
  EXPECT_FALSE(alive(watcher));  // it left by itself

  // The pattern also covers the stop file, which must not stay behind, since a watcher that finds
  // one leaves at once.
  EXPECT_TRUE(
      QDir(directory.madeFolder()).entryList({QStringLiteral("bypass_*")}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace tarvolo::testing
