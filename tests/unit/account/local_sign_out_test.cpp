/*
 * Runs a local sign-out against a scripted tunnel, a virtual clock and a store on disk, and checks
 * what it stops, what it forgets and in which order. The connection hooks write to a list along
 * with the number of tunnel calls made so far, which places them between the tunnel's own calls.
 * The first test fills the store, the models and the bridge before signing out, then reads the
 * store again through a second instance; the other test clears the key pair alone.
 */
#include "account/local_sign_out.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "account/subscription.h"
#include "account_situation.h"
#include "connection_phase.h"
#include "platform/failure.h"
#include "scripted_tunnel.h"
#include "store/store_keys.h"
#include "task_runner.h"
#include "test_store.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;

class LocalSignOutTest : public ::testing::Test {
 protected:
  // Runs `task` on the virtual clock to its end; gives the time it took.
  Milliseconds timeOf(QCoro::Task<void> task) {
    const WallTime began = clock.now();
    auto probe = startTask(std::move(task));
    // The loop stops after 100 steps of 10 ms, so a task needing more than one virtual second
    // fails the check below instead of hanging the test. The time measured is a multiple of 10 ms.
    for (int step = 0; step < 100 && !probe->done; ++step) clock.advance(10ms);
    EXPECT_TRUE(probe->done);
    probe->get();
    return std::chrono::duration_cast<Milliseconds>(clock.now() - began);
  }

  // Members are built in this order and destroyed in reverse: the tunnel needs the clock, the
  // bridge needs the tunnel, and the sign-out refers to the session, bridge and clock. Moving one
  // above what it uses would hand over an object not yet built.
  QTemporaryDir m_dir;
  VirtualClock clock;
  ScriptedTunnel tunnel{clock};
  WgBridge bridge{tunnel};
  ScreenModels models{QStringLiteral("https://site.example")};
  std::unique_ptr<HomePageState> state = HomePageState::createState(models);
  std::shared_ptr<LocalStore> store = openTestStore(m_dir);
  AccountSession session{models.signIn};
  // The hooks capture `this` and run only during a sign-out, so they may use `connectionSteps`
  // although it is declared further down.
  LocalSignOut signOut{
      {session, bridge, clock,
       [this]() -> QCoro::Task<std::shared_ptr<LocalStore>> {
         std::shared_ptr<LocalStore> shared = store;
         co_return shared;
       },
       [this] {
         connectionSteps
             << QStringLiteral("watch stopped, tunnel calls: %1").arg(tunnel.calls.size());
       },
       [this] {
         setConnected(models, *state, false);
         connectionSteps
             << QStringLiteral("connection forgotten, tunnel calls: %1").arg(tunnel.calls.size());
       },
       // As the application wires it: the subscription's owner forgets it.
       [this] { Subscription::clear(models.subscription); }}};
  // The connection's part of a sign-out, as its hooks were called.
  QStringList connectionSteps;
};

