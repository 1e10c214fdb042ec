#include "connection/connection_watch.h"

#include <gtest/gtest.h>

#include "connection/quality_prober.h"
#include "connection/wake_handling.h"
#include "connection_fixture.h"
#include "connection_phase.h"
#include "platform/coro/start_detached.h"
#include "qt_printers.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;
using json_values::Json;

// A verified connection to s7 whose watch runs; the tests then take the
// tunnel away and look at what the watch does.
class ConnectionWatchTest : public ConnectionFixture {
 protected:
  void SetUp() override {
    offer({"s7"});
    tunnel.healthyConfigs = {configOf("s7")};
    timeOf(control.connect());
    ASSERT_TRUE(state->connection().connected());
    tunnel.restart();
  }
  // The tunnel service stops from outside.
  void serviceStops() { tunnel.running = false; }
  // Whether a recovery runs, as each announcement of the screen from now on
  // shows it: what follows the connection (the quality readout) goes by
  // the announcements alone.
  std::shared_ptr<std::vector<bool>> announcedRecovering() {
    auto seen = std::make_shared<std::vector<bool>>();
    QObject::connect(state.get(), &HomePageState::changed,
                     [this, seen] { seen->push_back(state->connection().recoveryRunning()); });
    return seen;
  }
};

TEST_F(ConnectionWatchTest, TwoFailedTicksStartARecoveryFromTheStoredConfiguration) {
  std::vector<std::pair<QString, QString>> shown;
  QObject::connect(state.get(), &HomePageState::changed, [&] { shown.push_back(status()); });
  const auto recovering = announcedRecovering();
  serviceStops();
  clock.advance(6s);
  EXPECT_EQ(run.failedChecks, 1);
  EXPECT_TRUE(callsOf("start").isEmpty());
  EXPECT_EQ(status(), connectedTo("Name s7"));

  clock.advance(6s);
  EXPECT_EQ(status(), kRecovering);
  EXPECT_TRUE(state->connection().connected() && state->busy() && state->offline());
  EXPECT_EQ(callsOf("start"), QStringList({"start@12000"}));
  EXPECT_EQ(tunnel.started.last(), configOf("s7"));

  clock.advance(3s);
  EXPECT_EQ(status(), connectedTo("Name s7"));
  EXPECT_FALSE(state->busy() || state->offline() || state->connection().recoveryRunning() ||
               run.verifying);
  EXPECT_EQ(run.failedChecks, 0);
  EXPECT_TRUE(panel.requests.size() == 1) << "no fresh configuration was needed";
  EXPECT_EQ(shown.front(), kRecovering);
  ASSERT_FALSE(recovering->empty());
  EXPECT_FALSE(recovering->back()) << "the recovery's end was never announced";
}

TEST_F(ConnectionWatchTest, RecoveriesStartAtMostOnceIn45Seconds) {
  serviceStops();
  clock.advance(12s);  // the first recovery starts at 12 s and works
  clock.advance(3s);
  ASSERT_EQ(callsOf("start").size(), 1);
  // A second outage 30 s after the first recovery began.
  clock.advance(27s);  // 42 s
  serviceStops();
  clock.advance(12s);  // ticks at 48 and 54 s: two failures, 42 s since the last recovery
  EXPECT_EQ(callsOf("start").size(), 1);
  EXPECT_EQ(run.failedChecks, 2);
  clock.advance(6s);  // 60 s: 48 s since the last recovery
  EXPECT_EQ(callsOf("start"), QStringList({"start@12000", "start@60000"}));
}

// A tunnel whose service runs but whose echoes go unanswered, and the
// physical network's default route.
class SilentTunnelTest : public ConnectionWatchTest {
 protected:
  class Pinger final : public EchoPinger {
   public:
    explicit Pinger(Clock& clock) : m_clock(clock) {}
    QCoro::Task<std::optional<Microseconds>> echo(QString, Milliseconds timeout) override {
      const bool answer = answering;
      co_await m_clock.sleep(answer ? 30ms : timeout);
      if (!answer) co_return std::nullopt;
      co_return std::optional<Microseconds>(30ms);
    }
    bool answering = false;

