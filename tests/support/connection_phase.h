#pragma once

#include "connection/connection_model_writer.h"

namespace tarvolo {

// Puts the connection's model in a situation, as connection/ would.
inline void setConnected(HomePageState& state, bool connected) {
  ConnectionModelWriter(state).enter(connected ? ConnectionModel::Phase::Connected
                                               : ConnectionModel::Phase::Idle);
}
inline void setConnectedTo(HomePageState& state, const QString& serverId,
                           const QString& serverName = {}) {
  setConnected(state, true);
  ConnectionModelWriter(state).setServer(serverId, serverName);
}
inline void setRecoveryRunning(HomePageState& state, bool running) {
  ConnectionModelWriter(state).recoveryRunning() = running;
}
// A connect or a recovery holds the screen's buttons.
inline void setBusy(HomePageState& state, bool busy) { ConnectionModelWriter(state).setBusy(busy); }
// The status pair, posted as the connection's, and whether the network
// answers, as connection/ would have them.
inline void showStatus(HomePageState& state, const QString& title, const QString& text) {
  ConnectionModelWriter(state).showStatus({title, text});
}
inline void setOffline(HomePageState& state, bool offline) {
  ConnectionModelWriter(state).setOffline(offline);
}

}  // namespace tarvolo
