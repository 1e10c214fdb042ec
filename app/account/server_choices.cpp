/*
 * Keeps the state's list of selectable servers in step with the panel and the store.
 * loadCachedServers fills it from the saved list, while refreshServerChoices drives refreshOnce,
 * which posts a validate-only request and hands the offered servers to applyAvailableServers. Both
 * sources pass through readServerList, and a list that comes out empty leaves the current one in
 * place. Store writes made while applying a list run detached, so a failing one is logged and the
 * state keeps its new value.
 */
#include "account/server_choices.h"

#include <QLoggingCategory>

#include "account/account_timing.h"
#include "panel/wireguard_config_request.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcServers, "tarvolo.servers")

using json_values::Json;
namespace keys = store_keys;

constexpr int kRefreshAttempts = 2;
constexpr qsizetype kEnoughServers = 3;

void logFailure(const char* what, std::exception_ptr error) {
  qCInfo(lcServers) << what << failureText(error);
}

}  // namespace

QList<ServerChoice> ServerChoices::readServerList(const Json& value) {
  QList<ServerChoice> servers;
  if (!value.is_array()) return servers;
  for (const Json& entry : value) {
    if (!entry.is_object()) continue;
    const ServerChoice server = ServerChoice::fromJson(entry);
    if (server.serverId.isEmpty()) continue;
    const bool known = std::any_of(servers.begin(), servers.end(), [&](const ServerChoice& other) {
      return other.serverId == server.serverId;
    });
    if (!known) servers << server;
  }
  return servers;
}

void ServerChoices::applyAvailableServers(const Json& value) {
  HomePageState& state = m_deps.state;
  const QList<ServerChoice> servers = readServerList(value);
  if (!servers.isEmpty()) {
    state.servers = servers;
    startDetached(cacheAvailableServers(servers),
                  [](std::exception_ptr error) { logFailure("server list not cached:", error); });
  }
  if (state.servers.isEmpty() || state.selectedServer == QLatin1String("auto")) return;
  // The check runs against the list in the state, so after an empty answer the choice is still
  // compared with the servers kept from before. With no servers known there is nothing to compare,
  // and the choice stays.
  const bool offered = std::any_of(
      state.servers.begin(), state.servers.end(),
      [&](const ServerChoice& server) { return server.serverId == state.selectedServer; });
  if (offered) return;
  state.selectedServer = QStringLiteral("auto");
  startDetached(storeAutomaticChoice(),
                [](std::exception_ptr error) { logFailure("server choice not stored:", error); });
}

// The list is taken by value because this runs detached: the coroutine's frame needs its own copy
// once the caller's local list is gone.
QCoro::Task<void> ServerChoices::cacheAvailableServers(QList<ServerChoice> servers) {
  if (servers.isEmpty()) co_return;
  Json cache = Json::array();
  for (const ServerChoice& server : servers) {
    Json entry = Json::object();
    // The cache is read back through readServerList, so these names must stay ones that
    // ServerChoice::fromJson reads, or the next start finds no servers.
    entry["server_id"] = server.serverId.toStdString();
    entry["server_name"] = server.serverName.toStdString();
    cache.push_back(std::move(entry));
  }
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  co_await store->setString(keys::kCachedAvailableServers, QString::fromStdString(cache.dump()));
}

QCoro::Task<void> ServerChoices::storeAutomaticChoice() {
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  co_await store->setString(keys::kSelectedServer, QStringLiteral("auto"));
}

void ServerChoices::loadCachedServers(const LocalStore& store) {
  const QString text = store.getString(keys::kCachedAvailableServers).value_or(QString());
  if (text.trimmed().isEmpty()) return;
  // The last argument turns exceptions off: broken text gives a discarded value, which the next
  // line turns away.
  const Json decoded = Json::parse(text.toStdString(), nullptr, false);
  if (decoded.is_discarded() || !decoded.is_array()) return;
  const QList<ServerChoice> servers = readServerList(decoded);
  if (!servers.isEmpty()) m_deps.state.servers = servers;
}

QCoro::Task<bool> ServerChoices::refreshOnce() {
  const KeyPair pair = co_await m_deps.keys.keys();
  HomePageState& state = m_deps.state;
  const Json body = wireguard_config_request::validateOnly(m_deps.session.token(), pair.publicKey,
                                                           state.selectedServer);
  const Json answer =
      co_await m_deps.panel.post(wireguard_config_request::kPath, body, m_deps.session.token());
  if (!json_values::isTrue(answer, "ok")) co_return false;
  // A missing member becomes a null value, which reads as an empty list and so keeps the current
  // servers.
  const Json* offered = json_values::member(answer, "available_servers");
  applyAvailableServers(offered ? *offered : Json());
  state.redraw();
  // This counts the servers in the state, not in the answer: an empty answer while three are
  // already known is enough.
  co_return state.servers.size() >= kEnoughServers;
}

QCoro::Task<void> ServerChoices::refreshServerChoices() {
  for (int attempt = 0; attempt < kRefreshAttempts; ++attempt) {
    // Checked before each attempt, so a sign-out during the pause ends the refresh.
    if (!m_deps.state.signedIn()) co_return;
    bool enough = false;
    try {
      enough = co_await refreshOnce();
    } catch (...) {
      // A failed attempt leaves `enough` false and so earns the second try, just as a short list
      // does.
      logFailure("server refresh failed:", std::current_exception());
    }
    if (enough || attempt + 1 == kRefreshAttempts) co_return;
    // With two attempts the only wait comes at attempt 0: 1400 + 900 × 0 = 1400 ms. A third
    // attempt would add a wait of 2300 ms.
    co_await m_deps.clock.sleep(account_timing::kServerRefreshPause +
                                account_timing::kServerRefreshPauseStep * attempt);
  }
}

}  // namespace tarvolo
