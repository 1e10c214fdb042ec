#pragma once

#include <QString>

namespace tarvolo {

class StatusLine;

// Where the tunnel stands, as the screen reads it. Its owner is connection/
// (the control and its watch), which alone holds it mutable; everyone else
// reads it through the screen's state.
class ConnectionModel {
 public:
  // Set explicitly by connection/ as its operations go; never derived.
  //
  // The transitions allowed (entering the phase it is in changes nothing):
  //   Idle       -> Connecting   a connect begins
  //   Idle       -> Connected    the start-up finds the intended tunnel running
  //   Connecting -> Connected    a connect's tunnel shows a handshake
  //   Connecting -> Idle         a connect fails, is cancelled or ends unseen
  //   Connected  -> Recovering   the watch begins to bring the tunnel back
  //   Connected  -> Idle         a disconnect, a sign-out, a check finding it gone
  //   Recovering -> Connected    a recovery brought the tunnel back
  //   Recovering -> Idle         no configuration brought it back; a
  //                              disconnect or a sign-out during the recovery
  enum class Phase {
    Idle,        // no tunnel of ours runs and no connect is under way
    Connecting,  // a connect runs and its tunnel has not yet been verified
    Connected,   // the tunnel is up and verified
    Recovering,  // the tunnel stopped answering and the watch brings it back;
                 // it stays here while a recovery is owed
  };

  // Whether `from` may be followed by `to` (the table above).
  static bool allowed(Phase from, Phase to);

  Phase phase() const { return m_phase; }
  // The tunnel is up as far as the screen goes: connected or recovering.
  bool connected() const { return m_phase == Phase::Connected || m_phase == Phase::Recovering; }
  // A recovery runs now (one at a time); unlike the phase, it ends with
  // each attempt to recover, also while another one is owed.
  bool recoveryRunning() const { return m_recoveryRunning; }
  // A connect or a recovery holds the screen's buttons: raised as it
  // begins, lowered as it ends or stops waiting (unlike the phase, a
  // recovery that waits for configurations lowers it).
  bool busy() const { return m_busy; }
  // The server in use: the last one connected to or tried, as stored.
  const QString& serverId() const { return m_serverId; }
  const QString& serverName() const { return m_serverName; }

  // The owner's operations; each change is made without a screen update:
  // the owner shows it in its own.
  //
  // Enters `next` and tells `line` (state/status_line.h); a transition the
  // table above does not list is logged and made all the same (an
  // assertion in a debugging build).
  void enter(Phase next, StatusLine& line);
  void setServer(const QString& serverId, const QString& serverName) {
    m_serverId = serverId;
    m_serverName = serverName;
  }
  void clearServer() {
    m_serverId.clear();
    m_serverName.clear();
  }
  // Raised while a recovery runs (for a RaisedFlag over it).
  bool& recoveryRunningFlag() { return m_recoveryRunning; }
  // A connect or a recovery holds the screen's buttons (or no longer).
  void setBusy(bool busy) { m_busy = busy; }

 private:
  Phase m_phase = Phase::Idle;
  bool m_recoveryRunning = false;
  bool m_busy = false;
  QString m_serverId;
  QString m_serverName;
};

inline bool ConnectionModel::allowed(Phase from, Phase to) {
  if (from == to || to == Phase::Idle) return true;
  switch (to) {
    case Phase::Connecting:
      return from == Phase::Idle;
    case Phase::Connected:
      return true;
    case Phase::Recovering:
      return from == Phase::Connected;
    case Phase::Idle:
      return true;
  }
  return false;
}

}  // namespace tarvolo
