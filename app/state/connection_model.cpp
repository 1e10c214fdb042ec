/*
 * Carries out the model's phase changes: checks each against the allowed transitions, stores it
 * and passes it on to the status line.
 */
#include "state/connection_model.h"

#include <QLoggingCategory>

#include "state/status_line.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcModel, "tarvolo.connection.model")

}  // namespace

void ConnectionModel::enter(Phase next, StatusLine& line) {
  if (!allowed(m_phase, next)) {
    qCWarning(lcModel) << "unlisted phase change from" << static_cast<int>(m_phase) << "to"
                       << static_cast<int>(next);
    Q_ASSERT_X(false, "ConnectionModel::enter", "a phase change the model does not list");
  }
  // Stored before the line is told, so code reached from there reads the new phase.
  m_phase = next;
  line.connectionEntered(next);
}

}  // namespace tarvolo
