#include "tunnel/windows_wireguard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "failure_text.h"
#include "fake_process_handles.h"
#include "fake_protected_folders.h"
#include "platform/failure.h"
#include "split_tunnel_fixture.h"
#include "task_runner.h"
#include "tunnel/tunnel_config.h"

namespace tarvolo::testing {
namespace {

using F = FakeProcessRunner;
using namespace std::chrono_literals;

// A loopback port free for UDP and TCP, for this test process's forwarder:
// port 53 is the machine's, and tests running side by side would take it
// from one another.
quint16 forwarderPortForTest() {
  for (int tried = 0; tried < 50; ++tried) {
    QUdpSocket udp;
    if (!udp.bind(QHostAddress::LocalHost, 0)) continue;
    QTcpServer tcp;
    if (tcp.listen(QHostAddress::LocalHost, udp.localPort())) return udp.localPort();
  }
  return 0;
}

const QString kNoDirectRoute = QStringLiteral(
    "مسیر مستقیم اینترنت Windows پیدا نشد؛ اتصال برای جلوگیری از اعمال اشتباه Bypass متوقف شد.");

// A machine of service manager, WireGuard tools and PowerShell, answering
// the backend's requests and recording each as a short step name.
class WindowsWireGuardTest : public SplitTunnelFixture {
 protected:
  WindowsWireGuardTest() {
    protectedFolders.programs = {m_programs.path()};
    protectedFolders.adminOnly = {m_programs.path()};
    QDir(m_programs.path()).mkpath(QStringLiteral("WireGuard"));
    for (const char* tool : {"WireGuard/wireguard.exe", "WireGuard/wg.exe"}) {
      QFile file(m_programs.filePath(QString::fromLatin1(tool)));
      file.open(QIODevice::WriteOnly);
    }
    answer([this](const ProcessRequest& request) { return respond(request); });
  }

  std::optional<ProcessResult> respond(const ProcessRequest& request) {
    const QString program = QFileInfo(request.program).fileName();
    const QString first = request.arguments.value(0);
    if (program == QLatin1String("fltmc.exe")) return step("admin", F::exited(0));
    if (program == QLatin1String("ipconfig.exe")) return step("flushdns", F::exited(0));
    if (program == QLatin1String("sc.exe") && first == QLatin1String("query")) {
      if (pendingAnswers > 0) {
        --pendingAnswers;
        return step("query", F::exited(0, pendingState));
      }
      if (!installed)
        return step("query",
                    F::exited(1060, "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:"));
      return step("query", F::exited(0, running ? "STATE : 4  RUNNING" : "STATE : 1  STOPPED"));
    }
    if (program == QLatin1String("sc.exe"))
      return step("config", F::exited(configCode, "", "[SC] Access denied\r\n"));
    if (first == QLatin1String("/installtunnelservice")) {
      installedFrom = request.arguments.value(1);
      if (installCode == 0) {
        installed = true;
        running = runsAfterInstall;
        pendingAnswers = startPendingAnswers;
        pendingState = "STATE : 2  START_PENDING";
      }
      return step("install",
                  F::exited(installCode, "", "  Tunnel already installed and running \r\n"));
    }
    if (first == QLatin1String("/uninstalltunnelservice")) {
      installed = running = false;
      pendingAnswers = stopPendingAnswers;
      pendingState = "STATE : 3  STOP_PENDING";
      return step("uninstall", F::exited(0));
    }
    const QString script = request.arguments.value(request.arguments.size() - 1);
    static const QRegularExpression prefixValue(QStringLiteral("\\$p='([^']*)'"));
    const QString prefix = prefixValue.match(script).captured(1);
    if (script.contains(QLatin1String("Pick-Route")))
      return step("capture-routes", F::exited(0, capturedRoutes));
    if (script.contains(QLatin1String("Get-DnsClientServerAddress")))
      return step("capture-dns", F::exited(0, dnsServers));
    if (script.contains(QLatin1String("New-NetRoute"))) {
      return step("route+ " + prefix,
                  prefix == failingPrefix ? F::exited(1, "", "denied") : F::exited(0, "OK|"));
    }
    if (script.contains(QLatin1String("'HAVE|'"))) {
      static const QRegularExpression through(QStringLiteral("\\$gw='([^']*)'; \\$idx=(\\d+)"));
      const auto match = through.match(script);
      return step("list " + match.captured(1) + " " + match.captured(2),
                  F::exited(0, routesPresent));
    }
    if (script.contains(QLatin1String("Remove-NetRoute"))) {
      // One step per prefix of the removal, in its order.
      static const QRegularExpression listed(QStringLiteral("'([^']*)'[,)]"));
      for (const auto& match : listed.globalMatch(script)) steps << "route- " + match.captured(1);
      return F::exited(0);
    }
    if (script.contains(QLatin1String("Remove-DnsClientNrptRule")))
      return step("nrpt-", F::exited(0));
    if (script.contains(QLatin1String("Remove-NetFirewallRule")))
      return step("observers-", F::exited(0));
    return step("unexpected " + program, F::exited(1));
  }
  ProcessResult step(const QString& name, ProcessResult result) {
    steps << name;
    return result;
  }
  QStringList stepsWithout(const QStringList& noise) const {
    QStringList kept;
    for (const QString& s : steps) {
      if (!noise.contains(s)) kept << s;
    }
    return kept;
  }

