#pragma once

#include "connection/connection_run.h"
#include "state/connection_model.h"
#include "state/home_page_state.h"

namespace tarvolo {

// The one writer of the connection's model (state/connection_model.h). Each
// change is made without a screen update: the caller shows it in its own.
class ConnectionModelWriter {
 public:
  explicit ConnectionModelWriter(HomePageState& state) : m_model(state.connectionModel()) {}

  // Enters `next`; a transition the model does not list is logged and
  // made all the same (an assertion in a debugging build).
  void enter(ConnectionModel::Phase next);
  void setServer(const QString& serverId, const QString& serverName);
  void clearServer();
  // Raised while a recovery runs (for a RaisedFlag over it).
  bool& recoveryRunning() { return m_model.m_recoveryRunning; }

 private:
  ConnectionModel& m_model;
};

// However a connect ends, it no longer makes one: a connect whose tunnel
// never showed a handshake leaves the connection idle.
class ConnectEnds {
 public:
  explicit ConnectEnds(HomePageState& state) : m_state(state) {}
  ~ConnectEnds();
  ConnectEnds(const ConnectEnds&) = delete;
  ConnectEnds& operator=(const ConnectEnds&) = delete;

 private:
  HomePageState& m_state;
};

// The account is gone, and with it the connection: the model shows none
// and no recovery is owed. The sign-out calls it once the tunnel is down.
void forgetConnection(HomePageState& state, ConnectionRun& run);

}  // namespace tarvolo
