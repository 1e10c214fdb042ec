/*
 * Runs connect, disconnect, sync and restore against a scripted tunnel and panel on a virtual
 * clock, then compares the tunnel's time-stamped calls, the status pair, the stored intent and the
 * watch. timeOf runs a call to its end and returns the virtual time it took; startTask leaves it
 * pending, so that clock.advance can stop inside a chosen wait. Table tests share one fixture
 * across their rows, so a row first sets again what earlier ones changed, and tunnel.restart()
 * clears the recorded calls and begins their stamps at 0. The intent in the store and the
 * configuration held by the bridge link a connect to later syncs and restores.
 */
#include "connection/connection_control.h"

#include <gtest/gtest.h>

#include "account_situation.h"
#include "connection_fixture.h"
#include "connection_phase.h"
#include "qt_printers.h"
#include "state/subscription_status.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class ConnectionControlTest : public ConnectionFixture {};

TEST_F(ConnectionControlTest, ConnectTriesEachConfigurationTwiceAndKeepsTheFirstWithAHandshake) {
  offer({"s7", "s8"});
  // Only s8 ever answers a handshake, so s7 must use up both its attempts before the connect moves
  // on.
  tunnel.healthyConfigs = {configOf("s8")};

  const Milliseconds took = timeOf(control.connect());

  // s7: two attempts of stop, 350 ms, start, 3 s, six handshake questions
  // 500 ms apart, 700 ms; then s8 answers at its first question.
  EXPECT_EQ(callsOf("stop"), QStringList({"stop@0", "stop@7050", "stop@14100"}));
  EXPECT_EQ(callsOf("start"), QStringList({"start@350", "start@7400", "start@14450"}));
  // Six questions for each of s7's two attempts and one for s8. The sixth is asked at 3350 + 5 *
  // 500 = 5850 and is followed by another 500 ms, which with the 700 ms pause makes an attempt
  // 7050 ms long.
  EXPECT_EQ(callsOf("handshake").size(), 13);
  EXPECT_EQ(callsOf("handshake").first(), QStringLiteral("handshake@3350"));
  EXPECT_EQ(callsOf("handshake")[5], QStringLiteral("handshake@5850"));
  // Two attempts of 7050 ms, then s8's 350 ms and 3 s; its first question is answered without
  // further waiting.
  EXPECT_EQ(took, 17450ms);
  EXPECT_EQ(tunnel.started.last(), configOf("s8"));

  EXPECT_EQ(status(), connectedTo("Name s8"));
  EXPECT_TRUE(state->connection().connected());
  EXPECT_FALSE(state->busy() || state->offline() ||
               (state->connection().phase() == ConnectionModel::Phase::Connecting));
  EXPECT_EQ(state->connection().serverId(), QStringLiteral("s8"));
  EXPECT_EQ(store->getBool(keys::kLastConnected), true);
  // The configuration a restore would start goes to the tunnel's keeping,
  // never into the user's store.
  EXPECT_EQ(bridge.configForRestore(), configOf("s8"));
  EXPECT_FALSE(store->getString(keys::kLastConfig).has_value());
  EXPECT_EQ(store->getString(keys::kLastServerId), QStringLiteral("s8"));
  EXPECT_EQ(store->getString(keys::kLastServerName), QStringLiteral("Name s8"));
  EXPECT_TRUE(run.watching());
}

