#pragma once

#include <QCoroTask>
#include <optional>

#include "account/tunnel_configs.h"
#include "connection/attempt.h"
#include "connection/connection_run.h"
#include "connection/handshake_check.h"
#include "platform/clock.h"
#include "platform/physical_network.h"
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
    // The connection's model, which the watch owns with the control.
    ConnectionModel& model;
    ConnectionRun& run;
    WgBridge& tunnel;
    Clock& clock;
    HandshakeCheck& handshake;
    TunnelConfigs& configs;
    StoreOpener openStore;
    // Whether the physical network has a default route now; none: taken as
    // yes.
    PhysicalNetwork* network = nullptr;
  };

  explicit ConnectionWatch(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Replaces the running watch by one that ticks every 6 s (the first tick
  // one period from now); each tick starts a live check while connected and
  // not busy.
  void startConnectionWatch();
  // One live check: counts a tunnel service found not running and starts a
  // recovery after two in a row, at most one per 45 s; while a recovery is
  // owed (one got no configurations) it starts the next one without asking
  // the service. Throws what the recovery throws (see there); nothing else.
  QCoro::Task<void> verifyLiveConnection();
  // The tunnel carries nothing (its echoes have had no answer for
  // kSilenceBeforeRecovery) although its service runs: while connected, not
  // busy and no check or recovery is under way, and when the physical
  // network has a default route (without one nothing could pass, tunnel or
  // not), starts a recovery as two failed checks would, at most one per
  // 45 s. Throws what the recovery throws; nothing else.
  QCoro::Task<void> recoverSilentTunnel();
  // Whether the physical network has a default route now (without a
  // network to ask: yes).
  bool physicalNetworkUp() const;
  // Brings the intended tunnel back, or closes it and says so. Ends quietly
  // once a disconnect has been asked for. When fresh configurations cannot
  // be had it ends owed, the tunnel as the stored configuration's attempt
  // left it and the watch's ticks free to come back to it; the third such
  // recovery in a row closes the tunnel as when none works. Throws when the
  // store cannot be read, or the fetch's failure when a sign-out or a
  // disconnect came with it.
  QCoro::Task<void> recoverConnection();

 private:
  // A recovery unless the last one began less than 45 s ago (either way: a
  // clock set back does not hold recoveries off).
  QCoro::Task<void> recoverUnlessTooSoon();
  // The recovery's steps after it has marked itself running.
  QCoro::Task<void> recover();
  // Starts the tunnel with `config` and checks it; true when it carries
  // traffic. Throws the start's failure.
  QCoro::Task<bool> startAndCheck(QString config);
  // One configuration of the recovery: a `fresh` one is first stored as the
  // last one and becomes the server in use; then the tunnel starts with
  // `config` and is checked, and a healthy fresh one is stored as connected.
  // A failure is logged (kFailed) and, like kNoHandshake, moves on to the
  // next configuration; a stop asked for on the way ends it at once
  // (kEnded).
  QCoro::Task<Attempt> attempt(LocalStore& store, QString config,
                               std::optional<ServerTunnelConfig> fresh);
  // Whether a recovery whose fresh configurations cannot be had goes on to
  // close the tunnel (true: the last of the recoveries owed in a row) or
  // ends owed (false). Rethrows `failure` when a disconnect or a sign-out
  // has taken over, as it is then the recovery's own end.
  bool closesAfterFetchFailure(std::exception_ptr failure);

  Dependencies m_deps;
};

}  // namespace tarvolo
