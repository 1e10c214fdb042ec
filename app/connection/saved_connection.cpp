#include "connection/saved_connection.h"

#include "store/store_keys.h"

namespace tarvolo {

QCoro::Task<void> saveConnection(LocalStore& store, WgBridge& tunnel, QString config,
                                 QString serverId, QString serverName) {
  tunnel.keepForRestore(config);
  // An earlier version kept the configuration in the store: it goes, unread.
  co_await store.remove(store_keys::kLastConfig);
  co_await store.setString(store_keys::kLastServerId, serverId);
  co_await store.setString(store_keys::kLastServerName, serverName);
}

}  // namespace tarvolo