TEST_F(ConnectionControlTest, ConnectFailuresShowThePairTheirKeyWordsChoose) {
  struct Case {
    // arrange runs after the loop's resets, so a row states only what makes its connect fail. took
    // is virtual time and is compared exactly: it shows which waits ran as well as how the connect
    // ended.
    const char* name;
    std::function<void()> arrange;
    std::pair<QString, QString> status;
    bool offline;
    Milliseconds took;
  };
  // A start that fails skips the 3 s wait and the handshake questions, leaving 350 + 700 ms for
  // each of two attempts, 2100 ms in all. Without a handshake both attempts run in full and a
  // closing 470 ms follows: 14100 + 470 = 14570 ms.
  const Case cases[] = {
      {"no configuration offered", [this] { offer({}); }, kConnectFailed, false, 0ms},
      {"every start fails",
       [this] {
         offer({"s7"});
         tunnel.failingConfigs = {configOf("s7")};
       },
       kConnectFailed, false, 2 * (350ms + 700ms)},
      {"the panel is unreachable",
       [this] {
         // The failure's text chooses the title: this message replaces the first half of the pair,
         // while the second half stays that of kConnectFailed.
         panel.script = [](const ScriptedPanel::Request&) -> Json {
           throw Failure(QStringLiteral("اتصال به اینترنت برقرار نیست."));
         };
       },
       {QStringLiteral("اینترنت فعال نیست"), kConnectFailed.second},
       false,
       0ms},
      {"the session ended",
       [this] {
         // No attempt is made here; the 470 ms are the length of the hard stop, 220 + 250.
         panel.script = [](const ScriptedPanel::Request&) {
           return Json{{"ok", false}, {"error", "unauthorized"}};
         };
       },
       {QStringLiteral("اتصال ناموفق"), QStringLiteral("دوباره وارد شوید.")},
       false,
       470ms},
      {"tunnels without a handshake", [this] { offer({"s7"}); }, kNoInternet, true,
       2 * (350ms + 3000ms + 3000ms + 700ms) + 470ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row with the ended session signs out, so the token is set again before each row;
    // otherwise the next connect would stop at the signed-out shortcut.
    session.setToken(QStringLiteral("token-1"));
    models.subscription.hasSub = true;  // an ended session took it
    setOffline(*state, false);
    tunnel.failingConfigs.clear();
    tunnel.pairs = {{QStringLiteral("PRIV="), QStringLiteral("PUB=")}};
    c.arrange();
    tunnel.restart();
    EXPECT_EQ(timeOf(control.connect()), c.took);
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(state->busy() || state->connection().connected() ||
                 (state->connection().phase() == ConnectionModel::Phase::Connecting));
    EXPECT_EQ(state->offline(), c.offline);
    // Not equal to true, rather than equal to false: a connect that fails early may leave the
    // intent unwritten, and both outcomes mean that nothing will be restored.
    EXPECT_NE(store->getBool(keys::kLastConnected), std::optional<bool>(true));
    EXPECT_FALSE(run.watching());
  }
}

// On Windows the window loses and regains the focus around every elevation
// prompt and installer window: the return to the foreground must not hide
// why a connect failed behind its routine checks, and must still tell what
// the user has to see.
TEST_F(ConnectionControlTest, AFailedConnectsPairOutlastsTheReturnToTheForeground) {
  struct Check {
    const char* name;
    std::function<Json()> answer;     // the panel's answer to the account's check
    std::optional<StatusPair> shown;  // none: the failure's pair stays
  };
  const Check checks[] = {
      {"the account is ready",
       [] {
         return Json{{"ok", true}};
       },
       std::nullopt},
      {"the panel is busy",
       [] {
         return Json{{"ok", false}, {"error", "server_unavailable"}};
       },
       std::nullopt},
      {"the panel is out of reach",
       []() -> Json { throw Failure(QStringLiteral("اتصال به اینترنت برقرار نیست.")); },
       std::nullopt},
      {"the quota is spent",
       [] {
         return Json{{"ok", true}, {"quota", {{"exceeded", true}}}};
       },
       subscription_status::exhausted()},
      {"the subscription ended",
       [] {
         return Json{{"ok", false}, {"error", "no_active_subscription"}};
       },
       subscription_status::none()},
      {"the account is blocked",
       [] {
         return Json{{"ok", false}, {"error", "blocked"}};
       },
       subscription_status::blocked()},
      {"the session ended",
       [] {
         return Json{{"ok", false}, {"error", "unauthorized"}};
       },
       subscription_status::sessionExpired()},
  };
  struct Failed {
    const char* name;
    QStringList offered;
    std::pair<QString, QString> status;
  };
  const Failed failures[] = {{"no configuration", {}, kConnectFailed},
                             {"no handshake", {"s7"}, kNoInternet}};
  // The resume only starts the routine checks; the 10 s let them finish before the status is read.
  const auto returnToTheForeground = [this] {
    foreground.didChangeAppLifecycleState(AppLifecycleState::Resumed);
    clock.advance(10s);
  };
  // Each failure meets each answer, because the two failures show different pairs and both have to
  // survive or give way in the same manner.
  for (const Failed& f : failures) {
    for (const Check& c : checks) {
      SCOPED_TRACE(std::string(f.name) + ", then " + c.name);
      session.setToken(QStringLiteral("token-1"));  // the session's end signed out
      models.subscription.hasSub = true;
      tunnel.pairs = {{QStringLiteral("PRIV="), QStringLiteral("PUB=")}};
      tunnel.restart();
      offer(f.offered);
      timeOf(control.connect());
      ASSERT_EQ(status(), f.status);
      // Counted after the connect, whose own requests would otherwise pass for the check. Without
      // a new request, a pair that stayed would prove nothing.
      const std::size_t before = panel.requests.size();
      // Replaced only once the connect has failed, so that the connect still saw the offered
      // configurations. The lambda refers to an element of checks, which outlives every use of the
      // script.
      panel.script = [&c](const ScriptedPanel::Request&) { return c.answer(); };

      returnToTheForeground();
      ASSERT_GT(panel.requests.size(), before) << "no check";
      EXPECT_EQ(state->status(), c.shown.value_or(StatusPair{f.status.first, f.status.second}));
      // The flag follows the pair: it stays set while the failure is kept and drops as soon as an
      // account state takes its place.
      EXPECT_EQ(state->failureShown(), !c.shown.has_value());
    }
  }

  // The pair is kept through returns to the foreground until the user acts
  // (the screen's actions tell it, all but the support report's); the next
  // routine check is then shown.
  session.setToken(QStringLiteral("token-1"));
  models.subscription.hasSub = true;
  offer({});
  timeOf(control.connect());
  ASSERT_EQ(status(), kConnectFailed);
  // The panel now reports a ready account, which by itself does not lift the failure; the first
  // return shows that, and the second, after userActed(), shows the idle pair.
  panel.script = [](const ScriptedPanel::Request&) { return Json{{"ok", true}}; };
  returnToTheForeground();
  EXPECT_EQ(status(), kConnectFailed);
  state->userActed();
  returnToTheForeground();
  EXPECT_EQ(status(), kIdleSubscribed);
  EXPECT_FALSE(state->failureShown());
}

TEST_F(ConnectionControlTest, ATunnelWithoutAHandshakeIsClosedAndItsConfigurationForgotten) {
  offer({"s7"});
  // Something is already kept for a restore when the connect begins, as after an earlier
  // connection.
  bridge.keepForRestore(QStringLiteral("older"));
  timeOf(control.connect());
  EXPECT_EQ(status(), kNoInternet);
  // Exactly false here: once a tunnel has come up without a handshake, the intent is written as
  // off, not merely left unset.
  EXPECT_EQ(store->getBool(keys::kLastConnected), false);
  EXPECT_FALSE(store->getString(keys::kLastConfig).has_value());
  EXPECT_FALSE(store->getString(keys::kLastServerId).has_value());
  EXPECT_FALSE(store->getString(keys::kLastServerName).has_value());
  EXPECT_TRUE(state->connection().serverId().isEmpty() &&
              state->connection().serverName().isEmpty());
  EXPECT_FALSE(tunnel.running);
  // The hard stop ends it: stop, 220 ms, check, stop, 250 ms.
  EXPECT_EQ(tunnel.calls.mid(tunnel.calls.size() - 3),
            QStringList({"stop@14100", "isUp@14320", "stop@14320"}));
}

TEST_F(ConnectionControlTest, ShortcutsBeforeAnyAttempt) {
  struct Case {
    const char* name;
    bool forceUpdate;
    bool signedIn;
    bool hasSub;
    bool connected;
    std::pair<QString, QString> status;
    QStringList opened;
  };
  // A pair that no code path produces, shown before each connect. Finding it afterwards proves
  // that the shortcut left the status alone.
  const std::pair<QString, QString> before{QStringLiteral("t"), QStringLiteral("x")};
  const QString download = kSite + QStringLiteral("/tarvolo/apps");
  const QString purchase = kSite + QStringLiteral("/tarvolo/app-buy?token=token-1");
  // The rows also fix the order of the shortcuts: a forced update wins even when signed out, and
  // being connected is looked at before the missing subscription, so a user whose subscription
  // ended can still disconnect instead of being sent to the purchase page.
  const Case cases[] = {
      {"an update is forced", true, true, true, false, before, {download}},
      {"an update is forced while signed out", true, false, false, false, before, {download}},
      {"signed out",
       false,
       false,
       false,
       false,
       {QStringLiteral("ابتدا وارد شوید"), QStringLiteral("شماره موبایل خود را وارد کنید.")},
       {}},
      {"no subscription: the purchase page", false, true, false, false, before, {purchase}},
      {"connected: it disconnects", false, true, true, true, kIdleSubscribed, {}},
      {"connected as the subscription ended: it disconnects",
       false,
       true,
       false,
       true,
       {QStringLiteral("اشتراک فعال ندارید"),
        QStringLiteral("برای فعالسازی، خرید اشتراک یا تست را انتخاب کنید.")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browser.opened.clear();
    panel.requests.clear();
    tunnel.restart();
    models.metadata.forceUpdate = c.forceUpdate;
    session.setToken(c.signedIn ? QStringLiteral("token-1") : QString());
    models.subscription.hasSub = c.hasSub;
    setConnected(models, *state, c.connected);
    showStatus(*state, before.first, before.second);
    timeOf(control.connect());
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(browser.opened, c.opened);
    // A shortcut is decided from what the program already knows; neither the panel nor a tunnel
    // start may be involved.
    EXPECT_TRUE(panel.requests.empty());
    EXPECT_FALSE(state->connection().connected());
    EXPECT_TRUE(callsOf("start").isEmpty());
  }
}

TEST_F(ConnectionControlTest, AJustActivatedTrialWaitsSevenSecondsOnce) {
  offer({"s7"});
  tunnel.healthyConfigs = {configOf("s7")};
  models.subscription.trialJustActivated = true;
  // Started without being awaited, since the test has to look inside the wait. settle() lets the
  // task run up to its first wait without moving the clock.
  auto probe = startTask(control.connect());
  settle();
  EXPECT_EQ(state->statusText(), QStringLiteral("اشتراک آماده شد؛ در حال آمادهسازی مسیر اتصال..."));
  // One millisecond short of the seven seconds nothing has been stopped yet; the next millisecond
  // brings the first stop, which pins the length of the wait exactly.
  clock.advance(6999ms);
  EXPECT_TRUE(callsOf("stop").isEmpty());
  clock.advance(1ms);
  EXPECT_EQ(callsOf("stop"), QStringList({"stop@7000"}));
  // Enough for the rest of a healthy connect, 350 ms and 3 s.
  clock.advance(5s);
  ASSERT_TRUE(probe->done);
  // The connect uses up the flag, and that is why the second connect below does not wait again.
  EXPECT_FALSE(state->subscription().trialJustActivated);

  // Needed before the second connect, because connect() on a live connection disconnects.
  timeOf(control.disconnect());
  tunnel.restart();
  timeOf(control.connect());
  EXPECT_EQ(callsOf("stop").first(), QStringLiteral("stop@0"));
}

// A disconnect at any wait of a connect ends the connect quietly: the idle
// pair of the disconnect stays and no tunnel starts after it.
TEST_F(ConnectionControlTest, ADisconnectAtAnyWaitEndsTheConnectQuietly) {
  struct Case {
    const char* name;
    Milliseconds at;
    bool trial;
  };
  // With s7 never answering, the times fall as follows: 100 is before the start at 350, 1000 in
  // the 3 s after it, 3600 between the questions at 3350 and 3850, 6500 in the pause from 6350 to
  // 7050, and 13500 in the pause before s8's turn at 14100. The trial row stops within the seven
  // seconds.
  const Case cases[] = {
      {"in the trial wait", 3000ms, true},
      {"after the first stop", 100ms, false},
      {"after the first start", 1000ms, false},
      {"in the handshake check", 3600ms, false},
      {"after a failed attempt", 6500ms, false},
      {"before the second configuration", 13500ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer({"s7", "s8"});
    tunnel.healthyConfigs = {configOf("s8")};
    models.subscription.trialJustActivated = c.trial;
    tunnel.restart();
    auto connecting = startTask(control.connect());
    clock.advance(c.at);
    // Guards the table itself: if the connect had already ended, the row would test an ordinary
    // disconnect.
    ASSERT_FALSE(connecting->done);
    // Later rows have one or two starts behind them by now, so the count is compared with this
    // moment and not with zero. The 60 s that follow would be ample for the connect to go on to
    // s8.
    const int startsBefore = callsOf("start").size();
    auto disconnecting = startTask(control.disconnect());
    clock.advance(60s);
    ASSERT_TRUE(connecting->done && disconnecting->done);
    EXPECT_EQ(status(), kIdleSubscribed);
    EXPECT_FALSE(state->connection().connected() || state->busy() || state->offline());
    EXPECT_EQ(callsOf("start").size(), startsBefore);
    EXPECT_EQ(store->getBool(keys::kLastConnected), false);
    EXPECT_FALSE(run.watching());
  }
}

// The configuration fetch cannot be cancelled: its failure arrives after
// the disconnect has shown its own pair, which it must not replace.
TEST_F(ConnectionControlTest, AFetchThatFailsAfterADisconnectChangesNothing) {
  struct Case {
    const char* name;
    ScriptedPanel::Script answer;
  };
  const Case cases[] = {
      {"the panel is unreachable",
       [](const ScriptedPanel::Request&) -> Json {
         throw Failure(QStringLiteral("اتصال به اینترنت برقرار نیست."));
       }},
      {"no configuration offered",
       [](const ScriptedPanel::Request&) {
         return Json{{"ok", true}, {"servers", Json::array()}};
       }},
  };
  // Each answer takes 2 s and the disconnect comes at 1 s, so the fetch is certainly under way and
  // its result arrives after the idle pair is shown.
  panel.slowClock = &clock;
  panel.answerAfter = 2s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.script = c.answer;
    tunnel.restart();
    auto connecting = startTask(control.connect());
    clock.advance(1s);
    ASSERT_FALSE(connecting->done);
    auto disconnecting = startTask(control.disconnect());
    clock.advance(60s);
    ASSERT_TRUE(connecting->done && disconnecting->done);
    EXPECT_EQ(status(), kIdleSubscribed);
    // Beyond the pair, the late failure must not mark itself as shown, set offline or busy, or
    // leave the phase at connecting.
    EXPECT_FALSE(state->failureShown() || state->offline() || state->busy() ||
                 (state->connection().phase() == ConnectionModel::Phase::Connecting));
    EXPECT_TRUE(callsOf("start").isEmpty());
  }
}

// The window may close while a connect runs: however the connect then ends,
// it leaves no connect behind and keeps no connection.
TEST_F(ConnectionControlTest, AConnectEndingWhileTheScreenIsDetachedLeavesTheConnectionIdle) {
  struct Case {
    const char* name;
    QStringList offered;
    bool healthy;
  };
  // The healthy row matters most: even a connect that would have succeeded may not leave a
  // connection or a watch with no screen attached.
  const Case cases[] = {
      {"its tunnel shows a handshake", {"s7"}, true},
      {"its tunnel shows none", {"s7"}, false},
      {"no configuration offered", {}, false},
  };
  // Detached while the configurations are fetched.
  panel.slowClock = &clock;
  // Holds the fetch open for one second, during which the screen is detached.
  panel.answerAfter = 1s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer(c.offered);
    tunnel.healthyConfigs.clear();
    if (c.healthy) tunnel.healthyConfigs = {configOf("s7")};
    tunnel.restart();
    // The previous row ended detached, and a connect has to begin on an attached screen.
    state->attach();
    auto connecting = startTask(control.connect());
    settle();
    // Makes sure that the connect has really begun; otherwise the idle phase checked at the end
    // could be the one it started from.
    ASSERT_EQ(state->connection().phase(), ConnectionModel::Phase::Connecting);
    state->detach();
    clock.advance(60s);
    ASSERT_TRUE(connecting->done);
    EXPECT_EQ(state->connection().phase(), ConnectionModel::Phase::Idle);
    EXPECT_FALSE(state->connection().connected());
    EXPECT_NE(store->getBool(keys::kLastConnected), std::optional<bool>(true));
    EXPECT_FALSE(run.watching());
  }
}

TEST_F(ConnectionControlTest, DisconnectShowsIdleAtOnceThenStopsAndForgetsTheConnection) {
  offer({"s7"});
  tunnel.healthyConfigs = {configOf("s7")};
  timeOf(control.connect());
  ASSERT_TRUE(state->connection().connected());
  // Given values a fresh connection would not have, so that the checks at the end can see the
  // disconnect clear them.
  run.failedChecks = 1;
  run.lastRecoveryAt = clock.now();
  tunnel.restart();
  // A slow stop opens a gap in which the screen is already idle while the tunnel still runs; with
  // an instant stop the order could not be seen.
  tunnel.stopTakes = 1s;

  auto probe = startTask(control.disconnect());
  settle();
  EXPECT_EQ(status(), kIdleSubscribed);
  EXPECT_FALSE(state->connection().connected());
  EXPECT_TRUE(tunnel.running) << "the idle pair shows before the tunnel is down";
  EXPECT_FALSE(run.watching());
  clock.advance(5s);
  ASSERT_TRUE(probe->done);
  EXPECT_FALSE(tunnel.running);
  EXPECT_EQ(store->getBool(keys::kLastConnected), false);
  for (const QString& key : {keys::kLastConfig, keys::kLastServerId, keys::kLastServerName})
    EXPECT_FALSE(store->getString(key).has_value()) << qPrintable(key);
  // The bridge keeps the configuration apart from the store, so it has to be forgotten separately,
  // or a later restore would still find one.
  EXPECT_FALSE(bridge.configForRestore().has_value());
  EXPECT_TRUE(state->connection().serverId().isEmpty() &&
              state->connection().serverName().isEmpty());
  EXPECT_EQ(run.failedChecks, 0);
  EXPECT_FALSE(run.lastRecoveryAt.has_value());
  EXPECT_TRUE(run.stopRequested());
}

TEST_F(ConnectionControlTest, SyncBringsTheTunnelInLineWithTheStoredIntent) {
  struct Case {
    const char* name;
    bool intent;
    bool running;
    bool signedIn;
    QString serverName;
    bool startFails;
    std::pair<QString, QString> status;
    bool runningAfter;
    std::optional<bool> intentAfter;
  };
  // Shown when a running tunnel is taken on and no server name is known to put in the text.
  const std::pair<QString, QString> foundGeneral{QStringLiteral("اتصال برقرار است"),
                                                 QStringLiteral("مسیر امن بازی فعال است.")};
  // The stored intent decides: a tunnel nobody intended is stopped, an intended one is taken on or
  // started again, and a failed restore turns the intent off. When signed out, an intended running
  // tunnel is neither stopped nor taken on, and its intent stays.
  const Case cases[] = {
      {"running without the intent", false, true, true, "", false, kIdleSubscribed, false, false},
      {"running as intended", true, true, true, "Fast", false, connectedTo("Fast"), true, true},
      {"running as intended, no name", true, true, true, "", false, foundGeneral, true, true},
      {"intended, down, restored", true, false, true, "Fast", false, connectedTo("Fast"), true,
       true},
      {"intended, down, restore fails", true, false, true, "", true, kIdleSubscribed, false, false},
      {"intended and running, signed out",
       true,
       true,
       false,
       "",
       false,
       {QStringLiteral("آماده اتصال"), QStringLiteral("برای شروع وارد شوید.")},
       true,
       true},
      {"nothing intended, nothing running", false, false, true, "", false, kIdleSubscribed, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bridge's configuration is stored along with the intent, so the rows that expect a
    // restore have something to start.
    storeIntent(c.intent, configOf("s7"));
    tunnel.restart();
    tunnel.running = c.running;
    tunnel.runningConfig = configOf("s7");
    // Set to an empty list in the other rows, so the failure of one restore does not reach the
    // next row.
    tunnel.failingConfigs = c.startFails ? QStringList{configOf("s7")} : QStringList{};
    session.setToken(c.signedIn ? QStringLiteral("token-1") : QString());
    models.subscription.hasSub = c.signedIn;
    setConnected(models, *state, !c.intent);  // the opposite, to see it set
    models.connection.setServer(state->connection().serverId(), c.serverName);
    timeOf(control.syncVpnState());
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(tunnel.running, c.runningAfter);
    EXPECT_EQ(store->getBool(keys::kLastConnected), c.intentAfter);
    // Taken from the expected title and not from whether the tunnel runs: in the signed-out row it
    // keeps running, yet it is neither shown as connected nor watched.
    const bool watched = c.status.first == QStringLiteral("اتصال برقرار است");
    EXPECT_EQ(state->connection().connected(), watched);
    EXPECT_EQ(run.watching(), watched);
    // A tunnel taken on gets this process's part of the split tunnel back.
    EXPECT_EQ(callsOf("resume").size(), watched ? 1 : 0);
    startup.dispose();
    state->attach();
  }
}

TEST_F(ConnectionControlTest, SyncRemovesWhatARunLeftWhenNoTunnelRunsWhateverTheIntent) {
  struct Case {
    const char* name;
    bool intent;
    bool signedIn;
    bool leftovers;
    int stops;
  };
  // Traces are removed by a stop even though nothing runs. Intent with a signed-in account is not
  // among the rows, since that would start a restore; without traces no stop is made at all.
  const Case cases[] = {
      {"traces, nothing intended", false, true, true, 1},
      {"traces, signed out", false, false, true, 1},
      {"traces, intended but signed out", true, false, true, 1},
      {"no traces", false, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeIntent(c.intent, configOf("s7"));
    tunnel.restart();
    tunnel.running = false;
    tunnel.leftovers = c.leftovers;
    session.setToken(c.signedIn ? QStringLiteral("token-1") : QString());
    timeOf(control.syncVpnState());
    EXPECT_EQ(callsOf("stop").size(), c.stops);
    EXPECT_FALSE(tunnel.leftovers);
  }
}

TEST_F(ConnectionControlTest, SyncFallsBackToTheServiceManagerWhenTheStopHangsOrFails) {
  struct Case {
    const char* name;
    Milliseconds stopTakes;
    bool stopFails;
    bool serviceStop;
  };
  // 7.9 s is still within the time allowed to a stop, 60 s is far beyond it. A stop that fails
  // goes to the service manager just as one that hangs does.
  const Case cases[] = {
      {"the stop ends in time", 7900ms, false, false},
      {"the stop hangs", 60s, false, true},
      {"the stop fails", 0ms, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A running tunnel without the intent is what makes the sync ask for a stop in every row.
    storeIntent(false);
    processes.requests.clear();
    tunnel.restart();
    tunnel.running = true;
    tunnel.stopTakes = c.stopTakes;
    tunnel.stopFails = c.stopFails;
    timeOf(control.syncVpnState());
    // An assertion that ends the test, because the lines below index the first request. In the row
    // whose stop succeeds, it also proves that the service manager was left alone.
    ASSERT_EQ(processes.requests.size(), c.serviceStop ? 1u : 0u);
    if (c.serviceStop) {
      EXPECT_EQ(processes.requests[0].program, QStringLiteral("sc.exe"));
      EXPECT_EQ(processes.requests[0].arguments,
                QStringList({"stop", QStringLiteral("WireGuardTunnel$Tarvolo")}));
      // The fallback has its own time limit of 3 s, so it cannot hang the sync in turn.
      EXPECT_EQ(processes.requests[0].timeout, Milliseconds(3000));
    }
  }
  clock.advance(60s);  // the hanging stop ends
}

TEST_F(ConnectionControlTest, RestoreStartsTheStoredConfigurationOnlyWhenItShouldRun) {
  struct Case {
    const char* name;
    bool intent;
    QString config;
    bool running;
    bool recovering;
    bool startFails;
    QStringList calls;
    Milliseconds took;
  };
  // The intent, the configuration and a running recovery are looked at before the tunnel is asked,
  // hence the rows without even an isUp. White space alone counts as no configuration. A start is
  // followed by 650 ms whether it succeeds or fails, and unlike a connect no stop comes before it.
  const Case cases[] = {
      {"intended and down", true, "cfg", false, false, false, {"isUp@0", "start@0"}, 650ms},
      {"its start fails", true, "cfg", false, false, true, {"isUp@0", "start@0"}, 650ms},
      {"already up", true, "cfg", true, false, false, {"isUp@0"}, 0ms},
      {"not intended", false, "cfg", false, false, false, {}, 0ms},
      {"a blank configuration", true, " \n", false, false, false, {}, 0ms},
      {"during a recovery", true, "cfg", false, true, false, {}, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeIntent(c.intent, c.config);
    tunnel.restart();
    tunnel.running = c.running;
    tunnel.failingConfigs = c.startFails ? QStringList{c.config} : QStringList{};
    // Set in both directions on each pass, so the recovery row leaves nothing behind. During a
    // recovery the restore stands aside, since the recovery starts tunnels itself.
    setRecoveryRunning(models, c.recovering);
    EXPECT_EQ(timeOf(control.restoreNativeControlIfNeeded()), c.took);
    EXPECT_EQ(tunnel.calls, c.calls);
  }
}

// The store is the user's to edit; the tunnel service runs as the system.
// A configuration an earlier version (or anyone) left in the store is
// never started.
TEST_F(ConnectionControlTest, ARestoreNeverTakesItsConfigurationFromTheStore) {
  // Leaves the bridge with no configuration, so the only one to be found is the text put in the
  // store below.
  bridge.forgetRestore();
  // With the intent on, the absence of a kept configuration is the one reason left for not
  // starting.
  runTask(store->setBool(keys::kLastConnected, true));
  runTask(store->setString(keys::kLastConfig, QStringLiteral("[Interface]\nPostUp = evil.exe\n")));
  timeOf(control.restoreNativeControlIfNeeded());
  EXPECT_TRUE(callsOf("start").isEmpty());
}

}  // namespace
}  // namespace tarvolo::testing
