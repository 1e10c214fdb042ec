// The whole program below its screen, in the client machine of the test
// bed: the application as the host builds it, with the Windows stand-ins,
// real WireGuard tunnels to two servers in the server machine and the
// development panel there issuing their configurations. The product's waits
// run ten times faster on a scaled clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <nlohmann/json.hpp>

#include "application/app_main.h"
#include "fake_window_facility.h"
#include "observations.h"
#include "platform/linux/pidfd_process_handles.h"
#include "platform/linux/posix_protected_folders.h"
#include "platform/qt/qt_app_lifecycle.h"
#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "platform/qt/system_environment.h"
#include "qt_printers.h"
#include "scaled_clock.h"
#include "store/store_keys.h"
#include "task_runner.h"
#include "test_store.h"

namespace tarvolo::testing {
namespace {

using Json = nlohmann::ordered_json;
namespace keys = store_keys;

const QString kPanelPort = QStringLiteral("8451");
// Built from the port above, which has to stay defined first: constants in one source file are
// initialised in the order they are written.
const QString kPanelUrl = QStringLiteral("https://198.18.1.2:") + kPanelPort;
const QString kServerAddress = QStringLiteral("198.18.1.2");

// The two WireGuard servers: interface, port, the server's address.
struct ServerMachine {
  const char* id;
  const char* name;
  const char* interface;
  const char* port;
  const char* subnet;
};
// The order counts: the tests expect a connect to try Frankfurt first and silence `kServers[0]` to
// force the move to Amsterdam.
const ServerMachine kServers[] = {
    {"fra", "Frankfurt", "tvc1", "51831", "198.19.91"},
    {"ams", "Amsterdam", "tvc2", "51832", "198.19.92"},
};

CommandResult testbed(const QStringList& arguments) {
  return command(QString::fromUtf8(TARVOLO_TESTBED), arguments);
}

// A command in the server machine.
CommandResult onServer(const QStringList& arguments) {
  return testbed(QStringList{QStringLiteral("exec"), QStringLiteral("server")} + arguments);
}

// A server that answers on its port, or one that no longer does: its
// WireGuard moves to a port of the system's choosing, so handshakes sent to
// the configured endpoint go unanswered.
void setServerAnswering(const ServerMachine& server, bool answering) {
  onServer({QStringLiteral("wg"), QStringLiteral("set"), QString::fromLatin1(server.interface),
            QStringLiteral("listen-port"),
            answering ? QString::fromLatin1(server.port) : QStringLiteral("0")});
}

// The development panel in the server machine, with the two servers; its
// test endpoint is reached from the server machine's loopback.
class ServerSide {
 public:
  // The steps depend on each other: bringing an interface up prints its public key, the servers
  // file needs both keys, and the panel is started with that file. False means that a step failed
  // or the panel did not name its CA file.
  bool start() {
    Json servers = Json::array();
    for (const ServerMachine& server : kServers) {
      const QString address = QString::fromLatin1(server.subnet) + QStringLiteral(".1/24");
      const CommandResult up = testbed({QStringLiteral("wg-server"), QStringLiteral("up"),
                                        QString::fromLatin1(server.interface),
                                        QString::fromLatin1(server.port), address});
      if (up.exitCode != 0) return false;
      servers.push_back({{"id", server.id},
                         {"name", server.name},
                         {"endpoint", (kServerAddress + ':' + server.port).toStdString()},
                         {"public_key", QString::fromUtf8(up.output).trimmed().toStdString()},
                         {"exit_ip", std::string(server.subnet) + ".1"},
                         {"subnet", std::string(server.subnet) + ".0/24"},
                         {"interface", server.interface}});
    }
    QFile file(m_state.filePath(QStringLiteral("servers.json")));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QByteArray::fromStdString(servers.dump()));
    // Closing writes out what is still buffered, so the panel finds the whole list when it opens
    // the file.
    file.close();

