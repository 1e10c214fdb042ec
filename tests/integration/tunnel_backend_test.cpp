// The tunnel backend in the client machine of the test bed: the Windows
// stand-ins, real routes, a real forwarder on 127.0.0.1:53 and a real
// WireGuard tunnel to a server in the server machine. The product's waits
// run ten times faster on a scaled clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <csignal>
#include <map>

#include "dns_builder.h"
#include "failure_text.h"
#include "observations.h"
#include "platform/failure.h"
#include "platform/linux/pidfd_process_handles.h"
#include "platform/linux/posix_protected_folders.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "platform/qt/system_environment.h"
#include "scaled_clock.h"
#include "task_runner.h"
#include "test_store.h"
#include "tunnel/tunnel_stack.h"

namespace tarvolo::testing {
namespace {

const QString kServerName = QStringLiteral("tvt1");
const QString kServerPort = QStringLiteral("51821");
const QString kClientAddress = QStringLiteral("198.19.81.2/32");

CommandResult testbed(const QStringList& arguments) {
  return command(QString::fromUtf8(TARVOLO_TESTBED), arguments);
}

// The routes to exactly this prefix as "GATEWAY@DEVICE".
QStringList routesVia(const QString& prefix) {
  QStringList routes;
  for (const auto& route : routesTo(prefix)) {
    const QJsonObject r = route.toObject();
    routes << r.value(QStringLiteral("gateway")).toString() + QLatin1Char('@') +
                  r.value(QStringLiteral("dev")).toString();
  }
  return routes;
}

bool linkExists(const QString& name) {
  return QFile::exists(QStringLiteral("/sys/class/net/") + name);
}

class TunnelBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsEmpty("TESTBED_PREFIX")) return;
    if (qEnvironmentVariableIsSet("TARVOLO_START_AND_WAIT")) {  // a child uses its parent's server
      serverKey() = qEnvironmentVariable("TARVOLO_SERVER_KEY");
      return;
    }
    const CommandResult up = testbed({QStringLiteral("wg-server"), QStringLiteral("up"),
                                      kServerName, kServerPort, QStringLiteral("198.19.81.1/24")});
    serverKey() = QString::fromUtf8(up.output).trimmed();
  }
  static void TearDownTestSuite() {
    if (qEnvironmentVariableIsEmpty("TESTBED_PREFIX") ||
        qEnvironmentVariableIsSet("TARVOLO_START_AND_WAIT"))
      return;
    testbed({QStringLiteral("wg-server"), QStringLiteral("down"), kServerName});
  }
  static QString& serverKey() {
    static QString key;
    return key;
  }

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TESTBED_PREFIX"))
      GTEST_SKIP() << "runs in the test bed's client machine";
    ASSERT_FALSE(serverKey().isEmpty());
    if (!qEnvironmentVariableIsSet(
            "TARVOLO_START_AND_WAIT")) {  // a child keeps its parent's machine
      qputenv("LOCALAPPDATA", m_local.path().toUtf8());
      qputenv("WINSIM_STATE", m_local.filePath(QStringLiteral("winsim")).toUtf8());
      qputenv("ProgramData", m_local.filePath(QStringLiteral("ProgramData")).toUtf8());
      // The program's waits run kClockFactor times faster here; so do the
      // service's pending states of the Windows profile (1.5 s starting,
      // 0.8 s stopping, tools/winsim/winsim_costs.py), so that they stand
      // to the program's waits for them (24 looks 250 ms apart for a start,
      // 16 looks 200 ms apart for a removal) as on Windows. Unscaled, a
      // start on a loaded machine outlasted the shortened looks.
      if (qgetenv("WINSIM_COSTS") == "windows") {
        if (!qEnvironmentVariableIsSet("WINSIM_START_PENDING"))
          qputenv("WINSIM_START_PENDING", QByteArray::number(1.5 / kClockFactor));
        if (!qEnvironmentVariableIsSet("WINSIM_STOP_PENDING"))
          qputenv("WINSIM_STOP_PENDING", QByteArray::number(0.8 / kClockFactor));
      }
    }
    stack = std::make_unique<TunnelStack>(
        TunnelStack::Facilities{processes, clock, environment, protectedFolders, processHandles,
                                network, Settings{}, QCoreApplication::applicationDirPath()});
    const KeyPair keys = runTask(stack->bridge().keypair());
    ASSERT_EQ(testbed({QStringLiteral("wg-server"), QStringLiteral("peer"), kServerName,
                       keys.publicKey, kClientAddress})
                  .exitCode,
              0);
    config =
        QStringLiteral(
            "[Interface]\r\nPrivateKey = %1\r\nAddress = %2\r\n\r\n[Peer]\r\nPublicKey = %3\r\n"
            "Endpoint = 198.18.1.2:%4\r\nAllowedIPs = 0.0.0.0/0, ::/0\r\nPersistentKeepalive = "
            "1\r\n")
            .arg(keys.privateKey, kClientAddress, serverKey(), kServerPort);
  }
  void TearDown() override {
    if (stack) {
      try {
        runTask(stack->bridge().stop());
      } catch (...) {
      }
    }
    qunsetenv("WINSIM_SERVICE");
  }

  // A file of the admin folder, where the tunnel configuration lives.
  QString adminFile(const QString& name) const {
    return m_local.filePath(QStringLiteral("ProgramData/Tarvolo/") + name);
  }
  // A run's records and the diagnostic log: in the admin folder too.
  QString state(const QString& name) const { return adminFile(name); }
  QStringList runFiles() const {
    return QDir(m_local.filePath(QStringLiteral("ProgramData/Tarvolo")))
        .entryList({QStringLiteral("bypass_*")}, QDir::Files);
  }
  // The user's folder, where earlier versions kept them: never written.
  QStringList userFiles() const {
    return QDir(m_local.filePath(QStringLiteral("Tarvolo")))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }
  QStringList logLines() const {
    return diagnosticLogLines(m_local.filePath(QStringLiteral("ProgramData/Tarvolo")));
  }
  QStringList resolverNamespaces() const {
    QStringList namespaces;
    for (const auto& rule : standInResolverRules(m_local.path())) {
      namespaces << rule.toObject().value(QStringLiteral("Namespace")).toString();
    }
    return namespaces;
  }
  bool serviceInstalled() {
    return command(QStringLiteral("sc.exe"),
                   {QStringLiteral("query"), QStringLiteral("WireGuardTunnel$Tarvolo")})
               .exitCode == 0;
  }
  // The first address `getent` gives for `name` through the machine's
  // system resolver, as any program would look it up; empty when none. The
  // event loop runs meanwhile: the forwarder lives in this process.
  QString lookUp(const QString& name) {
    const ProcessResult result = runTask(processes.run(
        {QStringLiteral("getent"), {QStringLiteral("ahostsv4"), name}, {}, Milliseconds(20000)}));
    return result.outputText().section(QLatin1Char(' '), 0, 0).trimmed();
  }
  // Whether the tunnel service is gone within the removal's bound: a stop
  // leaves it no longer running, and one still stopping on its way out
  // goes by itself (16 checks, 200 ms apart, as the next start waits).
  bool serviceGoneSoon() {
    QElapsedTimer waited;
    waited.start();
    while (serviceInstalled()) {
      if (waited.elapsed() > 3200) return false;
      QThread::msleep(50);
    }
    return true;
  }
  // Everything a stopped tunnel must have taken away.
  void expectNothingLeft() {
    EXPECT_TRUE(serviceGoneSoon());
    EXPECT_FALSE(linkExists(QStringLiteral("Tarvolo")));
    EXPECT_FALSE(stack->forwarder().running());
    EXPECT_TRUE(dnsPortFree());
    for (const char* prefix :
         {"198.18.0.1/32", "fd00:0:0:1::1/128", "198.18.10.1/32", "0.0.0.0/1", "198.18.1.2/32"}) {
      EXPECT_TRUE(routesVia(QString::fromLatin1(prefix)).isEmpty()) << prefix;
    }
    EXPECT_TRUE(resolverNamespaces().isEmpty());
    EXPECT_EQ(runFiles(), QStringList({"bypass_diagnostic.log"}));
    EXPECT_TRUE(userFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(adminFile(QStringLiteral("Tarvolo.conf"))));
  }
  // The stand-ins' record of the tunnel service: read, not asked for, so it
  // can be watched every fraction of a millisecond.
  // One marked for deletion whose stop has completed counts as gone, as the
  // service manager reports it (the stand-in deletes it at the next look).
  bool serviceRecorded() const {
    QFile record(m_local.filePath(QStringLiteral("winsim/services/WireGuardTunnel_Tarvolo.json")));
    if (!record.open(QIODevice::ReadOnly)) return false;
    const QJsonObject fields = QJsonDocument::fromJson(record.readAll()).object();
    if (!fields.value(QStringLiteral("marked_for_delete")).toBool()) return true;
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return now < fields.value(QStringLiteral("stop_pending_until")).toDouble();
  }

  static constexpr int kClockFactor = 10;
  QtClock realClock;
  ScaledClock clock{kClockFactor};
  QtProcessRunner processes{realClock};
  SystemEnvironment environment;
  PosixProtectedFolders protectedFolders{environment};
  PidfdProcessHandles processHandles;
  QNetworkAccessManager network;
  std::unique_ptr<TunnelStack> stack;
  QString config;

 private:
  QTemporaryDir m_local;
};

