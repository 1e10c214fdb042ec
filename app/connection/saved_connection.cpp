#include "connection/saved_connection.h"

#include "store/store_keys.h"

namespace tarvolo {

QCoro::Task<void> saveConnection(LocalStore& store, QString config, QString serverId,
                                 QString serverName) {
  co_await store.setString(store_keys::kLastConfig, config);
  co_await store.setString(store_keys::kLastServerId, serverId);
  co_await store.setString(store_keys::kLastServerName, serverName);
}

}  // namespace tarvolo