    m_panel.setProgram(QString::fromUtf8(TARVOLO_TESTBED));
    m_panel.setArguments({QStringLiteral("exec"), QStringLiteral("server"),
                          QStringLiteral(TARVOLO_DEVPANEL), QStringLiteral("--listen"),
                          QStringLiteral("0.0.0.0:") + kPanelPort, QStringLiteral("--name"),
                          kServerAddress, QStringLiteral("--name"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--state"), m_state.path(), QStringLiteral("--servers"),
                          file.fileName()});
    // Errors go straight to the test's own error output, while standard output stays readable here
    // for the "ca: " line.
    m_panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_panel.start();
    // Each wait lasts up to ten seconds and fails at once if the panel ends, so a panel that does
    // not start leaves `ca` empty. `canReadLine` holds back a half-received line until the rest
    // arrives.
    while (ca.isEmpty() && m_panel.waitForReadyRead(10000)) {
      while (m_panel.canReadLine()) {
        const QString line = QString::fromUtf8(m_panel.readLine()).trimmed();
        // The prefix "ca: " is four characters long; what follows is the path handed to curl and
        // to the program as the trusted CA file.
        if (line.startsWith(QStringLiteral("ca: "))) ca = line.mid(4);
      }
    }
    return !ca.isEmpty();
  }
  void stop() {
    m_panel.terminate();
    // The panel gets five seconds to end by itself before it is killed; the interfaces are taken
    // down afterwards.
    if (!m_panel.waitForFinished(5000)) m_panel.kill();
    for (const ServerMachine& server : kServers) {
      testbed({QStringLiteral("wg-server"), QStringLiteral("down"),
               QString::fromLatin1(server.interface)});
    }
  }
  // A call of the panel's test endpoint.
  Json control(const QString& path, const std::optional<Json>& body = std::nullopt) {
    QStringList arguments{QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("--cacert"),
                          ca, QStringLiteral("https://127.0.0.1:") + kPanelPort + path};
    // With a body curl sends a POST, without one a GET.
    if (body) {
      arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
                << QStringLiteral("--data") << QString::fromStdString(body->dump());
    }
    // The last argument turns parse exceptions off: an answer that is not JSON gives a discarded
    // value, which does not disturb callers that ignore the answer.
    return Json::parse(onServer(arguments).output.toStdString(), nullptr, false);
  }

  QString ca;