TEST_F(TunnelBackendTest, AStartWithTheDefaultRuleSplitsTheTrafficAndStopTakesItAllAway) {
  runTask(stack->bridge().start(config));  // the default rule: ".ir"

  // The DNS servers have no route of their own: the forwarder asks them by
  // the physical interface.
  EXPECT_TRUE(routesVia(QStringLiteral("198.18.0.1/32")).isEmpty());
  EXPECT_TRUE(routesVia(QStringLiteral("fd00:0:0:1::1/128")).isEmpty());
  EXPECT_EQ(routesVia(QStringLiteral("0.0.0.0/1")), QStringList({"@Tarvolo"}));
  EXPECT_EQ(resolverNamespaces(), QStringList({".ir"}));
  EXPECT_TRUE(stack->forwarder().running());
  EXPECT_TRUE(runTask(stack->bridge().isUp()));
  EXPECT_EQ(logLines().last(),
            QStringLiteral("BYPASS_READY_V106 rules=.ir dns=198.18.0.1,fd00:0:0:1::1"));
  struct stat configMode {};
  ASSERT_EQ(
      ::stat(adminFile(QStringLiteral("Tarvolo.conf")).toLocal8Bit().constData(), &configMode), 0);
  EXPECT_EQ(configMode.st_mode & 0777, 0600u);
  EXPECT_TRUE(protectedFolders.onlyAdminsCanChange(adminFile(QStringLiteral("Tarvolo.conf"))));
  EXPECT_TRUE(userFiles().isEmpty()) << "nothing where the user can write";

  bool shook = false;
  for (int i = 0; i < 100 && !shook; ++i) {  // up to 10 s
    shook = runTask(stack->bridge().hasRecentHandshake());
    if (!shook) spinFor(100);
  }
  EXPECT_TRUE(shook);

  // A name under ".ir" through the forwarder: its route exists, and is
  // logged, by the time the answer arrives.
  QUdpSocket client;
  client.setProxy(QNetworkProxy::NoProxy);
  ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
  QStringList routesAtAnswer;
  bool loggedAtAnswer = false;
  QByteArray answer;
  QObject::connect(&client, &QUdpSocket::readyRead, [&] {
    answer = client.receiveDatagram().data();
    routesAtAnswer = routesVia(QStringLiteral("198.18.10.1/32"));
    loggedAtAnswer = logLines().contains(QStringLiteral("DNS_BYPASS_ROUTE 198.18.10.1/32"));
  });
  client.writeDatagram(DnsBuilder(0x4242, 0x0100).question(QStringLiteral("BANK.ir.")).bytes(),
                       QHostAddress::LocalHost, 53);
  spinUntil([&] { return !answer.isEmpty(); }, 10000);
  ASSERT_FALSE(answer.isEmpty());
  EXPECT_EQ(answer.left(2), QByteArray("\x42\x42"));
  EXPECT_EQ(routesAtAnswer, QStringList({"198.18.0.1@c0"}));
  EXPECT_TRUE(loggedAtAnswer);

  runTask(stack->bridge().stop());
  expectNothingLeft();
  EXPECT_TRUE(logLines().contains(
      QStringLiteral("BYPASS_READY_V106 rules=.ir dns=198.18.0.1,fd00:0:0:1::1")));
}

