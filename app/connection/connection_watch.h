#pragma once

#include <QCoroTask>
#include <optional>

#include "account/local_sign_out.h"
#include "account/tunnel_configs.h"
#include "connection/handshake_check.h"
#include "platform/clock.h"
#include "state/home_page_state.h"
#include "store/local_store.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// Keeps an eye on a verified connection: a periodic check that the tunnel
// service still runs and, after two failed checks in a row, a recovery from
// the stored configuration and then from fresh ones.
class ConnectionWatch {
 public:
  struct Dependencies {
    HomePageState& state;
    WgBridge& tunnel;
    Clock& clock;
    HandshakeCheck& handshake;
    TunnelConfigs& configs;
    LocalSignOut& signOut;
    StoreOpener openStore;
  };

  explicit ConnectionWatch(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Replaces the running watch by one that ticks every 6 s (the first tick
  // one period from now); each tick starts a live check while connected and
  // not busy.
  void startConnectionWatch();
  // One live check: counts a tunnel service found not running and starts a
  // recovery after two in a row, at most one per 45 s. Throws what the
  // recovery throws (see there); nothing else.
  QCoro::Task<void> verifyLiveConnection();
  // Brings the intended tunnel back, or closes it and says so. Ends quietly
  // once a disconnect has been asked for. Throws when the store cannot be
  // read or fresh configurations cannot be had; the tunnel then stays as
  // the stored configuration's attempt left it.
  QCoro::Task<void> recoverConnection();

 private:
  // The recovery's steps after it has marked itself running.
  QCoro::Task<void> recover();
  // Starts the tunnel with `config` and checks it; true when it carries
  // traffic. Throws the start's failure.
  QCoro::Task<bool> startAndCheck(QString config);
  enum class Attempt { kReconnected, kUnhealthy, kStopped };
  // One configuration of the recovery: a `fresh` one is first stored as the
  // last one and becomes the server in use; then the tunnel starts with
  // `config` and is checked, and a healthy fresh one is stored as connected.
  // A failure is logged and counts as unhealthy; a stop asked for on the way
  // ends it at once.
  QCoro::Task<Attempt> attempt(LocalStore& store, QString config,
                               std::optional<ServerTunnelConfig> fresh);

  Dependencies m_deps;
};

}  // namespace tarvolo
