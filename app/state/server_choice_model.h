#pragma once

#include <QList>
#include <QString>

#include "panel/server_records.h"

namespace tarvolo {

// The servers offered and the choices of the options panel, as the screen
// reads them. Its owner is account/server_choices: the servers as the panel
// offers them, and the choices as the start-up reads them from the store
// and the options panel takes them (flows/), through its operations.
struct ServerChoiceModel {
  QString selectedMode = QStringLiteral("auto");    // "tcp", "udp" or "auto"
  QString selectedServer = QStringLiteral("auto");  // a server's id, or "auto"
  QList<ServerChoice> servers;                      // as offered, in order
};

}  // namespace tarvolo
