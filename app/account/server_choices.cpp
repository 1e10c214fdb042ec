/*
 * Keeps the model's server list and choice, filled from the store at start and from the panel's
 * replies later. A refresh obtains the key pair, asks the panel and hands the offer to
 * applyAvailableServers, which changes the model at once and writes the store in detached tasks. A
 * failed write is only logged, and the model keeps its new value. The detached tasks use m_deps,
 * so this object must outlive them.
 */
#include "account/server_choices.h"

#include <QLoggingCategory>

#include "account/account_timing.h"
#include "panel/panel_calls.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcServers, "tarvolo.servers")

namespace keys = store_keys;

constexpr int kRefreshAttempts = 2;
constexpr qsizetype kEnoughServers = 3;

void logFailure(const char* what, std::exception_ptr error) {
  qCInfo(lcServers) << what << failureText(error);
}

}  // namespace

void ServerChoices::applyAvailableServers(const QList<ServerChoice>& servers) {
  ServerChoiceModel& choice = m_deps.model;
  // An empty offer keeps the previous list, and the choice is then checked against that one.
  if (!servers.isEmpty()) {
    choice.servers = servers;
    startDetached(cacheAvailableServers(servers),
                  [](std::exception_ptr error) { logFailure("server list not cached:", error); });
  }
  // With no list at all there is nothing to judge the choice by, so it stays.
  if (choice.servers.isEmpty() || choice.selectedServer == QLatin1String("auto")) return;
  const bool offered = std::any_of(
      choice.servers.begin(), choice.servers.end(),
      [&](const ServerChoice& server) { return server.serverId == choice.selectedServer; });
  if (offered) return;
  choice.selectedServer = QStringLiteral("auto");
  startDetached(storeAutomaticChoice(),
                [](std::exception_ptr error) { logFailure("server choice not stored:", error); });
}

// Takes the list by value, because the detached task can run on after the caller's list is gone.
QCoro::Task<void> ServerChoices::cacheAvailableServers(QList<ServerChoice> servers) {
  if (servers.isEmpty()) co_return;
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  co_await store->setString(keys::kCachedAvailableServers, serverListText(servers));
}

QCoro::Task<void> ServerChoices::storeAutomaticChoice() {
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  co_await store->setString(keys::kSelectedServer, QStringLiteral("auto"));
}

void ServerChoices::loadCachedServers(const LocalStore& store) {
  const QString text = store.getString(keys::kCachedAvailableServers).value_or(QString());
  if (text.trimmed().isEmpty()) return;
  const QList<ServerChoice> servers = serverListFromText(text);
  if (!servers.isEmpty()) m_deps.model.servers = servers;
}

void ServerChoices::loadStoredChoices(const LocalStore& store) {
  m_deps.model.selectedMode = store.getString(keys::kSelectedMode).value_or(QStringLiteral("auto"));
  m_deps.model.selectedServer =
      store.getString(keys::kSelectedServer).value_or(QStringLiteral("auto"));
}

QCoro::Task<bool> ServerChoices::refreshOnce() {
  // Needed first, since the request carries the public key; a failure here ends the attempt in the
  // caller's catch.
  const KeyPair pair = co_await m_deps.keys.keys();
  HomePageState& state = m_deps.state;
  const panel_calls::AccountRequest request{m_deps.session.token(), pair.publicKey,
                                            state.serverChoice().selectedServer};
  const panel_replies::AccountReply answer =
      co_await panel_calls::checkAccount(m_deps.panel, request);
  if (!answer.ok) co_return false;
  applyAvailableServers(answer.availableServers);
  state.redraw();
  // Counts the model's list, not the answer's: three servers kept from before are enough even when
  // the offer was empty.
  co_return state.serverChoice().servers.size() >= kEnoughServers;
}

QCoro::Task<void> ServerChoices::refreshServerChoices() {
  for (int attempt = 0; attempt < kRefreshAttempts; ++attempt) {
    // Checked before each attempt, so a sign-out during the pause ends the refresh.
    if (!m_deps.state.signedIn()) co_return;
    bool enough = false;
    try {
      enough = co_await refreshOnce();
    } catch (...) {
      logFailure("server refresh failed:", std::current_exception());
    }
    // A failed attempt leaves `enough` false and is repeated like a short answer. The last attempt
    // returns here without a pause.
    if (enough || attempt + 1 == kRefreshAttempts) co_return;
    // With two attempts only attempt 0 gets here: 1400 + 900 × 0 = 1400 ms.
    co_await m_deps.clock.sleep(account_timing::kServerRefreshPause +
                                account_timing::kServerRefreshPauseStep * attempt);
  }
}

}  // namespace tarvolo
