#include "flows/screen_startup.h"

#include <gtest/gtest.h>

#include <QDate>

#include "account_situation.h"
#include "connection_fixture.h"
#include "connection_phase.h"
#include "qt_printers.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;

// The screen starts from what the store holds, with the state's initial
// values (attached).
class ScreenStartupTest : public ConnectionFixture {
 protected:
  ScreenStartupTest() {
    session.setToken({});
    models.subscription.hasSub = false;
    // The panel's answers come after the start-up, so that what it loads
    // shows on its own.
    panel.slowClock = &clock;
    panel.answerAfter = 5s;
  }
  void signIn() { runTask(store->setString(keys::kToken, QStringLiteral("token-1"))); }
  void load() { timeOf(startup.load()); }
};

TEST_F(ScreenStartupTest, AnEmptyStoreKeepsTheInitialStateAndAsksThePanelNothing) {
  tunnel.restart();
  load();
  EXPECT_FALSE(state->signedIn());
  EXPECT_EQ(state->serverChoice().selectedMode, QStringLiteral("auto"));
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("auto"));
  EXPECT_FALSE(state->subscription().hasSub || state->connection().connected());
  EXPECT_EQ(status(),
            std::make_pair(QStringLiteral("آماده اتصال"), QStringLiteral("برای شروع وارد شوید.")));
  EXPECT_TRUE(panel.requests.empty());
  EXPECT_EQ(bridge.bypassRules(), QStringList({".ir"}));
}

TEST_F(ScreenStartupTest, AnEmptyStoredTokenCountsAsSignedOut) {
  runTask(store->setString(keys::kToken, QString()));
  runTask(store->setBool(keys::kCachedHasSub, true));
  load();
  EXPECT_FALSE(state->signedIn());
  EXPECT_FALSE(state->subscription().hasSub);
  EXPECT_TRUE(panel.requests.empty());
}

TEST_F(ScreenStartupTest, ASignedInStartRestoresTheCacheAndStartsTheChecks) {
  signIn();
  runTask(store->setString(keys::kSelectedMode, QStringLiteral("udp")));
  runTask(store->setString(keys::kSelectedServer, QStringLiteral("s2")));
  runTask(store->setString(keys::kCachedAvailableServers,
                           QStringLiteral(R"([{"server_id":"s1","server_name":"One"}])")));
  runTask(store->setString(keys::kLastServerId, QStringLiteral("s9")));
  runTask(store->setBool(keys::kCachedHasSub, true));
  runTask(store->setString(keys::kCachedSubSource, QStringLiteral("trial")));
  runTask(store->setString(keys::kCachedSubEnd, QStringLiteral("2030-01-01")));
  runTask(store->setInt(keys::kCachedQuotaLimitBytes, 1000));
  runTask(store->setDouble(keys::kCachedQuotaPercent, 12.5));
  runTask(store->setString(WgBridge::kStoredRulesKey, QStringLiteral(R"([".ir","example.com"])")));
  load();
  EXPECT_EQ(session.token(), QStringLiteral("token-1"));
  EXPECT_EQ(state->serverChoice().selectedMode, QStringLiteral("udp"));
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("s2"));
  ASSERT_EQ(state->serverChoice().servers.size(), 1);
  EXPECT_EQ(state->connection().serverId(), QStringLiteral("s9"));
  EXPECT_EQ(state->connection().serverName(), QStringLiteral("Server")) << "from the id alone";
  EXPECT_TRUE(state->subscription().hasSub);
  EXPECT_EQ(state->subscription().subEnd, QStringLiteral("2030-01-01"));
  EXPECT_EQ(state->subscription().quotaLimitBytes, 1000);
  EXPECT_EQ(state->subscription().quotaPercent, 12.5);
  EXPECT_EQ(status(), std::make_pair(QStringLiteral("اشتراک تست فعال است"),
                                     QStringLiteral("برای اتصال آمادهاید.")));
  EXPECT_EQ(bridge.bypassRules(), QStringList({".ir"})) << "the store's copy is the screen's only";
  // The subscription check and the server refresh, both under way.
  EXPECT_EQ(panel.requests.size(), 2u);
}

