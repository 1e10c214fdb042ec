#pragma once

#include <QCoroTask>
#include <QString>

#include "store/local_store.h"
#include "tunnel/wg_bridge.h"

namespace tarvolo {

// The saved connection: the configuration a restore starts again, kept by
// the tunnel in the admin folder (it decides what runs as the system, and
// the user's store is the user's to edit), and the server it came from, in
// the store. One writer for all of it.
QCoro::Task<void> saveConnection(LocalStore& store, WgBridge& tunnel, QString config,
                                 QString serverId, QString serverName);

}  // namespace tarvolo