 private:
  QTemporaryDir m_state;
  QProcess m_panel;
};

ServerSide& serverSide() {
  // Made on the first call and shared by the whole suite, so the panel's accounts outlive a single
  // test. That is why each test signs up with a different number.
  static ServerSide side;
  return side;
}

class NoBrowser final : public UrlLauncher {
 public:
  QCoro::Task<bool> open(QUrl) override { co_return false; }
};

class ConnectionInTestbed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Outside the test bed this returns without a failure; SetUp then marks each test as skipped.
    if (qEnvironmentVariableIsEmpty("TESTBED_PREFIX")) return;
    ASSERT_TRUE(serverSide().start()) << "the server machine did not come up";
  }
  static void TearDownTestSuite() {
    if (!qEnvironmentVariableIsEmpty("TESTBED_PREFIX")) serverSide().stop();
  }

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TESTBED_PREFIX"))
      GTEST_SKIP() << "runs in the test bed's client machine";
    qputenv("LOCALAPPDATA", m_local.path().toUtf8());
    qputenv("WINSIM_STATE", m_local.filePath(QStringLiteral("winsim")).toUtf8());
    qputenv("ProgramData", m_local.filePath(QStringLiteral("ProgramData")).toUtf8());
    // An earlier test may have left a server silent, and the servers are shared, so both are put
    // back on their configured ports first.
    for (const ServerMachine& server : kServers) setServerAnswering(server, true);
    startApplication();
  }
  void TearDown() override {
    if (m_app) {
      // What a test left running ends here, as the window's close would.
      try {
        // A failure of the stop is swallowed so that the application is still destroyed below.
        runTask(m_app->tunnel().stop(), 60000);
      } catch (...) {
      }
      m_app.reset();
    }
    spinFor(100);
  }

  // The address is a parameter so that a test can point the program at a dead port while the CA
  // file stays the same.
  static Settings settingsFor(const QString& panelUrl) {
    Settings settings;
    settings.panelBaseUrl = panelUrl;
    settings.siteBaseUrl = panelUrl;
    settings.trustedCaFile = serverSide().ca;
    return settings;
  }
  // Starts the application as the host does and waits for its screen's
  // start-up to settle.
  void startApplication(const QString& panelUrl = kPanelUrl) {
    // The new application is built before the assignment would destroy an old one, so a test that
    // restarts calls `dropApplication` first. The store path stays the same within a test, which
    // lets the second start find what the first left. In place of a screen, a callback just
    // attaches the state.
    m_app = std::make_unique<Application>(
        HostFacilities{clock,
                       processes,
                       window,
                       browser,
                       lifecycle,
                       environment,
                       protectedFolders,
                       processHandles,
                       testProtector(m_data),
                       QCoreApplication::applicationFilePath(),
                       testStorePath(m_data),
                       settingsFor(panelUrl),
                       [](int) {},
                       [] { return true; },
                       [](HomePageState& state, ScreenActions&) { state.attach(); },
                       {}});
    runTask(m_app->start(), 60000);
    ASSERT_TRUE(state().attached());
    spinFor(1500);  // the start-up, the metadata and the first checks
  }
  // Ends the application without closing its window: the tunnel stays as
  // it is, as after a crash.
  void dropApplication() {
    m_app.reset();
    spinFor(100);
  }
  HomePageState& state() { return m_app->state(); }
  std::pair<QString, QString> status() { return {state().statusTitle(), state().statusText()}; }
  // Asked from the current application each time, so after a restart the checks read the new
  // application's store.
  std::shared_ptr<LocalStore> store() { return runTask(m_app->store()); }

  // Signs `mobile` up with a paid plan, through the sign-in panel's steps.
  void signUp(const QString& mobile) {
    // The plan is set before the sign-up, so the subscription is already paid when the account
    // first signs in. The number still has no PIN, hence the SMS step below.
    serverSide().control(QStringLiteral("/__test/account"),
                         Json{{"mobile", mobile.toStdString()}, {"plan", "paid"}});
    state().mobileInput->setText(mobile);
    runTask(m_app->signIn().login());
    ASSERT_EQ(state().signIn().loginStep, HomePageState::SignInStep::Otp);
    const Json sms = serverSide().control(QStringLiteral("/__test/sms?mobile=") + mobile);
    state().codeInput->setText(QString::fromStdString(sms.value("code", std::string())));
    runTask(m_app->signIn().login());
    ASSERT_EQ(state().signIn().loginStep, HomePageState::SignInStep::SetPin);
    state().pinInput->setText(QStringLiteral("1234"));
    state().pinConfirmInput->setText(QStringLiteral("1234"));
    runTask(m_app->signIn().login(), 60000);
    ASSERT_TRUE(state().signedIn());
    // Checked with no further wait: the last sign-in step must not end before the subscription is
    // known.
    ASSERT_TRUE(state().subscription().hasSub);
  }
  // The limit leaves room for failed attempts at one server followed by a connect to the next.
  void connect() { runTask(m_app->connection().connect(), 120000); }

  bool serviceInstalled() {
    // Judged by the exit code alone, so this says whether the service is known, not whether it
    // runs; `tunnelUp` answers the latter.
    return command(QStringLiteral("sc.exe"),
                   {QStringLiteral("query"), QStringLiteral("WireGuardTunnel$Tarvolo")})
               .exitCode == 0;
  }
  void stopServiceFromOutside() {
    // Goes past the application, which has to notice the loss by itself. The result is not looked
    // at here; tests that depend on the stop check `tunnelUp`.
    command(QStringLiteral("sc.exe"),
            {QStringLiteral("stop"), QStringLiteral("WireGuardTunnel$Tarvolo")});
  }
  bool tunnelUp() { return runTask(m_app->tunnel().isUp()); }
  // Everything a closed tunnel must have taken away.
  void expectNothingLeft() {
    EXPECT_FALSE(serviceInstalled());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/sys/class/net/Tarvolo")));
    EXPECT_TRUE(dnsPortFree());
    EXPECT_TRUE(routesTo(QStringLiteral("0.0.0.0/1")).isEmpty());
    // The /32 route to the server keeps WireGuard's own packets out of the tunnel while it is up,
    // and has to go with it.
    EXPECT_TRUE(routesTo(kServerAddress + QStringLiteral("/32")).isEmpty());
    EXPECT_TRUE(standInResolverRules(m_local.path()).isEmpty());
  }

  // The process runner gets the unscaled clock: outside commands run at real speed, so their time
  // limits must not shrink tenfold.
  QtClock realClock;
  ScaledClock clock{10};
  QtProcessRunner processes{realClock};
  FakeWindowFacility window;
  NoBrowser browser;
  QtAppLifecycle lifecycle;
  SystemEnvironment environment;
  PosixProtectedFolders protectedFolders{environment};
  PidfdProcessHandles processHandles;
  // Stays empty when SetUp skips the test, which is why TearDown looks before it stops anything.
  std::unique_ptr<Application> m_app;

 private:
  QTemporaryDir m_local;
  QTemporaryDir m_data;
};

const std::pair<QString, QString> kIdle{QStringLiteral("اشتراک فعال است"),
                                        QStringLiteral("برای اتصال آمادهاید.")};
std::pair<QString, QString> connectedTo(const QString& name) {
  return {QStringLiteral("اتصال برقرار است"), QStringLiteral("متصل به ") + name};
}

