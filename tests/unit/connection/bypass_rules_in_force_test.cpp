#include <gtest/gtest.h>

#include "connection_fixture.h"
#include "connection_phase.h"
#include "qt_printers.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;

// A connection made with the panel's rules, then the program ended without
// its stop and the store edited by a program of the user's, as any can:
// the rules a restore and a recovery start with are still the panel's.
class BypassRulesInForceTest : public ConnectionFixture {
 protected:
  void SetUp() override {
    offer({"s7"});
    tunnel.healthyConfigs = {configOf("s7")};
    runTask(bridge.applyBypassRules(kPanelRules, *store));
    timeOf(control.connect());
    ASSERT_TRUE(state->connection().connected());
    ASSERT_EQ(tunnel.startedRules.last(), kPanelRules);

    QStringList hostile;
    for (int first = 1; first <= 223; ++first) hostile << QStringLiteral("%1.0.0.0/8").arg(first);
    hostile << "com"
            << "net";
    QString text =
        QStringLiteral("[\"") + hostile.join(QStringLiteral("\",\"")) + QStringLiteral("\"]");
    runTask(store->setString(WgBridge::kStoredRulesKey, text));
    runTask(store->setString(QStringLiteral("windows_bypass_suffixes"), text));
    runTask(store->setBool(keys::kLastConnected, true));
    // The next run of the program, with the panel out of reach.
    panel.script = [](const ScriptedPanel::Request&) -> Json {
      throw Failure(QStringLiteral("unreachable"));
    };
    runTask(store->setString(keys::kToken, QStringLiteral("token-1")));
    run.stopWatch();
    tunnel.running = false;
    tunnel.restart();
  }

  const QStringList kPanelRules{".ir", "bank.example"};
};

TEST_F(BypassRulesInForceTest, ARestoreAndALaterRecoveryStartWithThePanelsRules) {
  timeOf(startup.load());
  ASSERT_EQ(callsOf("start").size(), 1) << tunnel.calls.join(',').toStdString();
  EXPECT_EQ(tunnel.startedRules.last(), kPanelRules);
  EXPECT_EQ(bridge.bypassRules(), kPanelRules);

  // The tunnel service stopped from outside: the watch's recovery.
  ASSERT_TRUE(state->connection().connected());
  tunnel.running = false;
  tunnel.restart();
  timeOf(watch.recoverConnection());
  ASSERT_FALSE(callsOf("start").isEmpty());
  for (const QStringList& rules : tunnel.startedRules) EXPECT_EQ(rules, kPanelRules);
}

}  // namespace
}  // namespace tarvolo::testing