   private:
    Clock& m_clock;
  };
  class Network final : public PhysicalNetwork {
   public:
    QList<DefaultRouteRow> defaultRoutes() override {
      ++reads;
      return rows;
    }
    QStringList dnsServers(const QList<int>&) override { return {}; }
    bool notifyChanges(std::function<void()>) override { return false; }
    QList<DefaultRouteRow> rows = {
        {4, QStringLiteral("198.18.0.1"), 7, QStringLiteral("Wi-Fi"), 25}};
    int reads = 0;
  };

  void SetUp() override {
    ConnectionWatchTest::SetUp();
    // The tunnel's configuration names the server's end of it.
    const QString config =
        configOf("s7") + QStringLiteral("DNS = 198.19.101.1\n[Peer]\nAllowedIPs = 0.0.0.0/0\n");
    bridge.keepForRestore(config);
    tunnel.healthyConfigs << config;
    prober.start();
  }
  ~SilentTunnelTest() override {
    setConnected(models, *state, false);
    prober.follow();
    clock.advance(10s);
  }
  QStringList recoveriesAt() const { return callsOf("start"); }

  Pinger pinger{clock};
  Network network;
  ConnectionWatch silentWatch{
      {*state, models.connection, run, bridge, clock, handshake, configs, storeOpener(), &network}};
  QualityProber prober{{*state, models.link, run, clock, pinger, bridge,
                        [this] {
                          startDetachedDroppingFailure(silentWatch.recoverSilentTunnel(),
                                                       "the test's silent tunnel");
                        },
                        [this] { return silentWatch.physicalNetworkUp(); }}};
};

TEST_F(SilentTunnelTest, ThirtySecondsWithoutAnAnswerStartARecoveryAsTwoFailedChecksWould) {
  std::vector<std::pair<QString, QString>> shown;
  QObject::connect(state.get(), &HomePageState::changed, [&] { shown.push_back(status()); });
  clock.advance(29s);
  EXPECT_TRUE(recoveriesAt().isEmpty()) << "the service runs: the checks find nothing";
  EXPECT_EQ(status(), connectedTo("Name s7"));
  clock.advance(1s);
  EXPECT_EQ(recoveriesAt(), QStringList({"start@30000"}));
  EXPECT_EQ(status(), kRecovering);
  // The answers come back after the restart: nothing more.
  pinger.answering = true;
  clock.advance(60s);
  EXPECT_EQ(recoveriesAt(), QStringList({"start@30000"}));
  EXPECT_EQ(status(), connectedTo("Name s7"));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), kRecovering);
}

TEST_F(SilentTunnelTest, TheSilenceKeepsTheFortyFiveSecondsBetweenRecoveries) {
  // A recovery for a stopped service at 12 s; the restarted tunnel stays
  // silent: its 30 s end at 45 s, 33 s after that recovery, so the next one
  // waits for the first period at least 45 s after it.
  serviceStops();
  clock.advance(15s);
  ASSERT_EQ(recoveriesAt(), QStringList({"start@12000"}));
  clock.advance(40s);  // 55 s
  EXPECT_EQ(recoveriesAt().size(), 1);
  clock.advance(5s);  // 60 s
  ASSERT_EQ(recoveriesAt().size(), 2);
  const int second = recoveriesAt().last().mid(6).toInt();
  EXPECT_GE(second, 57000);
  EXPECT_LE(second, 59000);
}

