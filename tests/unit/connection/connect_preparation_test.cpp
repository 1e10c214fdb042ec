#include "connection/connect_preparation.h"

#include <gtest/gtest.h>

#include "account_situation.h"
#include "qt_printers.h"
#include "scripted_tunnel.h"
#include "virtual_clock.h"

namespace tarvolo::testing {
namespace {

using namespace std::chrono_literals;

class ConnectPreparationTest : public ::testing::Test {
 protected:
  ConnectPreparationTest() { state->attach(); }

  // The screen's account as the account's writers leave it, announced.
  void show(bool signedIn, bool hasSub) {
    models.signIn.signedIn = signedIn;
    models.subscription.hasSub = hasSub;
    state->redraw();
  }

  VirtualClock clock;
  ScreenModels models{QStringLiteral("https://site.example")};
  std::unique_ptr<HomePageState> state = HomePageState::createState(models);
  ScriptedTunnel tunnel{clock};
  WgBridge bridge{tunnel};
  ConnectPreparation preparation{*state, bridge, clock};
};

TEST_F(ConnectPreparationTest, PreparesOnceASecondAfterAConnectIsOfferedAndLetsGoWhenItIsNot) {
  show(true, false);  // signed in, nothing to connect with
  clock.advance(5s);
  EXPECT_EQ(tunnel.calls, QStringList());

  show(true, true);
  clock.advance(999ms);
  EXPECT_EQ(tunnel.calls, QStringList());
  clock.advance(1ms);
  EXPECT_EQ(tunnel.calls, QStringList({"prepare@6000"}));
  // Later announcements of the same offer (a connect, a disconnect) add
  // nothing: what was prepared is checked again when it is used.
  show(true, true);
  clock.advance(5s);
  EXPECT_EQ(tunnel.calls, QStringList({"prepare@6000"}));

  show(false, false);  // signed out
  EXPECT_EQ(tunnel.calls, QStringList({"prepare@6000", "let go@11000"}));
  show(true, true);  // signed in again
  clock.advance(1s);
  EXPECT_EQ(tunnel.calls, QStringList({"prepare@6000", "let go@11000", "prepare@12000"}));
}

TEST_F(ConnectPreparationTest, AnOfferThatEndsWithinTheSecondPreparesNothing) {
  show(true, true);
  clock.advance(500ms);
  show(true, false);  // the subscription ended
  clock.advance(5s);
  EXPECT_EQ(tunnel.calls, QStringList({"let go@500"}));
}

}  // namespace
}  // namespace tarvolo::testing
