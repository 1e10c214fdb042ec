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

// What several flows share to drop the account: the local sign-out and the
// removal of the key pair. Neither talks to the panel.
class LocalSignOut {
 public:
  struct Dependencies {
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
    // The subscription's owner forgets the account's subscription, plan
    // and quota (without a screen update).
    std::function<void()> clearSubscription = [] {};
  };

  explicit LocalSignOut(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Stops the watch and the tunnel (hardStopVpn), then forgets the account:
  // the fields (without a screen update; the caller shows what follows) and
  // the account's keys, key pair, cached subscription and saved connection
  // in the store. The mode, the server choice and the cached server list
  // stay. Never fails.
  QCoro::Task<void> logoutLocalOnly();
  // Removes the stored key pair, private key first.
  QCoro::Task<void> clearStoredConnectionKey();

 private:
  Dependencies m_deps;
};

}  // namespace tarvolo