TEST_F(SilentTunnelTest, WithoutAPhysicalDefaultRouteOrWhileAnswersComeNothingIsRecovered) {
  network.rows.clear();  // the Wi-Fi is gone: nothing could pass, tunnel or not
  clock.advance(60s);
  EXPECT_TRUE(recoveriesAt().isEmpty());
  EXPECT_EQ(status(), connectedTo("Name s7"));
  // Back: the silence counts from the network's return, and answers that
  // come within it recover nothing; a silence on it does, 30 s on.
  network.rows = Network().rows;
  clock.advance(26s);
  pinger.answering = true;
  clock.advance(60s);
  EXPECT_TRUE(recoveriesAt().isEmpty());
  pinger.answering = false;
  clock.advance(32s);  // the last answer came just after 146 s: silent from there
  EXPECT_EQ(recoveriesAt().size(), 1);
}

// The machine sleeps and wakes; its wake notices as a test sends them.
class WakeTest : public SilentTunnelTest {
 protected:
  class Notices final : public WakeNotices {
   public:
    bool notifyWakes(std::function<void()> woke) override {
      m_woke = std::move(woke);
      return true;
    }
    void wake() {
      if (m_woke) m_woke();
    }

   private:
    std::function<void()> m_woke;
  };
  void SetUp() override {
    SilentTunnelTest::SetUp();
    wake.start(notices);
  }
  NetworkFollower follower{{*state, run, bridge, clock, network}};
  Notices notices;
  WakeHandling wake{{*state, silentWatch, &follower, &prober}};
};

TEST_F(WakeTest, AWakeLooksAtTheNetworkAndTheServiceAtOnceAndStartsAFreshReadout) {
  // 20 s of echoes without an answer before the sleep: the readout says so.
  clock.advance(20s);
  ASSERT_EQ(state->link().condition, HomePageState::LinkCondition::NoAnswer);
  const int reads = network.reads;
  const qsizetype checks = callsOf("isUp").size();
  notices.wake();
  // At once, not at the next period: the follower reads the network, the
  // live check asks the service, and the readout forgets the echoes before.
  EXPECT_GT(network.reads, reads);
  EXPECT_EQ(callsOf("isUp").size(), checks + 1);
  EXPECT_EQ(state->link().condition, HomePageState::LinkCondition::Measuring);
  EXPECT_TRUE(state->link().history.isEmpty());
  // Its silence counts from the wake: 30 s after it, not 10.
  clock.advance(28s);
  EXPECT_TRUE(recoveriesAt().isEmpty());
  clock.advance(2s);
  EXPECT_EQ(recoveriesAt().size(), 1);
}

TEST_F(WakeTest, AWakeWithoutAConnectionAsksNothing) {
  setConnected(models, *state, false);
  state->redraw();
  const int reads = network.reads;
  const qsizetype calls = tunnel.calls.size();
  notices.wake();
  EXPECT_EQ(network.reads, reads);
  EXPECT_EQ(tunnel.calls.size(), calls);
}

TEST_F(ConnectionWatchTest, AStoredConfigurationThatFailsGivesWayToFreshOnesInOrder) {
  serviceStops();
  tunnel.healthyConfigs = {configOf("s9")};
  offer({"s8", "s9"});
  clock.advance(12s);
  clock.advance(30s);
  // Stored s7 (3 s and six questions), then s8 (the same), then s9.
  EXPECT_EQ(callsOf("start"), QStringList({"start@12000", "start@18000", "start@24000"}));
  EXPECT_EQ(status(), connectedTo("Name s9"));
  EXPECT_EQ(store->getBool(keys::kLastConnected), true);
  EXPECT_EQ(bridge.configForRestore(), configOf("s9"));
  EXPECT_EQ(store->getString(keys::kLastServerId), QStringLiteral("s9"));
  EXPECT_EQ(state->connection().serverId(), QStringLiteral("s9"));
  EXPECT_FALSE(state->connection().recoveryRunning());
}

