#include "flows/connection_options.h"

#include <gtest/gtest.h>

#include "connection_fixture.h"
#include "connection_phase.h"
#include "qt_printers.h"

namespace tarvolo::testing {
namespace {

namespace keys = store_keys;

class ConnectionOptionsTest : public ConnectionFixture {
 protected:
  ConnectionOptions options{{*state, servers, storeOpener()}};
};

TEST_F(ConnectionOptionsTest, ChoicesAreShownAndStoredAndNothingElse) {
  int redraws = 0;
  QObject::connect(state.get(), &HomePageState::changed, [&] { ++redraws; });
  options.selectMode(QStringLiteral("udp"));
  EXPECT_EQ(state->serverChoice().selectedMode, QStringLiteral("udp"));
  EXPECT_EQ(redraws, 1);
  settle();
  EXPECT_EQ(store->getString(keys::kSelectedMode), QStringLiteral("udp"));

  runTask(options.selectServer(QStringLiteral("s2")));
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("s2"));
  EXPECT_EQ(store->getString(keys::kSelectedServer), QStringLiteral("s2"));
  EXPECT_TRUE(panel.requests.empty());
  EXPECT_TRUE(tunnel.calls.isEmpty());

  options.selectMode(QStringLiteral("quic"));  // not a mode
  EXPECT_EQ(state->serverChoice().selectedMode, QStringLiteral("udp"));
}

TEST_F(ConnectionOptionsTest, TabsTakeNoChoiceWhileBusyOrConnected) {
  for (const auto& [busy, connected] : {std::pair{true, false}, {false, true}, {true, true}}) {
    setBusy(models, busy);
    setConnected(models, *state, connected);
    options.selectMode(QStringLiteral("tcp"));
    runTask(options.selectServer(QStringLiteral("s3")));
    settle();
    EXPECT_EQ(state->serverChoice().selectedMode, QStringLiteral("auto"));
    EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("auto"));
    EXPECT_FALSE(store->getString(keys::kSelectedMode).has_value());
    EXPECT_FALSE(store->getString(keys::kSelectedServer).has_value());
  }
}

TEST_F(ConnectionOptionsTest, AServerChosenAsTheScreenGoesIsStoredButNotShown) {
  startup.dispose();
  runTask(options.selectServer(QStringLiteral("s2")));
  EXPECT_EQ(store->getString(keys::kSelectedServer), QStringLiteral("s2"));
  EXPECT_EQ(state->serverChoice().selectedServer, QStringLiteral("auto"));
}

}  // namespace
}  // namespace tarvolo::testing
