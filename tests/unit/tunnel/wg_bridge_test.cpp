/*
 * Checks how WgBridge passes requests on to a TunnelBackend, using two backends that note what
 * reaches them. The recording one serves the tests of the bypass rules: which are restored, stored
 * and handed to a start. It also refuses the boot autostart request, to show that the bridge
 * absorbs that failure. The slow one spends virtual time in its starts, stops and resumes, so that
 * overlapping requests reveal the order in which the bridge runs them.
 */
#include "tunnel/wg_bridge.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/failure.h"
#include "task_runner.h"
#include "test_store.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

// Records what reaches the platform's tunnel.
class RecordingBackend final : public TunnelBackend {
 public:
  QCoro::Task<void> start(QString config, QStringList rules) override {
    starts.push_back({config, rules});
    co_return;
  }
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<void> resumeSplitTunnel() override { co_return; }
  QCoro::Task<bool> isUp() override { co_return true; }
  QCoro::Task<KeyPair> keypair() override { co_return KeyPair{}; }
  QCoro::Task<bool> hasRecentHandshake() override { co_return false; }
  QCoro::Task<void> disableBootAutostartIfInstalled(bool required) override {
    // Noted before the throw, so the test can still see what was asked.
    requiredFlags.push_back(required);
    throw Failure(QStringLiteral("sc.exe: access denied"));
    // Never reached, but it makes the function a coroutine: the exception is then held in the task
    // and surfaces when that is awaited, not at the call.
    co_return;
  }
  std::vector<std::pair<QString, QStringList>> starts;
  std::vector<bool> requiredFlags;
};

class WgBridgeTest : public ::testing::Test {
 protected:
  // Each call opens a store on the same folder, so a value written through one can be read back
  // through the next.
  std::shared_ptr<LocalStore> openStore() { return openTestStore(m_dir); }
  void storeText(const QString& key, const QString& value) {
    runTask(openStore()->setString(key, value));
  }
  // The rules a new bridge (the next run of the program) starts with.
  QStringList restored() {
    // A fresh bridge has no memory of rules applied to another one, so what it returns after
    // restorePolicy comes from the backend or the default.
    WgBridge bridge(backend);
    bridge.restorePolicy();
    return bridge.bypassRules();
  }

  RecordingBackend backend;

 private:
  QTemporaryDir m_dir;
};

// The store is the user's to edit: its copy of the rules never comes back
// as rules in force, whatever it holds.
TEST_F(WgBridgeTest, RestoringTakesTheKeptRulesNeverTheStores) {
  storeText(WgBridge::kStoredRulesKey, R"(["1.0.0.0/8","com"])");
  storeText(QStringLiteral("windows_bypass_suffixes"), R"(["net"])");
  EXPECT_EQ(restored(), QStringList({".ir"})) << "nothing kept: the default";
  backend.keepBypassRules({"bank.com"});
  EXPECT_EQ(restored(), QStringList({"bank.com"}));
  backend.keepBypassRules({});
  EXPECT_EQ(restored(), QStringList()) << "the panel may ask for no bypass";
}

TEST_F(WgBridgeTest, NewRulesReplaceAndAreStored) {
  WgBridge bridge(backend);
  // The empty list comes second on purpose: it must replace the earlier rules and be restored as
  // empty, not turn into the default.
  for (const QStringList& rules : {QStringList{".ir", "10.0.0.0/8", "5"}, QStringList{}}) {
    // The temporary store lives until the end of this full expression, so it outlasts the task
    // that runTask drives.
    runTask(bridge.applyBypassRules(rules, *openStore()));
    EXPECT_EQ(bridge.bypassRules(), rules);
    EXPECT_EQ(restored(), rules);
    EXPECT_TRUE(openStore()->getString(WgBridge::kStoredRulesKey).has_value()) << "for the screen";
  }
}