TEST_F(ConnectionInTestbed, AConnectIsProvedByAHandshakeAndADisconnectLeavesNothing) {
  signUp(QStringLiteral("09120000101"));
  connect();
  EXPECT_EQ(status(), connectedTo(QStringLiteral("Frankfurt")));
  EXPECT_TRUE(state().connection().connected());
  // Asked from the tunnel itself, so the connected state on the screen is backed by an answer from
  // the server.
  EXPECT_TRUE(runTask(m_app->tunnel().hasRecentHandshake()));
  EXPECT_EQ(store()->getBool(keys::kLastConnected), true);
  EXPECT_EQ(store()->getString(keys::kLastServerId), QStringLiteral("fra"));
  // Shows that the route is there while connected, so its absence after the disconnect means that
  // it was removed.
  EXPECT_FALSE(routesTo(QStringLiteral("0.0.0.0/1")).isEmpty());

  runTask(m_app->connection().disconnect(), 60000);
  EXPECT_EQ(status(), kIdle);
  EXPECT_EQ(store()->getBool(keys::kLastConnected), false);
  // With the stored configuration gone there is nothing left for a later start to restore the
  // tunnel from.
  EXPECT_FALSE(store()->getString(keys::kLastConfig).has_value());
  EXPECT_FALSE(m_app->tunnel().configForRestore().has_value());
  expectNothingLeft();
}

TEST_F(ConnectionInTestbed, AServerThatNeverAnswersGivesWayToTheNextAfterItsAttempts) {
  signUp(QStringLiteral("09120000102"));
  // Silenced after the sign-up and without telling the panel, which goes on issuing a
  // configuration for it. The connect has to find out from the missing handshake.
  setServerAnswering(kServers[0], false);
  connect();
  EXPECT_EQ(status(), connectedTo(QStringLiteral("Amsterdam")));
  EXPECT_EQ(store()->getString(keys::kLastServerId), QStringLiteral("ams"));
  EXPECT_TRUE(runTask(m_app->tunnel().hasRecentHandshake()));
}

TEST_F(ConnectionInTestbed, ATunnelServiceStoppedFromOutsideIsNoticedAndBroughtBack) {
  signUp(QStringLiteral("09120000103"));
  connect();
  ASSERT_TRUE(state().connection().connected());
  // Part of the wait's condition below: right after the stop the screen may still show the old
  // connection, and without this flag the wait could end before any recovery began.
  bool sawRecovery = false;
  QObject::connect(&state(), &HomePageState::changed, [&] {
    if (state().connection().recoveryRunning() ||
        state().statusTitle() == QStringLiteral("در حال بازیابی اتصال"))
      sawRecovery = true;
  });
  stopServiceFromOutside();
  // Makes sure that the stop took effect; otherwise the tunnel found up at the end would prove
  // nothing.
  ASSERT_FALSE(tunnelUp());
  // Two ticks of 0.6 s, then the stored configuration's start and check.
  spinUntil(
      [&] { return sawRecovery && !state().connection().recoveryRunning() && !state().busy(); },
      60000);
  EXPECT_TRUE(sawRecovery);
  EXPECT_EQ(status(), connectedTo(QStringLiteral("Frankfurt")));
  EXPECT_TRUE(tunnelUp());
  // The count must be back at zero, or failures from before the recovery would weigh on the
  // restored connection.
  EXPECT_EQ(m_app->connectionRun().failedChecks, 0);
  EXPECT_TRUE(runTask(m_app->tunnel().hasRecentHandshake()));
}

TEST_F(ConnectionInTestbed, ServersGoneForGoodEndTheRecoveryWithTheTunnelClosed) {
  signUp(QStringLiteral("09120000104"));
  connect();
  ASSERT_TRUE(state().connection().connected());
  // Both are silenced before the service is stopped, so the recovery finds no server to fall back
  // on.
  for (const ServerMachine& server : kServers) setServerAnswering(server, false);
  stopServiceFromOutside();
  spinUntil(
      [&] { return !state().connection().connected() && !state().connection().recoveryRunning(); },
      120000);
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("اتصال قطع شد"),
                                     QStringLiteral("مسیر سالمی پیدا نشد؛ پس از بررسی اینترنت "
                                                    "دوباره متصل شوید.")));
  EXPECT_TRUE(state().offline());
  // Recorded as disconnected, so the next start does not take the lost connection for one to bring
  // back.
  EXPECT_EQ(store()->getBool(keys::kLastConnected), false);
  expectNothingLeft();
}