TEST_F(LocalSignOutTest, SignOutStopsTheTunnelThenForgetsTheAccountButNotTheChoices) {
  // Each value is "v-" plus its own key, so a value that survives can be matched to the key it was
  // stored under. The last three keys are the choices that must outlive the sign-out.
  for (const QString& key :
       {keys::kToken, keys::kCurrentAccountKey, keys::kWgAccountKey, keys::kWgPrivateKey,
        keys::kWgPublicKey, keys::kCachedSubEnd, keys::kCachedSubSource, keys::kCachedSubPlanId,
        keys::kLastConfig, keys::kLastServerId, keys::kLastServerName, keys::kSelectedMode,
        keys::kSelectedServer, keys::kCachedAvailableServers}) {
    runTask(store->setString(key, QStringLiteral("v-") + key));
  }
  // The last-connected flag starts as true, so finding false later proves it was rewritten.
  for (const QString& key : {keys::kCachedHasSub, keys::kCachedTrialAllowed,
                             keys::kCachedQuotaExceeded, keys::kLastConnected}) {
    runTask(store->setBool(key, true));
  }
  for (const QString& key : {keys::kCachedQuotaLimitBytes, keys::kCachedQuotaUsedBytes,
                             keys::kCachedQuotaRemainingBytes}) {
    runTask(store->setInt(key, 5));
  }
  runTask(store->setDouble(keys::kCachedQuotaPercent, 12.5));

  bridge.keepForRestore(QStringLiteral("[Interface]"));
  state->attach();
  session.setToken(QStringLiteral("token-1"));
  models.subscription.hasSub = models.subscription.quotaExceeded = true;
  setConnected(models, *state, true);
  models.subscription.subSource = QStringLiteral("trial");
  models.subscription.subPlanId = QStringLiteral("3");
  // Non-zero amounts, so that the zero sum checked after the sign-out can't come from the starting
  // state.
  models.subscription.quotaLimitBytes = models.subscription.quotaUsedBytes =
      models.subscription.quotaRemainingBytes = 7;
  models.subscription.quotaPercent = 40;
  int redraws = 0;
  // Connected only after the setup, so the changes made above are not counted as redraws.
  QObject::connect(state.get(), &HomePageState::changed, [&] { ++redraws; });

  // The tunnel reports itself down at the first check, so one status query is enough.
  tunnel.upAnswers = {false};
  EXPECT_EQ(timeOf(signOut.logoutLocalOnly()), 470ms);
  // The stop is issued again at 220 ms even though the tunnel has just reported itself down. The
  // other 250 ms of the 470 pass after that second stop.
  EXPECT_EQ(tunnel.calls, QStringList({"stop@0", "isUp@220", "stop@220"}));
  // The watch stops before the tunnel does; the connection (and a recovery
  // it owes) is forgotten once the tunnel is down.
  EXPECT_EQ(connectionSteps, QStringList({"watch stopped, tunnel calls: 0",
                                          "connection forgotten, tunnel calls: 3"}));

  EXPECT_FALSE(state->signedIn());
  EXPECT_FALSE(state->subscription().hasSub || state->connection().connected() ||
               state->subscription().quotaExceeded);
  EXPECT_TRUE(state->subscription().subSource.isEmpty() &&
              state->subscription().subPlanId.isEmpty());
  EXPECT_EQ(state->subscription().quotaLimitBytes + state->subscription().quotaUsedBytes +
                state->subscription().quotaRemainingBytes,
            0);
  EXPECT_EQ(state->subscription().quotaPercent, 0.0);
  EXPECT_EQ(redraws, 0);  // the caller shows what follows
  EXPECT_FALSE(bridge.configForRestore().has_value());

  // A second instance on the same directory shows that the removals reached the disk and not just
  // the memory of the first store.
  auto reopened = openTestStore(m_dir);
  for (const QString& key :
       {keys::kToken, keys::kCurrentAccountKey, keys::kWgAccountKey, keys::kWgPrivateKey,
        keys::kWgPublicKey, keys::kCachedSubEnd, keys::kCachedSubSource, keys::kCachedSubPlanId,
        keys::kLastConfig, keys::kLastServerId, keys::kLastServerName}) {
    EXPECT_FALSE(reopened->getString(key).has_value()) << key.toStdString();
  }
  for (const QString& key :
       {keys::kCachedHasSub, keys::kCachedTrialAllowed, keys::kCachedQuotaExceeded}) {
    EXPECT_FALSE(reopened->getBool(key).has_value()) << key.toStdString();
  }
  for (const QString& key : {keys::kCachedQuotaLimitBytes, keys::kCachedQuotaUsedBytes,
                             keys::kCachedQuotaRemainingBytes}) {
    EXPECT_FALSE(reopened->getInt(key).has_value()) << key.toStdString();
  }
  EXPECT_FALSE(reopened->getDouble(keys::kCachedQuotaPercent).has_value());
  // This flag is kept as false, unlike the removed keys around it: an empty optional does not
  // equal false, so a missing value would fail here.
  EXPECT_EQ(reopened->getBool(keys::kLastConnected), false);
  for (const QString& key :
       {keys::kSelectedMode, keys::kSelectedServer, keys::kCachedAvailableServers}) {
    EXPECT_EQ(reopened->getString(key), QStringLiteral("v-") + key) << key.toStdString();
  }
}

TEST_F(LocalSignOutTest, TheKeyPairGoesAlone) {
  runTask(store->setString(keys::kWgPrivateKey, QStringLiteral("private")));
  runTask(store->setString(keys::kWgPublicKey, QStringLiteral("public")));
  runTask(store->setString(keys::kWgAccountKey, QStringLiteral("09121234567")));
  runTask(signOut.clearStoredConnectionKey());
  EXPECT_FALSE(store->getString(keys::kWgPrivateKey).has_value());
  EXPECT_FALSE(store->getString(keys::kWgPublicKey).has_value());
  // Only the two halves go; the name of the account they were made for stays in the store.
  EXPECT_EQ(store->getString(keys::kWgAccountKey), QStringLiteral("09121234567"));
}

}  // namespace
}  // namespace tarvolo::testing