TEST_F(ConnectionWatchTest, WhenNothingWorksTheTunnelIsClosedAndLaterTicksDoNothing) {
  const auto recovering = announcedRecovering();
  serviceStops();
  tunnel.healthyConfigs.clear();
  offer({"s8"});
  clock.advance(12s);
  clock.advance(20s);
  EXPECT_EQ(status(), kRecoveryFailed);
  EXPECT_FALSE(state->connection().connected() || state->busy() ||
               state->connection().recoveryRunning());
  EXPECT_TRUE(state->offline());
  ASSERT_FALSE(recovering->empty());
  EXPECT_FALSE(recovering->back()) << "the recovery's end was never announced";
  EXPECT_FALSE(tunnel.running);
  EXPECT_EQ(store->getBool(keys::kLastConnected), false);
  EXPECT_EQ(store->getString(keys::kLastServerId), QStringLiteral("s8"))
      << "the last configuration tried stays";
  ASSERT_TRUE(run.watching());
  tunnel.restart();
  clock.advance(60s);
  EXPECT_TRUE(tunnel.calls.isEmpty());
}

TEST_F(ConnectionWatchTest, ARecoveryWithoutTheIntentEndsAtOnce) {
  runTask(store->setBool(keys::kLastConnected, false));
  const auto before = status();
  EXPECT_EQ(timeOf(watch.recoverConnection()), 0ms);
  EXPECT_EQ(status(), before);
  EXPECT_FALSE(state->connection().recoveryRunning());
  EXPECT_TRUE(tunnel.calls.isEmpty());
}

// A disconnect at any wait of a recovery ends it quietly: the idle pair of
// the disconnect stays and no tunnel starts after it.
TEST_F(ConnectionWatchTest, ADisconnectAtAnyWaitEndsTheRecoveryQuietly) {
  struct Case {
    const char* name;
    Milliseconds at;  // after the recovery began
  };
  const Case cases[] = {
      {"after the stored configuration's start", 1000ms},
      {"in the stored configuration's check", 4000ms},
      {"after a fresh configuration's start", 7000ms},
      {"in a fresh configuration's check", 10000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tunnel.healthyConfigs.clear();
    offer({"s8", "s9"});
    run.lastRecoveryAt.reset();
    runTask(store->setBool(keys::kLastConnected, true));
    bridge.keepForRestore(configOf("s7"));
    state->update([&](HomePageState& s) { setConnected(models, s, true); });
    run.beginConnect();
    run.failedChecks = 1;
    tunnel.restart();
    serviceStops();
    auto checking = startTask(watch.verifyLiveConnection());
    settle();
    ASSERT_TRUE(state->connection().recoveryRunning());
    clock.advance(c.at);
    const int startsBefore = callsOf("start").size();
    auto disconnecting = startTask(control.disconnect());
    clock.advance(60s);
    ASSERT_TRUE(checking->done && disconnecting->done);
    EXPECT_NO_THROW(checking->get());
    EXPECT_EQ(status(), kIdleSubscribed);
    EXPECT_FALSE(state->connection().connected() || state->busy() || state->offline() ||
                 state->connection().recoveryRunning());
    EXPECT_EQ(callsOf("start").size(), startsBefore);
    EXPECT_EQ(store->getBool(keys::kLastConnected), false);
  }
}

TEST_F(ConnectionWatchTest, ACheckThatFindsTheServiceRunningClearsOffline) {
  state->update([&](HomePageState& s) { setOffline(s, true); });
  models.connection.setServer(state->connection().serverId(), {});
  clock.advance(6s);
  EXPECT_FALSE(state->offline());
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("اتصال برقرار است"),
                                     QStringLiteral("مسیر امن بازی فعال است.")));
}

// The panel out of reach: every request fails.
void panelGone(ScriptedPanel& panel) {
  panel.script = [](const ScriptedPanel::Request&) -> Json {
    throw Failure(QStringLiteral("the panel did not answer"));
  };
}

