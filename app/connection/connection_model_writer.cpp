/*
 * Makes the changes to the connection's model and tells the status line of each phase once the
 * model holds it. An unlisted phase change stops at the assertion in a debugging build; otherwise
 * it is logged and goes through.
 */
#include "connection/connection_model_writer.h"

#include <QLoggingCategory>

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcModel, "tarvolo.connection.model")

using Phase = ConnectionModel::Phase;

}  // namespace

void ConnectionModelWriter::enter(Phase next) {
  if (!ConnectionModel::allowed(m_model.m_phase, next)) {
    qCWarning(lcModel) << "unlisted phase change from" << static_cast<int>(m_model.m_phase) << "to"
                       << static_cast<int>(next);
    Q_ASSERT_X(false, "ConnectionModelWriter::enter", "a phase change the model does not list");
  }
  m_model.m_phase = next;
  m_state.statusLine().connectionEntered(next);
}

void ConnectionModelWriter::setServer(const QString& serverId, const QString& serverName) {
  m_model.m_serverId = serverId;
  m_model.m_serverName = serverName;
}

void ConnectionModelWriter::clearServer() {
  m_model.m_serverId.clear();
  m_model.m_serverName.clear();
}

// Acts only on a phase that is still Connecting, so a connect that reached Connected keeps it, and
// an Idle already entered is not entered twice.
ConnectEnds::~ConnectEnds() {
  ConnectionModelWriter connection(m_state);
  if (m_state.connection().phase() == Phase::Connecting) connection.enter(Phase::Idle);
}

void forgetConnection(HomePageState& state, ConnectionRun& run) {
  ConnectionModelWriter(state).enter(Phase::Idle);
  run.forgetRecoveries();
}

}  // namespace tarvolo