TEST_F(TunnelBackendTest, ALookupByAnyProgramFollowsTheResolverRules) {
  runTask(stack->bridge().start(config));  // the default rule: ".ir"

  // A bypass name: answered, and its direct route made by then.
  EXPECT_EQ(lookUp(QStringLiteral("bank.ir")), QStringLiteral("198.18.10.1"));
  EXPECT_EQ(routesVia(QStringLiteral("198.18.10.1/32")), QStringList({"198.18.0.1@c0"}));
  EXPECT_TRUE(logLines().contains(QStringLiteral("DNS_BYPASS_ROUTE 198.18.10.1/32")));
  // The forwarder asked the physical DNS servers by the physical interface:
  // neither has a route of its own.
  EXPECT_TRUE(routesVia(QStringLiteral("198.18.0.1/32")).isEmpty());
  EXPECT_TRUE(routesVia(QStringLiteral("fd00:0:0:1::1/128")).isEmpty());
  // A name outside the rules: the normal DNS server answers; no route.
  EXPECT_EQ(lookUp(QStringLiteral("game.example.com")), QStringLiteral("198.18.20.1"));
  EXPECT_TRUE(routesVia(QStringLiteral("198.18.20.1/32")).isEmpty());

  runTask(stack->bridge().stop());
  expectNothingLeft();
  EXPECT_TRUE(routesVia(QStringLiteral("198.18.10.1/32")).isEmpty());
  // The rules are gone from the resolver: a bypass name is answered by the
  // normal DNS server again, without the forwarder and without a route.
  EXPECT_EQ(lookUp(QStringLiteral("news.ir")), QStringLiteral("198.18.10.3"));
  EXPECT_TRUE(routesVia(QStringLiteral("198.18.10.3/32")).isEmpty());
}

