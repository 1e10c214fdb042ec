#include "account/local_sign_out.h"

#include <QLoggingCategory>

#include "platform/coro/log_and_continue.h"
#include "platform/failure.h"
#include "store/store_keys.h"
#include "tunnel/hard_stop.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcSignOut, "tarvolo.signout")

namespace keys = store_keys;

// Removed by the local sign-out, in this order, before "last_connected"
// is set to false: the account's keys, then the subscription's cache.
const QStringList kAccountKeys =
    QStringList{
        keys::kToken,        keys::kCurrentAccountKey, keys::kWgAccountKey,
        keys::kWgPrivateKey, keys::kWgPublicKey,
    } +
    keys::subscriptionCacheKeys<SubscriptionModel>();

}  // namespace

QCoro::Task<void> LocalSignOut::clearStoredConnectionKey() {
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  co_await store->remove(keys::kWgPrivateKey);
  co_await store->remove(keys::kWgPublicKey);
}

QCoro::Task<void> LocalSignOut::logoutLocalOnly() {
  m_deps.stopConnectionWatch();
  co_await hardStopVpn(m_deps.tunnel, m_deps.clock);

  m_deps.session.setToken({});
  m_deps.clearSubscription();
  // No connection is shown and no recovery is owed once signed out: the
  // return to the foreground checks again at the next connection.
  m_deps.forgetConnection();

  // The sign-out never fails: a step of the store that fails is logged and
  // the next one still runs, so as much of the account as possible goes.
  m_deps.tunnel.forgetRestore();
  const std::shared_ptr<LocalStore> store = co_await openStoreOrLog(lcSignOut(), m_deps.openStore);
  if (!store) co_return;
  for (const QString& key : kAccountKeys)
    co_await logAndContinue(lcSignOut(), QStringLiteral("clearing ") + key, store->remove(key));
  co_await logAndContinue(lcSignOut(), QStringLiteral("clearing ") + keys::kLastConnected,
                          store->setBool(keys::kLastConnected, false));
  for (const QString& key : keys::kSavedConnectionKeys)
    co_await logAndContinue(lcSignOut(), QStringLiteral("clearing ") + key, store->remove(key));
}

}  // namespace tarvolo
