#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "account/account_session.h"
#include "platform/clock.h"
#include "state/home_page_state.h"
#include "store/local_store.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// What several flows share to drop the account or stop the tunnel for
// certain: the local sign-out, the removal of the key pair, the hard stop of
// the tunnel. None of them talks to the panel and
// none of them fails.
class LocalSignOut {
 public:
  struct Dependencies {
    HomePageState& state;
    AccountSession& session;
    WgBridge& tunnel;
    Clock& clock;
    StoreOpener openStore;
    // The connection's own part of a sign-out, given by the flow that
    // assembles both: its watch stops before the tunnel does, and once the
    // tunnel is down the connection is forgotten with the account (none is
    // shown, no recovery is owed).
    std::function<void()> stopConnectionWatch = [] {};
    std::function<void()> forgetConnection = [] {};
  };

  explicit LocalSignOut(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Stops the watch and the tunnel, then forgets the account: the fields
  // (without a screen update; the caller shows what follows) and the
  // account's keys, key pair, cached subscription and saved connection in
  // the store. The mode, the server choice and the cached server list stay.
  QCoro::Task<void> logoutLocalOnly();
  // Removes the stored key pair, private key first.
  QCoro::Task<void> clearStoredConnectionKey();
  // Stops the tunnel until it is down (at most two passes 220 ms apart),
  // stops it once more and waits 250 ms. Never fails.
  QCoro::Task<void> hardStopVpn();

 private:
  Dependencies m_deps;
};

}  // namespace tarvolo