TEST_F(WgBridgeTest, AStartUsesTheRulesInForceWhenItIsCalled) {
  WgBridge bridge(backend);
  runTask(bridge.start(QStringLiteral("[Interface]")));
  runTask(bridge.applyBypassRules({}, *openStore()));
  runTask(bridge.start(QStringLiteral("[Interface]")));
  ASSERT_EQ(backend.starts.size(), 2u);
  // No policy was restored or applied before the first start, so it carries the default rule; the
  // second carries the empty list applied in between.
  EXPECT_EQ(backend.starts[0].second, QStringList({".ir"}));
  EXPECT_EQ(backend.starts[1].second, QStringList());
}

TEST_F(WgBridgeTest, NormalisingTheBootPolicyNeverFails) {
  WgBridge bridge(backend);
  runTask(bridge.normalizeWindowsBootPolicy());
  // The single false shows that the bridge asked once, without requiring success.
  EXPECT_EQ(backend.requiredFlags, std::vector<bool>({false}));
}

}  // namespace
}  // namespace tarvolo::testing

namespace tarvolo::testing {
namespace {

// A tunnel whose starts and stops take virtual time and may fail; it notes
// when each began and ended ("start+0", "start-1000").
class SlowBackend final : public TunnelBackend {
 public:
  explicit SlowBackend(VirtualClock& clock) : m_clock(clock) {}
  QCoro::Task<void> start(QString config, QStringList) override {
    co_await run(QStringLiteral("start"), config == QLatin1String("bad"));
  }
  QCoro::Task<void> stop() override { co_await run(QStringLiteral("stop"), false); }
  QCoro::Task<void> resumeSplitTunnel() override { co_await run(QStringLiteral("resume"), true); }
  QCoro::Task<bool> isUp() override { co_return false; }
  QCoro::Task<KeyPair> keypair() override { co_return KeyPair{}; }
  QCoro::Task<bool> hasRecentHandshake() override { co_return false; }
  QCoro::Task<void> disableBootAutostartIfInstalled(bool) override { co_return; }
  QStringList events;

 private:
  // The end is noted before the throw, so a failed run leaves both its marks in the events.
  QCoro::Task<void> run(QString what, bool fails) {
    events << what + QStringLiteral("+") + QString::number(elapsed());
    co_await m_clock.sleep(Milliseconds(1000));
    events << what + QStringLiteral("-") + QString::number(elapsed());
    if (fails) throw Failure(QStringLiteral("The tunnel service did not start."));
  }
  // Milliseconds since this backend was built, whatever the clock showed then.
  qint64 elapsed() const {
    return std::chrono::duration_cast<Milliseconds>(m_clock.now() - m_began).count();
  }
  VirtualClock& m_clock;
  // Initialised from m_clock, so it must stay declared after it: members are initialised in the
  // order of declaration.
  WallTime m_began = m_clock.now();
};

TEST(WgBridgeChanges, StartsStopsAndResumesRunOneAtATimeInTheOrderAsked) {
  VirtualClock clock;
  SlowBackend backend(clock);
  WgBridge bridge(backend);
  auto failing = startTask(bridge.start(QStringLiteral("bad")));
  // The failing start is still asleep when the next three requests arrive, so they have to queue
  // behind it.
  clock.advance(Milliseconds(300));
  auto stop = startTask(bridge.stop());
  auto resume = startTask(bridge.resumeSplitTunnel());
  auto start = startTask(bridge.start(QStringLiteral("good")));
  clock.advance(Milliseconds(5000));
  ASSERT_TRUE(failing->done && stop->done && resume->done && start->done);
  EXPECT_THROW(failing->get(), Failure);
  EXPECT_NO_THROW(stop->get());
  EXPECT_NO_THROW(resume->get()) << "a resume never fails";
  EXPECT_NO_THROW(start->get());
  // The stop is asked for at 300 but begins at 1000, when the failed start ends. Each run takes
  // 1000 ms, so the last ends at 4000. Neither the failed start nor the failed resume holds up
  // what is queued behind it.
  EXPECT_EQ(backend.events,
            QStringList({"start+0", "start-1000", "stop+1000", "stop-2000", "resume+2000",
                         "resume-3000", "start+3000", "start-4000"}));
}

}  // namespace
}  // namespace tarvolo::testing
