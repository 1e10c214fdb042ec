#pragma once

#include <QString>

#include "connection/connection_run.h"
#include "state/connection_model.h"
#include "state/home_page_state.h"

// The status pairs (and the flags that go with them) of connecting,
// disconnecting, reconciling and recovering. Each writes the connection's
// model, which its owner (the control, the watch) passes, without a screen
// update (its pairs posted as the connection's news): the caller applies it
// in one screen update.
namespace tarvolo::connection_status {

// One of the functions below as a screen update's change, for `model`.
using Show = void (*)(ConnectionModel&, HomePageState&);
inline auto shown(ConnectionModel& model, Show show) {
  return [&model, show](HomePageState& state) { show(model, state); };
}

// Connect while signed out.
void showSignedOut(ConnectionModel& model, HomePageState& state);
// Connect has begun (`busy`).
void showConnecting(ConnectionModel& model, HomePageState& state);
// Connect waits for a trial that was just activated (text only).
void showTrialWait(ConnectionModel& model, HomePageState& state);
// A verified connect: "متصل به " and the server's name.
void showConnected(ConnectionModel& model, HomePageState& state);
// A tunnel came up but never showed a handshake; it has been closed.
void showNoInternet(ConnectionModel& model, HomePageState& state);
// Connect failed with `failure`: the pair is chosen by its key words, the
// text itself is never shown.
void showFailure(ConnectionModel& model, HomePageState& state, const QString& failure);
// No tunnel: after a disconnect.
void showIdle(ConnectionModel& model, HomePageState& state);
// A reconciliation found no tunnel: the idle pair, as news when the screen
// showed a connection until now, else as a finding, so that a failure's
// pair shown stays (state/status_line.h).
void showNoTunnelFound(ConnectionModel& model, HomePageState& state);
// The reconciliation found the tunnel running as intended.
void showFoundRunning(ConnectionModel& model, HomePageState& state);
// A recovery runs.
void showRecovering(ConnectionModel& model, HomePageState& state);
// A recovery brought the tunnel back.
void showReconnected(ConnectionModel& model, HomePageState& state);
// A live check found the tunnel running while `offline` was set.
void showBackOnline(ConnectionModel& model, HomePageState& state);
// No configuration brought the tunnel back; it has been closed.
void showRecoveryFailed(ConnectionModel& model, HomePageState& state);

}  // namespace tarvolo::connection_status

namespace tarvolo {

// However a connect ends, it no longer makes one: a connect whose tunnel
// never showed a handshake leaves the connection idle.
class ConnectEnds {
 public:
  ConnectEnds(ConnectionModel& model, HomePageState& state) : m_model(model), m_state(state) {}
  ~ConnectEnds();
  ConnectEnds(const ConnectEnds&) = delete;
  ConnectEnds& operator=(const ConnectEnds&) = delete;

 private:
  ConnectionModel& m_model;
  HomePageState& m_state;
};

// The account is gone, and with it the connection: the model shows none
// and no recovery is owed. The sign-out calls it once the tunnel is down.
void forgetConnection(ConnectionModel& model, HomePageState& state, ConnectionRun& run);

}  // namespace tarvolo
