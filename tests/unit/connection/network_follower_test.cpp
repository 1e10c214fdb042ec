/*
 * Drives a NetworkFollower against a fake route table, a scripted tunnel and a virtual clock, to
 * check when the tunnel's routes move to another network. The fixture starts connected, with table
 * and tunnel agreeing. A test then changes the table, fires the notice or advances the clock to
 * the 6 s look, and reads the outcome from the tunnel's recorded calls and its current network.
 */
#include "connection/network_follower.h"

#include <gtest/gtest.h>

#include "connection_phase.h"
#include "platform/coro/start_detached.h"
#include "scripted_tunnel.h"
#include "task_runner.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

// The machine's tables as a test sets them, and its notices as it sends them.
class FakePhysicalNetwork final : public PhysicalNetwork {
 public:
  QList<DefaultRouteRow> defaultRoutes() override {
    ++reads;
    return rows;
  }
  // An interface missing from `dns` adds an empty string, so the list is as long as `interfaces`.
  QStringList dnsServers(const QList<int>& interfaces) override {
    QStringList servers;
    for (int index : interfaces) servers << dns.value(index);
    return servers;
  }
  // The callback is kept even when the answer is false, and a later follower's start() replaces
  // the earlier one's.
  bool notifyChanges(std::function<void()> changed) override {
    m_changed = std::move(changed);
    return givesNotices;
  }
  void change() {
    if (m_changed) m_changed();
  }
  void set(const char* gateway, int index) {
    rows = {DefaultRouteRow{4, QString::fromLatin1(gateway), index, QStringLiteral("Wi-Fi"), 25}};
  }

  QList<DefaultRouteRow> rows;
  QMap<int, QString> dns = {{3, QStringLiteral("198.18.0.53")}, {9, QStringLiteral("198.18.2.53")}};
  bool givesNotices = true;
  int reads = 0;

 private:
  std::function<void()> m_changed;
};

// Must match the row the fixture sets, or the first look would already find a move to make.
const RouteContext kHome = {{4, {QStringLiteral("198.18.0.1"), 3}}};

class NetworkFollowerTest : public ::testing::Test {
 protected:
  NetworkFollowerTest() {
    setConnected(models, *state, true);
    backend.network = kHome;
    network.set("198.18.0.1", 3);
    follower.start();
    backend.restart();
  }
  // Matches "follow" anywhere in a recorded call, in the order the calls were made.
  QStringList follows() const { return backend.calls.filter(QStringLiteral("follow")); }

  // Declaration order matters: each member is built from those above it, and the follower, which
  // uses nearly all of them, is destroyed first.
  VirtualClock clock;
  ScriptedTunnel backend{clock};
  WgBridge bridge{backend};
  ConnectionRun run;
  ScreenModels models{QStringLiteral("https://site.example")};
  std::unique_ptr<HomePageState> state = HomePageState::createState(models);
  FakePhysicalNetwork network;
  NetworkFollower follower{{*state, run, bridge, clock, network}};
};

TEST_F(NetworkFollowerTest, ANoticeMovesTheRoutesAtOnceToANewGatewayOrInterface) {
  struct Case {
    const char* what;
    const char* gateway;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {"the same network: asked, nothing moves", "198.18.0.1", 3, "198.18.0.1|3"},
      {"a new gateway on the same interface", "198.18.0.254", 3, "198.18.0.254|3"},
      {"another interface (cable to Wi-Fi)", "198.18.2.1", 9, "198.18.2.1|9"},
  };
  // One follower runs through all cases, so each starts on the network the previous one left.
  for (const Case& c : cases) {
    network.set(c.gateway, c.index);
    network.change();
    EXPECT_EQ(backend.network.at(4).gateway, QString::fromLatin1(c.gateway)) << c.what;
    EXPECT_EQ(follows().last().section(QLatin1Char('@'), 0, 0).section(QLatin1Char(' '), 1, 1),
              QStringLiteral("4|") + QString::fromLatin1(c.expected))
        << c.what;
  }
  EXPECT_TRUE(follows().last().contains(QLatin1String("dns=198.18.2.53")));
}

TEST_F(NetworkFollowerTest, WithoutARouteOrAConnectionNothingIsAsked) {
  network.rows.clear();  // cable out, Wi-Fi off
  network.change();
  clock.advance(Milliseconds(6000));
  EXPECT_TRUE(follows().isEmpty());
  EXPECT_EQ(backend.network, kHome);  // the records wait for a network

  // A new network while not connected, or while a connect, a recovery or
  // a stop is under way (which make their own routes): not followed.
  network.set("198.18.2.1", 9);
  // The clock stands still from here on; a periodic look between two situations would find a plain
  // connection and follow the new network.
  for (void (*situation)(ScreenModels&, bool) : {setBusy, setRecoveryRunning}) {
    situation(models, true);
    network.change();
    situation(models, false);
  }
  run.requestStop();
  network.change();
  run.beginConnect();
  setConnected(models, *state, false);
  network.change();
  EXPECT_TRUE(follows().isEmpty());
}

TEST_F(NetworkFollowerTest, WithoutNoticesTheWatchPeriodFindsTheChange) {
  // Set before start(), which learns from notifyChanges() whether notices will come.
  network.givesNotices = false;
  NetworkFollower quiet{{*state, run, bridge, clock, network}};
  quiet.start();
  EXPECT_FALSE(quiet.hearsNotices());
  network.set("198.18.2.1", 9);
  clock.advance(Milliseconds(5999));
  EXPECT_EQ(backend.network, kHome);
  clock.advance(Milliseconds(1));
  EXPECT_EQ(backend.network.at(4).gateway, QStringLiteral("198.18.2.1"));
}

TEST_F(NetworkFollowerTest, ChangesDuringAMoveAreFollowedOnceWithTheNetworkOfThen) {
  backend.followTakes = Milliseconds(2000);
  network.set("198.18.2.1", 9);
  network.change();
  for (const char* gateway : {"198.18.4.1", "198.18.6.1", "198.18.2.1"}) {
    clock.advance(Milliseconds(200));
    network.set(gateway, 9);
    network.change();
  }
  // The changes fell at 200, 400 and 600 ms, inside the 2 s move. This ends at 5.6 s, before the 6
  // s look could add a call.
  clock.advance(Milliseconds(5000));
  // The first move, then one look with the network as it ended up.
  ASSERT_EQ(follows().size(), 2);
  EXPECT_EQ(backend.network.at(4).gateway, QStringLiteral("198.18.2.1"));
}

TEST_F(NetworkFollowerTest, AMoveThatFailedIsTriedAgainAtTheNextPeriod) {
  backend.followFailures = 1;
  network.set("198.18.2.1", 9);
  network.change();
  // The failed move leaves the tunnel's network as it was, yet its call is recorded, hence two
  // calls after the retry.
  EXPECT_EQ(backend.network, kHome);
  clock.advance(Milliseconds(6000));
  EXPECT_EQ(follows().size(), 2);
  EXPECT_EQ(backend.network.at(4).gateway, QStringLiteral("198.18.2.1"));
}

}  // namespace
}  // namespace tarvolo::testing