TEST_F(TunnelBackendTest, AProgramThatEndedWithoutItsStopGetsItsForwarderBackNextTime) {
  runTask(stack->bridge().start(config));  // the default rule: ".ir"
  EXPECT_EQ(lookUp(QStringLiteral("bank.ir")), QStringLiteral("198.18.10.1"));

  // The program ends without its stop: its forwarder goes with it, the
  // tunnel, its routes and its resolver rules stay.
  stack = std::make_unique<TunnelStack>(
      TunnelStack::Facilities{processes, clock, environment, protectedFolders, processHandles,
                              network, Settings{}, QCoreApplication::applicationDirPath()});
  EXPECT_TRUE(dnsPortFree());
  EXPECT_TRUE(runTask(stack->bridge().isUp()));

  runTask(stack->bridge().resumeSplitTunnel());
  EXPECT_TRUE(stack->forwarder().running());
  EXPECT_TRUE(logLines().contains(QStringLiteral("BYPASS_RESUMED rules=.ir")));
  EXPECT_EQ(lookUp(QStringLiteral("www.shop.ir")), QStringLiteral("198.18.10.2"));
  EXPECT_EQ(routesVia(QStringLiteral("198.18.10.2/32")), QStringList({"198.18.0.1@c0"}));
  runTask(stack->bridge().resumeSplitTunnel());  // running already: nothing changes
  EXPECT_EQ(logLines().filter(QStringLiteral("BYPASS_RESUMED")).size(), 1);

  // The stop takes away the routes of both runs.
  runTask(stack->bridge().stop());
  expectNothingLeft();
  EXPECT_TRUE(routesVia(QStringLiteral("198.18.10.2/32")).isEmpty());
}

