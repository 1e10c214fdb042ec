/*
 * Records a mode or server choice in ServerChoices and in the store, once choosable() has let it
 * through. The two methods work in opposite order: a mode goes to the state first and is written
 * by a detached coroutine, while a server is written first, so a failed write leaves the state
 * alone.
 */
#include "flows/connection_options.h"

#include <QLoggingCategory>

#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcOptions, "tarvolo.connection.options")

const QStringList kModes = {QStringLiteral("tcp"), QStringLiteral("udp"), QStringLiteral("auto")};

}  // namespace

void ConnectionOptions::selectMode(const QString& mode) {
  if (!choosable() || !kModes.contains(mode)) return;
  m_deps.state.update([&](HomePageState&) { m_deps.servers.chooseMode(mode); });
  // The coroutine takes the opener and the mode as by-value parameters, not captures: its frame
  // then owns both, and they outlive this lambda and the caller's `mode` reference.
  startDetached(
      [](StoreOpener open, QString value) -> QCoro::Task<void> {
        std::shared_ptr<LocalStore> store = co_await open();
        co_await store->setString(store_keys::kSelectedMode, value);
      }(m_deps.openStore, mode),
      [](std::exception_ptr error) {
        qCWarning(lcOptions) << "the mode could not be stored:" << failureText(error);
      });
}

QCoro::Task<void> ConnectionOptions::selectServer(QString serverId) {
  if (!choosable() || serverId.isEmpty()) co_return;
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  co_await store->setString(store_keys::kSelectedServer, serverId);
  m_deps.state.update([&](HomePageState&) { m_deps.servers.chooseServer(serverId); });
}

}  // namespace tarvolo
