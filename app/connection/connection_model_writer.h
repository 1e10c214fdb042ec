#pragma once

#include "connection/connection_run.h"
#include "state/connection_model.h"
#include "state/home_page_state.h"
#include "state/status_line.h"

namespace tarvolo {

// The one writer of the connection's model (state/connection_model.h), and
// the connection's voice on the status line. Each change is made without a
// screen update: the caller shows it in its own.
class ConnectionModelWriter {
 public:
  explicit ConnectionModelWriter(HomePageState& state)
      : m_state(state), m_model(state.connectionModel()) {}

  // Enters `next`; a transition the model does not list is logged and
  // made all the same (an assertion in a debugging build).
  void enter(ConnectionModel::Phase next);
  void setServer(const QString& serverId, const QString& serverName);
  void clearServer();
  // Raised while a recovery runs (for a RaisedFlag over it).
  bool& recoveryRunning() { return m_model.m_recoveryRunning; }
  // A connect or a recovery holds the screen's buttons (or no longer).
  void setBusy(bool busy) { m_model.m_busy = busy; }
  // Posts `pair` as the connection's news (state/status_line.h: always
  // shown).
  void showStatus(const StatusPair& pair) { m_state.statusLine().show(pair); }
  // Posts `pair` as what the reconciliation found when nothing changed
  // (the connection idle): a failure's pair shown stays
  // (state/status_line.h).
  void showFinding(const StatusPair& pair) { m_state.statusLine().showFinding(pair); }
  // Posts `pair`, which tells of a failed connect or recovery, as news.
  void showFailureStatus(const StatusPair& pair) { m_state.statusLine().show(pair, true); }
  // The tunnel found the network out of reach (or answering).
  void setOffline(bool offline) { m_state.statusLine().setOffline(offline); }

 private:
  HomePageState& m_state;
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