TEST_F(TunnelBackendTest, AStartOnARunningTunnelReplacesIt) {
  runTask(stack->bridge().start(config));
  QFile first(QStringLiteral("/sys/class/net/Tarvolo/ifindex"));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  const QByteArray before = first.readAll();
  runTask(stack->bridge().start(config));
  QFile second(QStringLiteral("/sys/class/net/Tarvolo/ifindex"));
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_NE(second.readAll(), before);  // a new interface
  EXPECT_TRUE(runTask(stack->bridge().isUp()));
  EXPECT_TRUE(stack->forwarder().running());
  EXPECT_EQ(resolverNamespaces(), QStringList({".ir"}));
}

TEST_F(TunnelBackendTest, AnEmptyRuleListPreparesNothing) {
  QTemporaryDir storeDir;
  auto store = openTestStore(storeDir);
  runTask(stack->bridge().applyBypassRules({}, *store));
  runTask(stack->bridge().start(config));
  EXPECT_TRUE(runTask(stack->bridge().isUp()));
  EXPECT_TRUE(routesVia(QStringLiteral("198.18.0.1/32")).isEmpty());
  EXPECT_FALSE(stack->forwarder().running());
  EXPECT_TRUE(resolverNamespaces().isEmpty());
  EXPECT_TRUE(runFiles().isEmpty());
  EXPECT_TRUE(QFile::exists(adminFile(QStringLiteral("Tarvolo.conf"))));
}

TEST_F(TunnelBackendTest, AServiceThatNeverRunsIsRemovedAgain) {
  qputenv("WINSIM_SERVICE", "dies");
  EXPECT_EQ(failureOf([&] { runTask(stack->bridge().start(config)); }),
            QStringLiteral("سرویس WireGuard ویندوز بالا نیامد."));
  EXPECT_FALSE(serviceInstalled());
  EXPECT_FALSE(stack->forwarder().running());
  EXPECT_TRUE(routesVia(QStringLiteral("198.18.0.1/32")).isEmpty());
  EXPECT_TRUE(resolverNamespaces().isEmpty());
}

// The client killed in the middle of a start: this test binary again, in a
// child process that starts the tunnel and is killed once the configuration
// is written; then a new stop here.
TEST_F(TunnelBackendTest, AClientKilledDuringAStartLeavesNothingAfterTheNextStop) {
  if (qEnvironmentVariableIsSet("TARVOLO_START_AND_WAIT")) {
    runTask(stack->bridge().start(config));
    spinFor(60000);
    return;
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TARVOLO_START_AND_WAIT"), QStringLiteral("1"));
  env.insert(QStringLiteral("TARVOLO_SERVER_KEY"), serverKey());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=*AClientKilledDuringAStart*")});
  ASSERT_TRUE(child.waitForStarted());
  QDeadlineTimer guard(30000);
  while (!QFile::exists(adminFile(QStringLiteral("Tarvolo.conf"))) && !guard.hasExpired())
    QThread::msleep(2);
  ASSERT_FALSE(guard.hasExpired());
  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished();
  // The installer the child had started finishes on its own.
  for (QDeadlineTimer installing(30000); !installing.hasExpired(); QThread::msleep(20)) {
    if (command(QStringLiteral("pgrep"),
                {QStringLiteral("-f"), QStringLiteral("installtunnelservice")})
            .exitCode != 0)
      break;
  }
  ASSERT_FALSE(resolverNamespaces().isEmpty());  // the start had got that far

  runTask(stack->bridge().stop());
  expectNothingLeft();
}

// The step of the start a kill hit, from what the start had left at that
// moment.
// The steps of a start and of a stop a kill can hit, in their order, as
// what they leave on the machine tells them apart.
const QStringList kStartSteps = {
    "clean-up before the start",    "route capture",   "direct routes",
    "forwarder and resolver rules", "service install", "service installed"};
const QStringList kStopSteps = {"resolver rules removal", "route clean-up", "service removal",
                                "run files removal and after"};

// A child of this test program that starts the tunnel (and, for `stop`,
// then stops it), writing `mark` just before the step that is to be killed.
class KillableChild {
 public:
  KillableChild(const QString& mode, const QString& mark, const QString& serverKey) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVOLO_START_AND_WAIT"), mode);
    env.insert(QStringLiteral("TARVOLO_MARK"), mark);
    env.insert(QStringLiteral("TARVOLO_SERVER_KEY"), serverKey);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=*KilledAtAnyMoment*")});
    m_process.waitForStarted();
  }
  void kill() {
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished();
  }

 private:
  QProcess m_process;
};

