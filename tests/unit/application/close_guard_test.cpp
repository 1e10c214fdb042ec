#include "application/close_guard.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "fake_process_runner.h"
#include "fake_window_facility.h"
#include "platform/failure.h"
#include "store/store_keys.h"
#include "task_runner.h"
#include "test_store.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;
namespace keys = store_keys;

enum class TunnelStop { Succeeds, Fails, Hangs };

class CloseGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = openTestStore(m_dir);
    runTask(store->setBool(keys::kLastConnected, true));
    runTask(store->setString(keys::kLastConfig, QStringLiteral("[Interface]")));
    runTask(store->setString(keys::kLastServerId, QStringLiteral("s1")));
    runTask(store->setString(keys::kLastServerName, QStringLiteral("Frankfurt")));
    runTask(store->setString(keys::kSelectedServer, QStringLiteral("s1")));
  }

  std::unique_ptr<WindowsCloseGuard> makeGuard(TunnelStop stop, bool storeFails = false) {
    return std::make_unique<WindowsCloseGuard>(WindowsCloseGuard::Dependencies{
        window, clock, processes,
        [this, storeFails]() -> QCoro::Task<std::shared_ptr<LocalStore>> {
          if (storeFails) throw Failure(QStringLiteral("store unavailable"));
          std::shared_ptr<LocalStore> shared = store;
          co_return shared;
        },
        [this, stop]() -> QCoro::Task<void> {
          ++tunnelStops;
          if (stop == TunnelStop::Fails) throw Failure(QStringLiteral("stop failed"));
          if (stop == TunnelStop::Hangs) co_await clock.sleep(3600s);
        },
        [this]() -> QCoro::Task<void> {
          ++abandons;
          co_return;
        },
        [this](int code) { exitCodes.push_back(code); }, [this] { ++restoresForgotten; }});
  }

  VirtualClock clock;
  FakeProcessRunner processes{clock,
                              [](const ProcessRequest&) { return FakeProcessRunner::hang(); }};
  FakeWindowFacility window;
  std::shared_ptr<LocalStore> store;
  int tunnelStops = 0;
  int abandons = 0;
  int restoresForgotten = 0;
  std::vector<int> exitCodes;

 private:
  QTemporaryDir m_dir;
};

TEST_F(CloseGuardTest, InstallsAsListenerWithCloseInterception) {
  auto guard = makeGuard(TunnelStop::Succeeds);
  runTask(guard->install());
  EXPECT_EQ(window.operations, QStringList({"listener", "prevent-close on"}));
  EXPECT_EQ(window.listeners, QList<WindowEventListener*>{guard.get()});
}

TEST_F(CloseGuardTest, RepeatedCloseStopsOnceForgetsTheConnectionAndDestroysOnce) {
  auto guard = makeGuard(TunnelStop::Succeeds);
  guard->onWindowClose();
  guard->onWindowClose();
  EXPECT_TRUE(guard->closing());
  EXPECT_EQ(tunnelStops, 1);
  EXPECT_EQ(abandons, 0);
  EXPECT_TRUE(processes.requests.empty());
  EXPECT_EQ(window.operations, QStringList({"prevent-close off", "destroy"}));
  EXPECT_EQ(store->getBool(keys::kLastConnected), false);
  EXPECT_FALSE(store->getString(keys::kLastConfig).has_value());
  EXPECT_EQ(restoresForgotten, 1);
  EXPECT_FALSE(store->getString(keys::kLastServerId).has_value());
  EXPECT_FALSE(store->getString(keys::kLastServerName).has_value());
  EXPECT_EQ(store->getString(keys::kSelectedServer), QStringLiteral("s1"));
}

TEST_F(CloseGuardTest, SlowTunnelStopFallsBackToTheServiceManagerWithinItsLimits) {
  auto guard = makeGuard(TunnelStop::Hangs);
  guard->onWindowClose();
  clock.advance(7999ms);
  EXPECT_TRUE(processes.requests.empty());
  clock.advance(1ms);
  ASSERT_EQ(processes.requests.size(), 1u);
  EXPECT_EQ(processes.requests[0].program, QStringLiteral("sc.exe"));
  EXPECT_EQ(processes.requests[0].arguments, QStringList({"stop", "WireGuardTunnel$Tarvolo"}));
  EXPECT_EQ(processes.requests[0].timeout, 3000ms);
  clock.advance(2999ms);
  EXPECT_FALSE(window.operations.contains(QStringLiteral("destroy")));
  clock.advance(1ms);
  EXPECT_EQ(window.operations, QStringList({"prevent-close off", "destroy"}));
  clock.advance(3600s);  // the abandoned stop ends late: nothing more happens
  EXPECT_EQ(window.operations.size(), 2);
  EXPECT_EQ(tunnelStops, 1);
  // What must not outlive the program went before the window.
  EXPECT_EQ(abandons, 1);
}

TEST_F(CloseGuardTest, EveryFailureOnTheWayIsAbsorbed) {
  window.failing = {QStringLiteral("prevent-close"), QStringLiteral("destroy")};
  auto guard = makeGuard(TunnelStop::Fails, /*storeFails=*/true);
  auto probe = startTask(guard->close());
  clock.advance(3000ms);
  ASSERT_TRUE(probe->done);
  EXPECT_NO_THROW(probe->get());
  EXPECT_EQ(tunnelStops, 1);
  ASSERT_EQ(processes.requests.size(), 1u);  // the service stop after the failed stop
  EXPECT_EQ(window.operations, QStringList({"prevent-close off", "destroy"}));
  EXPECT_EQ(exitCodes, std::vector<int>{0});  // the window would not go: the process ends
}

}  // namespace
}  // namespace tarvolo::testing