TEST_F(ConnectionInTestbed, ADisconnectDuringARecoveryWins) {
  signUp(QStringLiteral("09120000105"));
  connect();
  ASSERT_TRUE(state().connection().connected());
  setServerAnswering(kServers[0], false);  // the recovery's first tunnels find no handshake
  stopServiceFromOutside();
  spinUntil([&] { return state().connection().recoveryRunning(); }, 30000);
  // The wait above can also end by its time limit, so this confirms that the disconnect really
  // falls within a recovery.
  ASSERT_TRUE(state().connection().recoveryRunning());
  spinFor(500);  // inside its attempts
  runTask(m_app->connection().disconnect(), 60000);
  EXPECT_EQ(status(), kIdle);
  spinFor(3000);  // what the recovery still had to do
  // The second look catches a recovery that survived the disconnect and would raise the tunnel
  // again later; `expectNothingLeft` then does the same for the system.
  EXPECT_EQ(status(), kIdle);
  EXPECT_FALSE(state().connection().connected() || state().busy() ||
               state().connection().recoveryRunning());
  EXPECT_EQ(store()->getBool(keys::kLastConnected), false);
  expectNothingLeft();
}

TEST_F(ConnectionInTestbed, ARestartFindsTheTunnelItLeftAndWatchesIt) {
  signUp(QStringLiteral("09120000106"));
  connect();
  ASSERT_TRUE(state().connection().connected());
  dropApplication();
  // The tunnel must have outlived the application, or the next start would be testing a restore
  // instead of finding a running tunnel.
  ASSERT_TRUE(serviceInstalled());

  startApplication();
  spinUntil([&] { return state().connection().connected(); }, 30000);
  EXPECT_EQ(status(), connectedTo(QStringLiteral("Frankfurt")));
  // Showing the tunnel as connected is not enough: unless the run is watching it, a later loss
  // would go unnoticed.
  ASSERT_TRUE(m_app->connectionRun().watching());

  // The service stopped while the program was away: the start-up restores
  // it from the stored configuration.
  dropApplication();
  // Stopped between the two applications, so no watch sees it happen and the new start has to
  // discover it.
  stopServiceFromOutside();
  startApplication();
  spinUntil([&] { return state().connection().connected(); }, 30000);
  EXPECT_TRUE(state().connection().connected());
  EXPECT_TRUE(tunnelUp());
}

TEST_F(ConnectionInTestbed, ARestartWithoutTheTunnelOrItsConfigurationIsReconciledAsDisconnected) {
  signUp(QStringLiteral("09120000107"));
  connect();
  ASSERT_TRUE(state().connection().connected());
  // Forgets the configuration and then stops the tunnel directly, not through
  // `connection().disconnect()`, which is the path that records a normal end. The next start thus
  // has neither a tunnel to find nor a configuration to restore.
  m_app->tunnel().forgetRestore();
  runTask(m_app->tunnel().stop(), 60000);
  dropApplication();

  startApplication();
  EXPECT_FALSE(state().connection().connected());
  EXPECT_EQ(status(), kIdle);
  EXPECT_EQ(store()->getBool(keys::kLastConnected), false);
  EXPECT_FALSE(m_app->connectionRun().watching());
  expectNothingLeft();
}

TEST_F(ConnectionInTestbed, APanelOutOfReachAtStartShowsTheCacheOffline) {
  signUp(QStringLiteral("09120000108"));
  spinFor(1000);  // the server list refresh after the sign-in
  // Copied now because the state is destroyed with the application. It must be above zero, or an
  // empty list after the restart would pass for a kept one.
  const int servers = state().serverChoice().servers.size();
  ASSERT_GT(servers, 0);
  dropApplication();

  // The store is the one from the sign-up, so what the screen shows after this start has to come
  // from there.
  startApplication(QStringLiteral("https://198.18.1.2:9"));  // nothing listens there
  EXPECT_TRUE(state().signedIn());
  EXPECT_TRUE(state().subscription().hasSub);
  EXPECT_EQ(state().serverChoice().servers.size(), servers);
  EXPECT_TRUE(state().offline());
  EXPECT_EQ(state().statusTitle(), QStringLiteral("اشتراک فعال است"));
  // Either of two offline texts is accepted, as both tell the user that the last stored
  // information is shown; a failure prints the text actually found.
  EXPECT_TRUE(state().statusText() ==
                  QStringLiteral("حالت آفلاین؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود.") ||
              state().statusText() == QStringLiteral("اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین "
                                                     "اطلاعات ذخیرهشده نمایش داده میشود."))
      << qPrintable(state().statusText());
}

}  // namespace
}  // namespace tarvolo::testing
