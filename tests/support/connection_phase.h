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

}  // namespace tarvolo
