#pragma once

#include <QCoroTask>
#include <QString>

#include "store/local_store.h"

namespace tarvolo {

// The saved connection in the store: the configuration a restore starts
// again, and the server it came from. One writer for its three keys.
QCoro::Task<void> saveConnection(LocalStore& store, QString config, QString serverId,
                                 QString serverName);

}  // namespace tarvolo
