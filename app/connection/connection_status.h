#pragma once

#include <QString>

#include "state/home_page_state.h"

// The status pairs (and the flags that go with them) of connecting,
// disconnecting, reconciling and recovering. Each writes through
// ConnectionModelWriter without a screen update (its pairs posted as the
// connection's): the caller applies it in one screen update.
namespace tarvolo::connection_status {

// Connect while signed out.
void showSignedOut(HomePageState& state);
// Connect has begun (`busy`).
void showConnecting(HomePageState& state);
// Connect waits for a trial that was just activated (text only).
void showTrialWait(HomePageState& state);
// A verified connect: "متصل به " and the server's name.
void showConnected(HomePageState& state);
// A tunnel came up but never showed a handshake; it has been closed.
void showNoInternet(HomePageState& state);
// Connect failed with `failure`: the pair is chosen by its key words, the
// text itself is never shown.
void showFailure(HomePageState& state, const QString& failure);
// No tunnel: after a disconnect.
void showIdle(HomePageState& state);
// A reconciliation found no tunnel: the idle pair, as news when the screen
// showed a connection until now, else as a finding, so that a failure's
// pair shown stays (state/status_line.h).
void showNoTunnelFound(HomePageState& state);
// The reconciliation found the tunnel running as intended.
void showFoundRunning(HomePageState& state);
// A recovery runs.
void showRecovering(HomePageState& state);
// A recovery brought the tunnel back.
void showReconnected(HomePageState& state);
// A live check found the tunnel running while `offline` was set.
void showBackOnline(HomePageState& state);
// No configuration brought the tunnel back; it has been closed.
void showRecoveryFailed(HomePageState& state);

}  // namespace tarvolo::connection_status