// Waits until the WireGuard installer a killed client had started has ended.
void waitForOrphanedInstaller() {
  for (QDeadlineTimer installing(30000); !installing.hasExpired(); QThread::msleep(20)) {
    if (command(QStringLiteral("pgrep"), {QStringLiteral("-f"), QStringLiteral("tunnelservice")})
            .exitCode != 0)
      return;
  }
}

TEST_F(TunnelBackendTest, KilledAtAnyMomentOfAStartOrStopNothingIsLeftAfterTheNextStop) {
  // An address rule beside the default: the start has direct routes to make
  // (the DNS servers have none of their own).
  QTemporaryDir storeDir;
  runTask(stack->bridge().applyBypassRules(
      {QStringLiteral(".ir"), QStringLiteral("198.18.44.0/24")}, *openTestStore(storeDir)));
  const QString mode = qEnvironmentVariable("TARVOLO_START_AND_WAIT");
  if (!mode.isEmpty()) {  // the child
    const QString mark = qEnvironmentVariable("TARVOLO_MARK");
    if (mode == QLatin1String("stop")) runTask(stack->bridge().start(config), 60000);
    QFile(mark).open(QIODevice::WriteOnly);
    if (mode == QLatin1String("stop")) {
      runTask(stack->bridge().stop(), 60000);
    } else {
      runTask(stack->bridge().start(config), 60000);
    }
    spinFor(60000);
    return;
  }

  // How long a whole start and a whole stop take here.
  QElapsedTimer timer;
  timer.start();
  runTask(stack->bridge().start(config), 60000);
  const qint64 startTakes = timer.restart();
  runTask(stack->bridge().stop(), 60000);
  const qint64 stopTakes = timer.elapsed();

  const QString mark = QDir::temp().filePath(QStringLiteral("tarvolo-kill-mark"));
  // Where the child's start or stop stands now. The direct routes are made
  // once the log has a line for each recorded static prefix since `logged`.
  qsizetype logged = 0;
  auto startStep = [&] {
    if (serviceRecorded()) return QStringLiteral("service installed");
    if (QFile::exists(adminFile(QStringLiteral("Tarvolo.conf"))))
      return QStringLiteral("service install");
    const QStringList files = runFiles();
    if (!files.contains(QStringLiteral("bypass_rules.txt")))
      return QStringLiteral("clean-up before the start");
    if (!files.contains(QStringLiteral("bypass_static_routes.txt")))
      return QStringLiteral("route capture");
    QFile record(state(QStringLiteral("bypass_static_routes.txt")));
    record.open(QIODevice::ReadOnly);
    const qsizetype statics = StateFiles::distinctLines(QString::fromUtf8(record.readAll())).size();
    const qsizetype made = logLines().mid(logged).filter(QStringLiteral("ROUTE_OK")).size();
    return made < statics ? QStringLiteral("direct routes")
                          : QStringLiteral("forwarder and resolver rules");
  };
  auto stopStep = [&] {
    if (!resolverNamespaces().isEmpty()) return QStringLiteral("resolver rules removal");
    if (runFiles().contains(QStringLiteral("bypass_route_context.txt")))
      return QStringLiteral("route clean-up");
    if (serviceRecorded()) return QStringLiteral("service removal");
    return QStringLiteral("run files removal and after");
  };

  std::map<QString, int> hits;
  // One child, killed `delay` ms after its mark, or else as soon as its
  // step is `target`; the next stop (after a full start, or not) must leave
  // nothing. Gives the step the kill hit.
  auto round = [&](const QString& childMode, qint64 delay, bool fullRunAfter,
                   const QString& target = QString()) {
    const bool starting = childMode == QLatin1String("start");
    const QStringList& steps = starting ? kStartSteps : kStopSteps;
    auto stepNow = [&] { return starting ? startStep() : stopStep(); };
    QFile::remove(mark);
    logged = logLines().size();
    KillableChild child(childMode, mark, serverKey());
    QDeadlineTimer guard(60000);
    while (!QFile::exists(mark) && !guard.hasExpired()) QThread::msleep(1);
    if (guard.hasExpired()) {
      ADD_FAILURE() << "the child never reached its mark";
      return QString();
    }
    QString hit;
    if (target.isEmpty()) {
      QThread::msleep(delay);
      hit = stepNow();
    } else {
      for (QDeadlineTimer watching(60000); !watching.hasExpired(); QThread::usleep(100)) {
        const QString now = stepNow();
        if (now == target || steps.indexOf(now) > steps.indexOf(target)) {
          hit = now;
          break;
        }
      }
    }
    child.kill();
    ++hits[childMode + QStringLiteral(": ") + hit];
    waitForOrphanedInstaller();
    if (fullRunAfter) runTask(stack->bridge().start(config), 60000);
    runTask(stack->bridge().stop(), 60000);
    SCOPED_TRACE(QStringLiteral("%1 killed in %2").arg(childMode, hit).toStdString());
    expectNothingLeft();
    EXPECT_TRUE(routesVia(QStringLiteral("198.18.10.1/32")).isEmpty());
    return hit;
  };

  // At moments spread from before the first route to after the service runs.
  constexpr int kStartDelays = 32;
  for (int i = 0; i < kStartDelays; ++i) {
    round(QStringLiteral("start"), startTakes * i / (kStartDelays - 4), i % 6 == 5);
    if (HasFatalFailure()) return;
  }
  for (int i = 0; i < 10; ++i) {
    round(QStringLiteral("stop"), stopTakes * i / 8, i % 4 == 3);
    if (HasFatalFailure()) return;
  }
  // And in every step, watched for: a step no moment hit is aimed at until
  // a kill lands in it.
  for (const auto& [mode, steps] : {std::pair{QStringLiteral("start"), kStartSteps},
                                    std::pair{QStringLiteral("stop"), kStopSteps}}) {
    for (const QString& step : steps) {
      for (int attempt = 0; attempt < 8 && !hits.count(mode + QStringLiteral(": ") + step);
           ++attempt) {
        round(mode, 0, false, step);
        if (HasFatalFailure()) return;
      }
      EXPECT_TRUE(hits.count(mode + QStringLiteral(": ") + step))
          << "no kill landed in the " << qPrintable(mode) << "'s step " << qPrintable(step);
    }
  }
  QStringList report;
  for (const auto& [step, count] : hits) report << QStringLiteral("%1: %2").arg(step).arg(count);
  std::printf("start %lld ms, stop %lld ms; kills by step: %s\n",
              static_cast<long long>(startTakes), static_cast<long long>(stopTakes),
              qPrintable(report.join(QStringLiteral(", "))));
  RecordProperty("kills_by_step", report.join(QStringLiteral(", ")).toStdString());
}

}  // namespace
}  // namespace tarvolo::testing
