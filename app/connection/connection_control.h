#pragma once

#include <QCoroTask>
#include <functional>

#include "account/app_metadata.h"
#include "account/tunnel_configs.h"
#include "connection/attempt.h"
#include "connection/connection_run.h"
#include "connection/connection_watch.h"
#include "connection/handshake_check.h"
#include "platform/clock.h"
#include "platform/process_runner.h"
#include "state/home_page_state.h"
#include "store/local_store.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// The power button's two actions, and the reconciliation of the stored
// intent with the tunnel as found. Reports only through the state's status
// pair and its `busy`, `connected` and `offline` flags.
class ConnectionControl {
 public:
  struct Dependencies {
    HomePageState& state;
    // The connection's model: the control and its watch are its owners.
    ConnectionModel& model;
    ConnectionRun& run;
    WgBridge& tunnel;
    Clock& clock;
    ProcessRunner& processes;
    HandshakeCheck& handshake;
    TunnelConfigs& configs;
    ConnectionWatch& watch;
    AppMetadata& metadata;
    StoreOpener openStore;
    // A connect has waited for the trial just activated: the subscription's
    // owner notes that the next one does not.
    std::function<void()> trialWaitDone = [] {};
  };

  explicit ConnectionControl(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // Finds a configuration whose tunnel shows a handshake (two attempts
  // each, in the panel's order), keeps it as the intended connection and
  // starts the watch. Never fails; a failure is shown as a status pair.
  // Ends quietly once a disconnect has been asked for.
  QCoro::Task<void> connect();
  // The server the last run connected to or tried, as stored: the model's
  // server until a connect names another (without a screen update).
  void takeSavedServer(const QString& serverId, const QString& serverName) {
    m_deps.model.setServer(serverId, serverName);
  }
  // Shows the tunnel off at once, then stops it for certain and forgets the
  // intended connection. Never fails.
  QCoro::Task<void> disconnect();
  // Brings the tunnel in line with the stored intent: stops one found
  // running without it, restores one that should run, and shows the
  // outcome. Throws when the store cannot be read or the tunnel's state
  // cannot be asked.
  QCoro::Task<void> syncVpnState();
  // Starts the tunnel from the stored configuration when it is intended and
  // down; no check, no status. Never fails. A connection that is
  // established and watched is left to the watch: a tunnel of it found
  // down is an outage, which the watch's recovery mends with a handshake
  // check and its own status.
  QCoro::Task<void> restoreNativeControlIfNeeded();

 private:
  // The attempts over `configs`, until one is verified and kept or a
  // disconnect ends them: kConnected or kEnded then; when none worked,
  // kNoHandshake when a tunnel of them came up without a handshake, else
  // kFailed. A failed attempt is logged and noted for the report.
  QCoro::Task<Attempt> attemptAll(QList<ServerTunnelConfig> configs);
  // One attempt with `config`: kConnected (verified and kept), kNoHandshake
  // (its configuration kept as the last one tried), or kEnded (a disconnect
  // or the screen's end). Throws when the start or the store fails.
  QCoro::Task<Attempt> attempt(const ServerTunnelConfig& config);
  // What connect does when it ends without a connection: for kNoHandshake,
  // closes the tunnel and shows no internet; otherwise shows the failure
  // pair chosen by the words of `failure`. Nothing once the screen is
  // detached or a disconnect has been asked for.
  QCoro::Task<void> handleFailure(Attempt outcome, QString failure);
  // Clears the intent, calls `shownOff`, stops the tunnel for certain, then
  // forgets the saved connection, in the store and the state. A store that
  // fails is logged and passed over: the tunnel stops whatever happens.
  QCoro::Task<void> closeAndForget(std::function<void()> shownOff);
  // Stores the intended connection: the configuration, its server and the
  // intent flag when given.
  // The restore itself, for the reconciliation too (before it shows a
  // connection).
  QCoro::Task<void> restoreFromStoredConfig();
  QCoro::Task<void> keepConnection(const ServerTunnelConfig& config, QString serverName,
                                   std::optional<bool> intent);

  Dependencies m_deps;
};

}  // namespace tarvolo