  // What the backend does before every start and every stop.
  QStringList clearing() const {
    return {"admin", "flushdns", "nrpt-", "observers-", "uninstall", "query"};
  }

  bool installed = false;
  bool running = false;
  bool runsAfterInstall = true;
  // How many queries after an install or an uninstall see the service still
  // pending, as Windows reports it while the service starts or stops.
  int startPendingAnswers = 0;
  int stopPendingAnswers = 0;
  int pendingAnswers = 0;
  QByteArray pendingState;
  int installCode = 0;
  int configCode = 0;
  QByteArray capturedRoutes = "IPv4|198.18.0.1|7\r\n";
  QByteArray dnsServers = "198.18.0.1\r\n";
  // What a listing of an interface's routes finds.
  QByteArray routesPresent;
  // The prefix whose route cannot be made. The default matches none of the prefixes used here.
  QString failingPrefix;
  QString installedFrom;
  QStringList steps;

  FakeProtectedFolders protectedFolders;
  WireGuardTools tools{
      {processes, powershell, clock, environment, QString(),
       []() -> QCoro::Task<QString> { throw Failure(QStringLiteral("no download here")); },
       protectedFolders, [] { return QString(); }, QStringLiteral("WireGuard LLC")}};
  TunnelService service{processes, clock};
  DirectRoutes routes{powershell, files, log};
  ResolverRules resolver{powershell, log};
  const quint16 forwarderPort = forwarderPortForTest();
  ForwarderControl forwarder{clock, routes, resolver, files, log, forwarderPort};
  FakeProcessHandles processHandles;
  LeftoverCleanup leftovers{processes, processHandles, powershell, clock, files};
  WindowsWireGuard backend{{clock, processes, tools, service, routes, resolver, forwarder,
                            leftovers, files, log, powershell}};