TEST_F(ScreenStartupTest, ACachedEndDateStillAheadKeepsTheSubscriptionUnlessItsQuotaIsSpent) {
  struct Case {
    const char* name;
    QString end;
    bool exceeded;
    bool hasSub;
    QString title;  // after the reconciliation's idle pair
  };
  const QDate today =
      QDateTime::fromMSecsSinceEpoch(
          std::chrono::duration_cast<Milliseconds>(clock.now().time_since_epoch()).count())
          .date();
  const QString tomorrow = today.addDays(1).toString(Qt::ISODate);
  const QString yesterday = today.addDays(-1).toString(Qt::ISODate);
  const Case cases[] = {
      {"ends tomorrow", tomorrow, false, true, QStringLiteral("اشتراک فعال است")},
      {"ends tomorrow, quota spent", tomorrow, true, false, QStringLiteral("حجم اشتراک تمام شده")},
      {"ended yesterday", yesterday, false, false, QStringLiteral("اشتراک فعال ندارید")},
      {"no end", QStringLiteral("-"), false, false, QStringLiteral("اشتراک فعال ندارید")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signIn();
    runTask(store->setBool(keys::kCachedHasSub, false));
    runTask(store->setBool(keys::kCachedQuotaExceeded, c.exceeded));
    runTask(store->setString(keys::kCachedSubEnd, c.end));
    models.subscription.hasSub = false;
    load();
    EXPECT_EQ(state->subscription().hasSub, c.hasSub);
    EXPECT_EQ(store->getBool(keys::kCachedHasSub), c.hasSub);
    // The reconciliation ends the start-up with the idle pair: a signed-in
    // user's, never the one that asks to sign in.
    EXPECT_EQ(state->statusTitle(), c.title);
  }
}

TEST_F(ScreenStartupTest, ATunnelStillUpWithTheIntentIsReconciledAsConnectedAndWatched) {
  signIn();
  storeIntent(true, configOf("s7"));
  runTask(store->setString(keys::kLastServerName, QStringLiteral("Fast")));
  tunnel.running = true;
  tunnel.runningConfig = configOf("s7");
  load();
  EXPECT_TRUE(state->connection().connected());
  EXPECT_EQ(status(), connectedTo("Fast"));
  ASSERT_TRUE(run.watching());
}

// A busy machine showed this order: the reconciliation found the tunnel
// running and showed the connection; the tunnel service stopped from
// outside before the restore that start-up sends after it had asked.
// The watch mends it, verified and shown, on its second failed check; the
// restore starts nothing beside it.
TEST_F(ScreenStartupTest, ATunnelStoppedJustAfterTheReconciliationIsTheWatchsToRecover) {
  signIn();
  storeIntent(true, configOf("s7"));
  runTask(store->setString(keys::kLastServerName, QStringLiteral("Fast")));
  tunnel.healthyConfigs = {configOf("s7")};
  tunnel.running = false;     // stopped from outside,
  tunnel.upAnswers = {true};  // just after the reconciliation's look
  load();
  EXPECT_EQ(callsOf("start"), QStringList()) << "the restore left it to the watch";
  EXPECT_EQ(run.failedChecks, 1) << "start-up's live check counted it";
  ASSERT_TRUE(run.watching());

  std::vector<std::pair<QString, QString>> shown;
  QObject::connect(state.get(), &HomePageState::changed, [&] { shown.push_back(status()); });
  clock.advance(6s);  // the watch's first tick: the second failed check
  EXPECT_EQ(callsOf("start").size(), 1);
  EXPECT_NE(std::find(shown.begin(), shown.end(), kRecovering), shown.end());
  clock.advance(3s);
  EXPECT_EQ(status(), connectedTo("Fast"));
  EXPECT_TRUE(tunnel.running);
  EXPECT_EQ(run.failedChecks, 0);
  EXPECT_EQ(callsOf("start").size(), 1) << "one start only";
}

TEST_F(ScreenStartupTest, AFailingStoreEndsTheStartUpBeforeTheMetadataRequest) {
  bool opened = false;
  ScreenStartup failing{{*state, session, run, bridge, clock, lifecycle, control, watch, foreground,
                         subscription, servers, metadata,
                         [&]() -> QCoro::Task<std::shared_ptr<LocalStore>> {
                           opened = true;
                           throw Failure(QStringLiteral("store unreadable"));
                           co_return std::shared_ptr<LocalStore>();
                         }}};
  auto probe = startTask(failing.bootstrap());
  settle();
  ASSERT_TRUE(probe->done);
  EXPECT_TRUE(opened);
  EXPECT_THROW(probe->get(), Failure);
  EXPECT_EQ(status(),
            std::make_pair(QStringLiteral("آماده اتصال"), QStringLiteral("برای شروع وارد شوید.")))
      << "the metadata request would have shown the offline pair";
}

TEST_F(ScreenStartupTest, AfterTheTearDownALateAnswerChangesNothingVisible) {
  signIn();
  runTask(store->setBool(keys::kCachedHasSub, true));
  int redraws = 0;
  QObject::connect(state.get(), &HomePageState::changed, [&] { ++redraws; });
  panel.script = [this](const ScriptedPanel::Request&) {
    startup.dispose();  // the screen goes while the panel answers
    return Json{{"ok", false}, {"error", "no_active_subscription"}};
  };
  load();
  const int afterLoad = redraws;
  clock.advance(10s);
  EXPECT_EQ(redraws, afterLoad);
  EXPECT_FALSE(state->attached());
}

TEST_F(ScreenStartupTest, OnlyAReturnToTheForegroundReconcilesAndRefreshes) {
  signIn();
  load();
  startup.initState();
  clock.advance(1s);
  const std::size_t requests = panel.requests.size();
  tunnel.restart();
  runTask(store->setBool(keys::kLastConnected, false));
  tunnel.running = true;  // a tunnel nobody intended

  lifecycle.applicationStateChanged(Qt::ApplicationActive);  // the first activation
  lifecycle.applicationStateChanged(Qt::ApplicationInactive);
  lifecycle.applicationStateChanged(Qt::ApplicationHidden);
  settle();
  EXPECT_TRUE(tunnel.calls.isEmpty());
  EXPECT_EQ(panel.requests.size(), requests);

  lifecycle.applicationStateChanged(Qt::ApplicationActive);  // back
  settle();
  EXPECT_GE(panel.requests.size(), requests + 2) << "the check and the refresh start at once";
  clock.advance(10s);
  EXPECT_FALSE(tunnel.running);
}

TEST_F(ScreenStartupTest, ReturningWhileAConnectRunsSkipsTheReconciliation) {
  signIn();
  load();
  startup.initState();
  clock.advance(1s);
  setBusy(models, true);
  tunnel.restart();
  tunnel.running = true;
  lifecycle.applicationStateChanged(Qt::ApplicationActive);
  lifecycle.applicationStateChanged(Qt::ApplicationInactive);
  lifecycle.applicationStateChanged(Qt::ApplicationActive);
  clock.advance(10s);
  EXPECT_TRUE(tunnel.running);
  EXPECT_TRUE(callsOf("stop").isEmpty());
}

}  // namespace
}  // namespace tarvolo::testing