TEST_F(ConnectionWatchTest, ARecoveryWithoutFreshConfigurationsIsOwedAndTheWatchComesBack) {
  serviceStops();
  tunnel.healthyConfigs.clear();
  panelGone(panel);
  clock.advance(12s);  // the recovery: the stored s7 comes up without a handshake
  clock.advance(6s);   // then the fetch fails
  EXPECT_EQ(status(), kRecovering);
  EXPECT_TRUE(state->connection().connected() && state->offline());
  EXPECT_FALSE(state->busy() || run.verifying || state->connection().recoveryRunning())
      << "the watch's ticks and the power button are free";
  EXPECT_EQ(run.failedRecoveries, 1);
  ASSERT_TRUE(tunnel.running) << "the stored configuration's service runs, without a handshake";

  // The service runs, yet the ticks go on to the owed recovery, at most one
  // per 45 s.
  tunnel.healthyConfigs = {configOf("s8")};
  offer({"s8"});
  clock.advance(38s);  // 56 s: 44 s since the last recovery began
  EXPECT_EQ(callsOf("start"), QStringList({"start@12000"}));
  clock.advance(4s);  // the tick at 60 s
  clock.advance(15s);
  EXPECT_EQ(callsOf("start"), QStringList({"start@12000", "start@60000", "start@66000"}));
  EXPECT_EQ(status(), connectedTo("Name s8"));
  EXPECT_FALSE(state->busy() || state->offline() || state->connection().recoveryRunning());
  EXPECT_EQ(run.failedRecoveries, 0);

  // Owed no more: a running service is a healthy tick again.
  clock.advance(60s);
  EXPECT_EQ(callsOf("start").size(), 3);
}

TEST_F(ConnectionWatchTest, TheThirdRecoveryInARowWithoutConfigurationsClosesTheTunnel) {
  serviceStops();
  tunnel.healthyConfigs.clear();
  panelGone(panel);
  clock.advance(105s);  // recoveries at 12 and 60 s; both owed
  EXPECT_EQ(status(), kRecovering);
  EXPECT_EQ(run.failedRecoveries, 2);
  EXPECT_TRUE(state->connection().connected());
  clock.advance(15s);  // the one at 108 s
  EXPECT_EQ(callsOf("start"), QStringList({"start@12000", "start@60000", "start@108000"}));
  EXPECT_EQ(status(), kRecoveryFailed);
  EXPECT_FALSE(state->connection().connected() || state->busy() ||
               state->connection().recoveryRunning());
  EXPECT_FALSE(tunnel.running);
  EXPECT_EQ(store->getBool(keys::kLastConnected), false);
  EXPECT_EQ(run.failedRecoveries, 0);
  tunnel.restart();
  clock.advance(60s);
  EXPECT_TRUE(tunnel.calls.isEmpty());
}

TEST_F(ConnectionWatchTest, ASessionThatEndedDuringARecoveryLeavesNothingBusy) {
  serviceStops();
  tunnel.healthyConfigs.clear();
  panel.script = [](const ScriptedPanel::Request&) {
    return Json::parse(R"({"ok":false,"error":"unauthorized"})");
  };
  run.failedChecks = 1;
  auto probe = startTask(watch.verifyLiveConnection());
  clock.advance(20s);
  ASSERT_TRUE(probe->done);
  EXPECT_THROW(probe->get(), Failure);
  EXPECT_FALSE(state->signedIn());
  EXPECT_FALSE(state->connection().connected() || state->busy() ||
               state->connection().recoveryRunning() || run.verifying);
  EXPECT_EQ(run.failedRecoveries, 0);
}

TEST_F(ConnectionWatchTest, TicksDoNothingWhileBusyOrNotConnected) {
  serviceStops();
  for (const bool busy : {true, false}) {
    setBusy(models, busy);
    setConnected(models, *state, busy);
    clock.advance(30s);
    EXPECT_EQ(run.failedChecks, 0);
    EXPECT_TRUE(tunnel.calls.isEmpty());
  }
}

}  // namespace
}  // namespace tarvolo::testing