 private:
  QTemporaryDir m_programs;
};

TEST(WindowsWireGuardRules, NormalisedRulesAndStaticPrefixes) {
  EXPECT_EQ(BypassRuleSet::parse(
                {" .IR ", "# note", "", "10.1.2.0/24", ".ir", "198.18.9.9", "*.Game.example"})
                .rules,
            BypassRuleSet::parse({".ir", "10.1.2.0/24", "198.18.9.9", "*.game.example"}).rules);
  const BypassRuleSet normalized =
      BypassRuleSet::parse({".ir", "10.1.2.0/24", "198.18.9.9", "fd00::9"});
  EXPECT_EQ(WindowsWireGuard::staticPrefixes(
                normalized, {"198.18.9.9", "1.1.1.1", "not an address", "fd00::53"}),
            QStringList({"10.1.2.0/24", "198.18.9.9/32", "fd00::9/128"}));
  // Windows compares route prefixes as text: each is placed in the one form
  // it prints, so the check after New-NetRoute finds what was added.
  // A block whose length is too long for its family is read as its address.
  EXPECT_EQ(WindowsWireGuard::staticPrefixes(
                BypassRuleSet::parse({"10.0.0.0/08", "2001:0DB8:0:0::1/128", "2001:DB8::1",
                                      "10.0.0.0/8", "FD00:0:0:0:0:0:0:0/8", "10.0.0.0/033"}),
                {"2001:0db8::53"}),
            QStringList({"10.0.0.0/8", "2001:db8::1/128", "10.0.0.0/32"}));
}

TEST_F(WindowsWireGuardTest, AStartPreparesTheBypassBeforeInstallingAndLogsReadiness) {
  running = installed = true;  // a tunnel of an earlier run: replaced
  runTask(backend.start(
      QStringLiteral("[Interface]\r\nPrivateKey = abc\r\n[Peer]\r\nAllowedIPs = 0.0.0.0/0"),
      {"10.1.2.0/24", "#off", "10.1.2.0/24"}));

  EXPECT_EQ(steps, QStringList({"admin", "flushdns", "query", "nrpt-", "observers-", "uninstall",
                                "query", "capture-routes", "capture-dns", "route+ 10.1.2.0/24",
                                "install", "query", "config", "query"}));
  EXPECT_EQ(installedFrom, files.path(QStringLiteral("Tarvolo.conf")));
  QFile config(installedFrom);
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  EXPECT_EQ(
      config.readAll(),
      QByteArray("[Interface]\nPrivateKey = abc\n[Peer]\nAllowedIPs = 0.0.0.0/1, 128.0.0.0/1\n"));
#ifndef Q_OS_WIN  // on Windows the admin folder's access list keeps it private
  EXPECT_EQ(config.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
  EXPECT_EQ(files.read(DirectRoutes::kStaticRoutesFile), QStringLiteral("10.1.2.0/24"))
      << "the DNS server gets no route: the forwarder asks it by the physical interface";
  EXPECT_EQ(files.read(DirectRoutes::kRulesFile), QStringLiteral("10.1.2.0/24"));
  EXPECT_EQ(files.read(DirectRoutes::kDnsServersFile), QStringLiteral("198.18.0.1"));
  EXPECT_EQ(logLines().last(),
            QStringLiteral("BYPASS_READY_V106 rules=10.1.2.0/24 dns=198.18.0.1"));
}

// A router (or a rogue DHCP server) names the DNS servers: none gets a
// route of its own (the forwarder asks them by the physical interface), and
// the tunnel's own addresses, ranges and special-use addresses are kept for
// the tunnel's way.
TEST(WindowsWireGuardRules, NoDnsServerGetsADirectRouteAndTheTunnelsOwnAreKeptForIt) {
  const QString config = QStringLiteral(
      "[Interface]\nAddress = 10.66.0.2/24, fd00:66::2/64\nDNS = 1.1.1.1\n"
      "[Peer]\nEndpoint = 198.18.50.1:51820\nAllowedIPs = 0.0.0.0/0\n");
  const DirectAddressFilter filter(tunnelOwnAddresses(config) + tunnelOwnRanges(config));
  const std::pair<const char*, bool> cases[] = {
      // server, asked outside the tunnel
      {"198.18.0.53", true},                         // an ordinary resolver of the network
      {"1.1.1.1", false},                            // the configuration's own DNS server
      {"198.18.50.1", false},                        // the endpoint
      {"10.66.0.2", false},                          // the tunnel's address
      {"10.66.0.1", false},                          // inside the tunnel's range
      {"fd00:66::53", false}, {"127.0.0.1", false},  // special use
      {"fe80::1", false},     {"0.0.0.0", false},   {"fd00:1::53", true},
  };
  for (const auto& [server, outside] : cases) {
    QStringList leftOut;
    const QStringList prefixes = WindowsWireGuard::staticPrefixes(
        BypassRuleSet::parse({}), {QString::fromLatin1(server)}, filter, &leftOut);
    EXPECT_TRUE(prefixes.isEmpty()) << server;
    EXPECT_EQ(leftOut.size(), outside ? 0 : 1) << server;
  }
}

TEST_F(WindowsWireGuardTest, ANetworkNamingTheTunnelsDnsServerKeepsItInTheTunnel) {
  dnsServers = "198.18.0.1\r\n1.1.1.1";
  runTask(backend.start(QStringLiteral("[Interface]\r\nDNS = 1.1.1.1\r\n"), {"10.1.2.0/24"}));
  EXPECT_EQ(files.read(DirectRoutes::kStaticRoutesFile), QStringLiteral("10.1.2.0/24"));
  EXPECT_TRUE(logLines().contains("BYPASS_DNS_KEPT_IN_TUNNEL servers=1.1.1.1"))
      << logLines().join('\n').toStdString();
}

TEST_F(WindowsWireGuardTest, TheConfigurationForARestoreIsKeptPrivateInTheAdminFolder) {
  EXPECT_FALSE(backend.configForRestore().has_value());
  backend.keepForRestore(QStringLiteral("[Interface]\nPrivateKey = k=\n"));
  EXPECT_EQ(backend.configForRestore(), QStringLiteral("[Interface]\nPrivateKey = k=\n"));
  QFile kept(files.path(WindowsWireGuard::kRestoreConfigFile));
#ifndef Q_OS_WIN  // on Windows the admin folder's access list keeps it private
  EXPECT_EQ(kept.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
  backend.forgetRestore();
  EXPECT_FALSE(backend.configForRestore().has_value());
}

// The rules decide what leaves the tunnel: kept as the configuration is,
// in the admin folder; a damaged file keeps nothing.
TEST_F(WindowsWireGuardTest, TheBypassRulesInForceAreKeptPrivateInTheAdminFolder) {
  EXPECT_FALSE(backend.keptBypassRules().has_value());
  for (const QStringList& rules : {QStringList{".ir", "10.0.0.0/8"}, QStringList{}}) {
    backend.keepBypassRules(rules);
    EXPECT_EQ(backend.keptBypassRules(), rules);
  }
  QFile kept(files.path(WindowsWireGuard::kBypassRulesFile));
#ifndef Q_OS_WIN  // on Windows the admin folder's access list keeps it private
  EXPECT_EQ(kept.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
  for (const char* damaged : {"[\".ir\"", "{\"rules\":[]}"}) {
    files.writePrivate(WindowsWireGuard::kBypassRulesFile, damaged);
    EXPECT_FALSE(backend.keptBypassRules().has_value()) << damaged;
  }
}

// However the rules came (a panel's reply, an earlier version's file), a
// start sends no more than the bound around the tunnel and says what it
// refused.
TEST_F(WindowsWireGuardTest, AStartRefusesRulesPastTheBoundAndLogsThem) {
  QStringList rules;
  for (int first = 1; first <= 223; ++first) rules << QStringLiteral("%1.0.0.0/8").arg(first);
  rules << "com"
        << "net";
  runTask(backend.start(QStringLiteral("[Interface]"), rules));
  EXPECT_EQ(files.read(DirectRoutes::kStaticRoutesFile),
            QStringLiteral("1.0.0.0/8\n2.0.0.0/8\n3.0.0.0/8\n4.0.0.0/8"));
  EXPECT_EQ(steps.filter(QStringLiteral("route+")).size(), 4);
  const QStringList refused = logLines().filter(QStringLiteral("BYPASS_RULES_REFUSED"));
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused[0].startsWith(QLatin1String("BYPASS_RULES_REFUSED rules=5.0.0.0/8,")));
  EXPECT_TRUE(refused[0].endsWith(QLatin1String(",223.0.0.0/8,com,net")))
      << refused[0].toStdString();
}

TEST_F(WindowsWireGuardTest, UnreadableDnsServersFallBackToTwoPublicOnes) {
  dnsServers = "";
  runTask(backend.start(QStringLiteral("[Interface]"), {"198.18.9.9"}));
  EXPECT_EQ(files.read(DirectRoutes::kStaticRoutesFile), QStringLiteral("198.18.9.9/32"));
  EXPECT_EQ(files.read(DirectRoutes::kDnsServersFile), QStringLiteral("1.1.1.1\n8.8.8.8"));
  EXPECT_EQ(logLines().last().toStdString(),
            "BYPASS_READY_V106 rules=198.18.9.9 dns=1.1.1.1,8.8.8.8");
}

TEST_F(WindowsWireGuardTest, RulesThatNormaliseToNothingPrepareNothing) {
  // "*." and "." hold no name once normalised, so the second list is as empty as the first.
  for (const QStringList& rules : {QStringList(), QStringList({"# all off", "  ", "*.", "."})}) {
    steps.clear();
    runTask(backend.start(QStringLiteral("[Interface]"), rules));
    // The filter also removes "query", so the service checks drop out here along with the
    // clean-up. What remains shows no capture and no route.
    EXPECT_EQ(stepsWithout(clearing()), QStringList({"install", "config"}))
        << rules.join('|').toStdString();
    EXPECT_FALSE(files.exists(DirectRoutes::kRouteContextFile));
    EXPECT_FALSE(files.exists(DirectRoutes::kRulesFile));
  }
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(WindowsWireGuardTest, WithoutAPhysicalDefaultRouteNothingIsInstalled) {
  capturedRoutes = "";
  EXPECT_EQ(failureOf([&] { runTask(backend.start(QStringLiteral("[Interface]"), {".ir"})); }),
            kNoDirectRoute);
  EXPECT_FALSE(steps.contains("install"));
  EXPECT_FALSE(files.exists(WindowsWireGuard::kConfigFile));
}

TEST_F(WindowsWireGuardTest, AFailedRouteEndsThePreparationAndTakesAwayWhatItMade) {
  failingPrefix = QStringLiteral("10.9.0.0/16");
  EXPECT_THROW(
      runTask(backend.start(QStringLiteral("[Interface]"), {"10.1.2.0/24", "10.9.0.0/16"})),
      Failure);
  EXPECT_FALSE(steps.contains("install"));
  // Both were recorded before their routes; the one made goes again.
  EXPECT_TRUE(steps.contains("route- 10.1.2.0/24")) << qPrintable(steps.join(' '));
  EXPECT_FALSE(files.exists(DirectRoutes::kStaticRoutesFile));
  EXPECT_FALSE(files.exists(DirectRoutes::kRouteContextFile));
}

TEST_F(WindowsWireGuardTest, AConfigurationThatCannotBeWrittenUndoesTheSplitTunnel) {
  // A folder where the configuration file belongs: the write fails.
  ASSERT_TRUE(QDir().mkpath(files.path(QStringLiteral("Tarvolo.conf"))));
  EXPECT_THROW(runTask(backend.start(QStringLiteral("[Interface]"), {".ir", "10.1.2.0/24"})),
               std::exception);
  EXPECT_FALSE(steps.contains("install"));
  EXPECT_TRUE(steps.contains("nrpt-")) << qPrintable(steps.join(' '));
  EXPECT_TRUE(steps.contains("route- 10.1.2.0/24")) << qPrintable(steps.join(' '));
  EXPECT_FALSE(files.exists(DirectRoutes::kStaticRoutesFile));
  EXPECT_FALSE(forwarder.running());
}

TEST_F(WindowsWireGuardTest, EveryFailedStartUndoesWhatItMade) {
  struct Case {
    const char* name;
    int installCode;
    int configCode;
    bool runs;
    QString text;
    QStringList undo;  // the steps after the install
    std::chrono::milliseconds waited;
  };
  const Case cases[] = {
      {"install refused",
       1,
       0,
       true,
       QStringLiteral(
           "راهاندازی WireGuard ویندوز ناموفق بود: Tunnel already installed and running"),
       {"install", "nrpt-", "route- 10.1.2.0/24"},
       0ms},
      {"start type kept",
       0,
       5,
       true,
       QStringLiteral("تنظیم سرویس WireGuard روی Manual ناموفق بود: [SC] Access denied"),
       {"install", "query", "config", "uninstall", "query", "nrpt-", "route- 10.1.2.0/24"},
       0ms},
      {"never runs", 0, 0, false, QStringLiteral("سرویس WireGuard ویندوز بالا نیامد."), {}, 6000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installed = running = false;
    installCode = c.installCode;
    configCode = c.configCode;
    runsAfterInstall = c.runs;
    steps.clear();
    auto probe = startTask(backend.start(QStringLiteral("[Interface]"), {"10.1.2.0/24"}));
    clock.advance(10s);
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(failureOf([&] { probe->get(); }), c.text);
    const QStringList afterInstall = steps.mid(steps.lastIndexOf("install"));
    if (!c.undo.isEmpty()) {
      EXPECT_EQ(afterInstall, c.undo);
    }
    EXPECT_FALSE(forwarder.running());
    EXPECT_FALSE(files.exists(DirectRoutes::kStaticRoutesFile));
    EXPECT_FALSE(installed && c.installCode == 0);
    // It holds the private key: it goes with the failed start.
    EXPECT_FALSE(files.exists(WindowsWireGuard::kConfigFile));
    if (c.waited > 0ms) {
      EXPECT_EQ(afterInstall.mid(afterInstall.size() - 4),
                QStringList({"uninstall", "query", "nrpt-", "route- 10.1.2.0/24"}));
      // The start type's own query before "config"; after it, nothing but
      // checks of the service until the removal; one check of the removal.
      const qsizetype config = afterInstall.indexOf("config");
      const qsizetype uninstall = afterInstall.indexOf("uninstall");
      ASSERT_GT(uninstall, config + 1);
      EXPECT_EQ(afterInstall.mid(config - 1, 1), QStringList({"query"}));
      EXPECT_EQ(afterInstall.mid(config + 1, uninstall - config - 1).count("query"),
                uninstall - config - 1);
      EXPECT_EQ(afterInstall.mid(uninstall).count("query"), 1);
    }
  }
}

TEST_F(WindowsWireGuardTest, TheServiceChecksStopAfterAbout6Seconds) {
  runsAfterInstall = false;
  auto probe = startTask(backend.start(QStringLiteral("[Interface]"), {}));
  // The simulated programs answer without using virtual time, and there are no rules to prepare,
  // so all of the 6000 ms is waiting for the service.
  clock.advance(5999ms);
  EXPECT_FALSE(probe->done);
  clock.advance(1ms);
  EXPECT_TRUE(probe->done);
}

TEST_F(WindowsWireGuardTest, StopRemovesTheRunsFilesButKeepsTheLogAndRuntime) {
  runTask(backend.start(QStringLiteral("[Interface]"), {"10.1.2.0/24"}));
  writeState("bypass_watcher.pid", "");  // not a number: nothing to end
  writeState("bypass_fqdn_ids.txt", "id-1");
  QDir(files.path(QString())).mkpath(QStringLiteral("runtime"));
  steps.clear();
  auto stopping = startTask(backend.stop());
  clock.advance(3s);  // the watcher's own wait
  ASSERT_TRUE(stopping->done);
  stopping->get();
  // The rights were asked for at the start: the process keeps them.
  EXPECT_EQ(stepsWithout({"query"}),
            QStringList({"flushdns", "nrpt-", "observers-", "route- 10.1.2.0/24", "uninstall"}));
  QStringList left = QDir(files.path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, QStringList({"bypass_diagnostic.log", "runtime"}));
  EXPECT_FALSE(files.exists(WindowsWireGuard::kConfigFile));
  EXPECT_FALSE(installed);

  steps.clear();
  runTask(backend.stop());  // again, with nothing left: nothing to clear twice
  EXPECT_EQ(steps, QStringList({"flushdns", "query"}));
}

TEST_F(WindowsWireGuardTest, ResolverRulesThatCouldNotGoKeepTheRunsFilesForTheNextTry) {
  runTask(backend.start(QStringLiteral("[Interface]"), {"10.1.2.0/24"}));
  // Only the removal of the resolver rules is refused. The remaining requests get the usual
  // answers.
  answer([this](const ProcessRequest& request) -> std::optional<ProcessResult> {
    if (request.arguments.join(QLatin1Char(' '))
            .contains(QLatin1String("Remove-DnsClientNrptRule")))
      return step("nrpt- refused", F::exited(1, "", "Access is denied."));
    return respond(request);
  });
  runTask(backend.stop());
  // The refusal does not keep the tunnel up. What stays are the records, from which the next stop
  // learns that there is still work to do.
  EXPECT_FALSE(installed);
  EXPECT_TRUE(backend.hasLeftovers());
  answer([this](const ProcessRequest& request) { return respond(request); });
  steps.clear();
  runTask(backend.stop());
  EXPECT_TRUE(steps.contains("nrpt-"));
  EXPECT_FALSE(backend.hasLeftovers());
}

TEST_F(WindowsWireGuardTest, AFileThatCannotBeDeletedEndsTheDeletionQuietly) {
  runTask(backend.start(QStringLiteral("[Interface]"), {"10.1.2.0/24"}));
  // A folder under a file's name cannot be deleted as a file.
  QFile::remove(files.path(DirectRoutes::kRulesFile));
  writeState("bypass_watcher.ps1", "# an earlier version's watcher");
  QDir(files.path(QString())).mkpath(DirectRoutes::kRulesFile + QStringLiteral("/x"));
  runTask(backend.stop());
  EXPECT_FALSE(files.exists(WindowsWireGuard::kConfigFile));
  EXPECT_TRUE(files.exists(DirectRoutes::kRulesFile));
  EXPECT_TRUE(files.exists(QStringLiteral("bypass_watcher.ps1")));  // after it in the order
}

TEST_F(WindowsWireGuardTest, AServiceThatStaysIsWaitedForAtMost16Times) {
  installed = running = true;
  // The uninstall reports success but leaves the installed flag set, so each later query still
  // finds the service running.
  answer([this](const ProcessRequest& request) -> std::optional<ProcessResult> {
    if (request.arguments.value(0) == QLatin1String("/uninstalltunnelservice"))
      return step("uninstall", F::exited(0));
    return respond(request);
  });
  auto probe = startTask(backend.uninstall(QStringLiteral("C:\\WireGuard\\wireguard.exe")));
  // Sixteen queries take 3200 ms in all, 200 ms each, so there is also a wait after the last one.
  clock.advance(3199ms);
  EXPECT_FALSE(probe->done);
  clock.advance(1ms);
  ASSERT_TRUE(probe->done);
  // Giving up is not an error: the task ends without throwing although the service is still there.
  probe->get();
  EXPECT_EQ(steps.count("query"), 16);
}

TEST_F(WindowsWireGuardTest, TheCleanUpOfAnEarlierRunIsDoneOnceWhenItsStopFinished) {
  struct Case {
    const char* name;
    bool serviceLeft;
    const char* fileLeft;
    bool cleared;
  };
  const Case cases[] = {
      {"the stop finished", false, nullptr, false},
      {"a service left", true, nullptr, true},
      {"a route record left", false, "bypass_static_routes.txt", true},
      {"a configuration left", false, "Tarvolo.conf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runTask(backend.stop());
    installed = c.serviceLeft;
    running = false;
    const QString fileLeft = QString::fromLatin1(c.fileLeft ? c.fileLeft : "");
    if (!fileLeft.isEmpty()) writeState(fileLeft, "");
    steps.clear();
    runTask(backend.start(QStringLiteral("[Interface]"), {}));
    EXPECT_EQ(steps.contains("nrpt-"), c.cleared);
    EXPECT_EQ(steps.contains("uninstall"), c.cleared);
    EXPECT_TRUE(steps.contains("install"));
  }
}

TEST_F(WindowsWireGuardTest, PendingServicesAreWaitedForNeitherFailedNorTakenAsDone) {
  // Starting: neither a failure nor running, within the start window.
  startPendingAnswers = 1 + 6;  // the start type's query, then six checks
  auto starting = startTask(backend.start(QStringLiteral("[Interface]"), {}));
  clock.advance(1499ms);
  EXPECT_FALSE(starting->done);
  clock.advance(1ms);
  ASSERT_TRUE(starting->done);
  EXPECT_NO_THROW(starting->get());

  // Stopping: the removal ends once the service no longer runs; Windows
  // finishes it by itself.
  stopPendingAnswers = 4;
  steps.clear();
  auto removing = startTask(backend.uninstall(QStringLiteral("C:\\WireGuard\\wireguard.exe")));
  ASSERT_TRUE(removing->done);
  EXPECT_EQ(steps, QStringList({"uninstall", "query"}));

  // The next start takes the service on its way out for nothing left, and
  // waits for it to go just before its install: a service still stopping
  // cannot be installed over.
  startPendingAnswers = 0;
  steps.clear();
  auto next = startTask(backend.start(QStringLiteral("[Interface]"), {}));
  clock.advance(399ms);
  EXPECT_FALSE(steps.contains("install"));
  clock.advance(1ms);
  const QStringList untilInstalled = stepsWithout({"admin", "flushdns"});
  EXPECT_EQ(untilInstalled.mid(0, untilInstalled.indexOf("install") + 1),
            QStringList({"query", "query", "query", "query", "install"}))
      << "nothing left, then three checks until it is gone";
  ASSERT_TRUE(next->done);
  EXPECT_NO_THROW(next->get());

  // At the program's end nothing follows: the stop waits until it is gone.
  backend.refuseStarts();
  stopPendingAnswers = 3;
  steps.clear();
  auto last = startTask(backend.stop());
  clock.advance(599ms);
  EXPECT_FALSE(last->done);
  clock.advance(1ms);
  ASSERT_TRUE(last->done);
  EXPECT_EQ(stepsWithout({"admin", "flushdns", "nrpt-", "observers-"}),
            QStringList({"uninstall", "query", "query", "query", "query"}));
}

TEST_F(WindowsWireGuardTest, AStartRefusedUnderWayTakesDownWhatItMadeAndNoLaterStartRuns) {
  struct Case {
    const char* name;
    QString refusedAt;  // the step during which the program begins to end
    QStringList after;  // the steps that follow it
  };
  const Case cases[] = {
      {"while the routes are read", "capture-routes", {"nrpt-"}},
      {"while a route is made", "route+ 10.1.2.0/24", {"nrpt-", "route- 10.1.2.0/24"}},
      {"while the service starts", "config", {"uninstall", "query", "nrpt-", "route- 10.1.2.0/24"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsWireGuard fresh{{clock, processes, tools, service, routes, resolver, forwarder,
                            leftovers, files, log, powershell}};
    installed = running = false;
    runsAfterInstall = false;  // it would stay START_PENDING
    steps.clear();
    answer([this, &fresh, &c](const ProcessRequest& request) -> std::optional<ProcessResult> {
      std::optional<ProcessResult> result = respond(request);
      if (steps.last() == c.refusedAt) fresh.refuseStarts();
      return result;
    });
    auto probe = startTask(fresh.start(QStringLiteral("[Interface]"), {"10.1.2.0/24"}));
    clock.advance(10s);
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(failureOf([&] { probe->get(); }), QStringLiteral("برنامه در حال بسته شدن است."));
    EXPECT_EQ(steps.mid(steps.indexOf(c.refusedAt) + 1), c.after);
    EXPECT_FALSE(installed);
    EXPECT_FALSE(forwarder.running());

    steps.clear();
    EXPECT_THROW(runTask(fresh.start(QStringLiteral("[Interface]"), {})), Failure);
    EXPECT_TRUE(steps.isEmpty());
    runTask(fresh.stop());  // a stop still runs, and leaves nothing for the next start
    EXPECT_FALSE(fresh.hasLeftovers());
  }
}

TEST_F(WindowsWireGuardTest, WithoutAdministratorRightsNothingRuns) {
  answer([this](const ProcessRequest& request) -> std::optional<ProcessResult> {
    if (request.program == QLatin1String("fltmc.exe")) return step("admin", F::exited(1));
    return respond(request);
  });
  EXPECT_THROW(runTask(backend.start(QStringLiteral("[Interface]"), {".ir"})), Failure);
  EXPECT_THROW(runTask(backend.stop()), Failure);
  // One entry from the start and one from the stop: each ends at the rights check, before anything
  // on the machine is read or changed.
  EXPECT_EQ(steps, QStringList({"admin", "admin"}));
}

TEST_F(WindowsWireGuardTest, AResumeWithoutATunnelOrItsRunFilesDoesNothing) {
  runTask(backend.resumeSplitTunnel());  // no tunnel
  EXPECT_EQ(steps, QStringList({"query"}));

  installed = running = true;  // a tunnel, but no record of its rules
  steps.clear();
  runTask(backend.resumeSplitTunnel());
  // The service is found running, but without saved rules there is nothing to rebuild, so no
  // script follows the query.
  EXPECT_EQ(steps, QStringList({"query"}));
  EXPECT_FALSE(forwarder.running());
}

TEST_F(WindowsWireGuardTest, AForwarderThatCannotComeBackTakesItsResolverRulesAlong) {
  // The forwarder's port is taken.
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, forwarderPort));
  installed = running = true;
  routes.saveRules({".ir"});
  routes.writeRouteContext({{4, {QStringLiteral("198.18.0.1"), 7}}});
  EXPECT_NO_THROW(runTask(backend.resumeSplitTunnel()));
  EXPECT_FALSE(forwarder.running());
  EXPECT_EQ(steps, QStringList({"query", "nrpt-"}));
  ASSERT_FALSE(logLines().isEmpty());
  EXPECT_TRUE(logLines().last().startsWith(QLatin1String("BYPASS_RESUME_FAIL ")))
      << logLines().last().toStdString();
}

// A program that ended without its stop left the tunnel running: the
// forwarder it brings back protects the tunnel's ranges as the start's did,
// so no answer inside them gets a direct route.
TEST_F(WindowsWireGuardTest, AResumedForwarderKeepsTheTunnelsRangesInTheTunnel) {
  QUdpSocket holder;  // the forwarder's own start is not what this shows
  ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, forwarderPort));
  installed = running = true;
  files.writePrivate(WindowsWireGuard::kConfigFile,
                     "[Interface]\nAddress = 10.66.0.2/24, fd00:66::2/64\n"
                     "[Peer]\nEndpoint = 198.18.50.1:51820\nAllowedIPs = 0.0.0.0/0\n");
  routes.saveRules({".ir"});
  routes.writeRouteContext({{4, {QStringLiteral("198.18.0.1"), 7}}});
  runTask(backend.resumeSplitTunnel());
  const QList<IpAddress> inside = {*parseIpAddress(QStringLiteral("10.66.0.9")),
                                   *parseIpAddress(QStringLiteral("fd00:66::9")),
                                   *parseIpAddress(QStringLiteral("198.18.50.1"))};
  runTask(
      forwarder.routeAnswerAddresses(QStringLiteral("bank.ir"), inside, routes.readRouteContext()));
  EXPECT_TRUE(logLines().contains("DNS_BYPASS_ROUTE_REFUSED 10.66.0.9,fd00:66::9,198.18.50.1"))
      << logLines().join('\n').toStdString();
}

TEST_F(WindowsWireGuardTest, TheRunsRoutesFollowANewPhysicalNetwork) {
  runTask(backend.start(QStringLiteral("[Interface]"), {"10.1.2.0/24"}));
  writeState(DirectRoutes::kDynamicRoutesFile, "198.18.30.1/32\n198.18.30.");  // last line cut
  const RouteContext before = routes.readRouteContext();
  ASSERT_EQ(before, (RouteContext{{4, {QStringLiteral("198.18.0.1"), 7}}}));

  // No physical default route (cable out): nothing is asked.
  steps.clear();
  EXPECT_FALSE(runTask(backend.followPhysicalNetwork({}, {})));
  EXPECT_TRUE(steps.isEmpty());

  // The same one: one listing; what is there stays, what vanished (the
  // adapter went down and came back) is made again, on the same gateway and
  // interface, in one batch, and the log says how many.
  struct Case {
    QByteArray present;
    QStringList made;
  };
  const QList<Case> cases = {
      {"HAVE|10.1.2.0/24\r\nHAVE|198.18.30.1/32\r\nHAVE|0.0.0.0/0\r\n", {}},
      {"HAVE|10.1.2.0/24\r\nHAVE|198.18.0.1/32\r\n", {"route+ 198.18.30.1/32"}},
      {"", {"route+ 10.1.2.0/24", "route+ 198.18.30.1/32"}},
  };

  for (const Case& c : cases) {
    routesPresent = c.present;
    steps.clear();
    const qsizetype logged = logLines().size();
    EXPECT_FALSE(runTask(backend.followPhysicalNetwork(before, {"198.18.0.1"})));
    EXPECT_EQ(steps, QStringList({"list 198.18.0.1 7"}) + c.made) << c.present.toStdString();
    EXPECT_EQ(routes.readRouteContext(), before);
    const QStringList added = logLines().mid(logged);
    if (c.made.isEmpty()) {
      EXPECT_TRUE(added.isEmpty()) << added.join(QLatin1Char('\n')).toStdString();
    } else {
      ASSERT_FALSE(added.isEmpty());
      EXPECT_TRUE(added.last().startsWith(
          QStringLiteral("ROUTES_REMADE count=%1 of=2 through=4|198.18.0.1|7 ms=")
              .arg(c.made.size())))
          << added.last().toStdString();
    }
  }
  // A listing that does not answer makes nothing: the next look tries again.
  steps.clear();
  routesPresent.clear();
  answer([this](const ProcessRequest& request) -> std::optional<ProcessResult> {
    if (request.arguments.value(request.arguments.size() - 1).contains(QLatin1String("'HAVE|'")))
      return step("list", F::exited(1));
    return respond(request);
  });
  EXPECT_FALSE(runTask(backend.followPhysicalNetwork(before, {"198.18.0.1"})));
  EXPECT_EQ(steps, QStringList({"list"}));
  answer([this](const ProcessRequest& request) { return respond(request); });
  routesPresent = "HAVE|10.1.2.0/24\r\nHAVE|198.18.0.1/32\r\nHAVE|198.18.30.1/32\r\n";
  steps.clear();

  const RouteContext after = {{4, {QStringLiteral("198.18.2.1"), 9}}};
  EXPECT_TRUE(runTask(backend.followPhysicalNetwork(after, {"198.18.2.53"})));
  // Neither network's DNS server has a route of its own.
  EXPECT_EQ(steps, QStringList({"route+ 10.1.2.0/24", "route+ 198.18.30.1/32", "route- 10.1.2.0/24",
                                "route- 198.18.30.1/32"}));
  EXPECT_EQ(routes.readRouteContext(), after);
  EXPECT_EQ(files.read(DirectRoutes::kStaticRoutesFile), QStringLiteral("10.1.2.0/24"));
  EXPECT_EQ(files.read(DirectRoutes::kDnsServersFile), QStringLiteral("198.18.2.53"));
  EXPECT_TRUE(logLines().last().startsWith(
      QStringLiteral("NETWORK_MOVED from=4|198.18.0.1|7 to=4|198.18.2.1|9 routes=2 ms=")));

  // The IPv4 route gone and an IPv6 one there: the IPv4 routes wait where
  // they are, the IPv6 prefixes get theirs.
  steps.clear();
  const RouteContext v6 = {{6, {QStringLiteral("fd00::1"), 9}}};
  EXPECT_TRUE(runTask(backend.followPhysicalNetwork(v6, {"198.18.2.53"})));
  const RouteContext both = {*after.begin(), *v6.begin()};
  EXPECT_EQ(routes.readRouteContext(), both);
  EXPECT_TRUE(steps.filter(QStringLiteral("route- ")).isEmpty())
      << steps.join(QLatin1Char(',')).toStdString();
  EXPECT_FALSE(runTask(backend.followPhysicalNetwork(v6, {"198.18.2.53"})));

  // A move that cannot make a route keeps the old ones and is tried again.
  failingPrefix = QStringLiteral("10.1.2.0/24");
  steps.clear();
  EXPECT_THROW(runTask(backend.followPhysicalNetwork({{4, {QStringLiteral("198.18.4.1"), 11}}},
                                                     {"198.18.2.53"})),
               Failure);
  EXPECT_EQ(routes.readRouteContext(), both);
  // Its two new routes are taken away again (through the new gateway,
  // which only the clean-up of a move knows; see the direct routes' tests).
  EXPECT_EQ(steps.filter(QStringLiteral("route-")).size(), 2);
}

}  // namespace
}  // namespace tarvolo::testing
