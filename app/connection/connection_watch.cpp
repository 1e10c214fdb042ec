#include "connection/connection_watch.h"

#include <QLoggingCategory>

#include "connection/connection_status.h"
#include "connection/connection_timing.h"
#include "connection/saved_connection.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "store/store_keys.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcWatch, "tarvolo.connection.watch")

namespace keys = store_keys;
namespace timing = connection_timing;

}  // namespace

void ConnectionWatch::startConnectionWatch() {
  HomePageState& state = m_deps.state;
  if (state.watchTimer) state.watchTimer->stop();
  state.watchTimer = m_deps.clock.startPeriodic(timing::kWatchPeriod, [this] {
    if (!m_deps.state.connected || m_deps.state.busy) return;
    startDetached(verifyLiveConnection(), [](std::exception_ptr error) {
      qCInfo(lcWatch) << "live check ended with" << failureText(error);
    });
  });
}

QCoro::Task<void> ConnectionWatch::verifyLiveConnection() {
  HomePageState& state = m_deps.state;
  if (!state.connected || state.busy || state.verifying || state.stopRequested) co_return;
  state.verifying = true;
  std::exception_ptr failure;
  try {
    // A recovery that could not finish is owed, whatever the service says:
    // a tunnel it left running may have no handshake.
    const bool owed = state.failedRecoveries > 0;
    if (!owed && co_await m_deps.tunnel.isUp()) {
      state.failedChecks = 0;
      if (state.offline) state.update(connection_status::showBackOnline);
    } else if (owed || ++state.failedChecks >= timing::kFailedChecksBeforeRecovery) {
      // The distance either way: a clock set back does not hold recoveries off.
      const WallTime now = m_deps.clock.now();
      const bool tooSoon =
          state.lastRecoveryAt &&
          std::chrono::abs(now - *state.lastRecoveryAt) <
              std::chrono::duration_cast<WallTime::duration>(timing::kLeastTimeBetweenRecoveries);
      if (!tooSoon) {
        state.lastRecoveryAt = now;
        co_await recoverConnection();
        state.failedChecks = 0;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  state.verifying = false;
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ConnectionWatch::recoverConnection() {
  HomePageState& state = m_deps.state;
  if (state.recovering || state.stopRequested) co_return;
  state.recovering = true;
  std::exception_ptr failure;
  try {
    co_await recover();
  } catch (...) {
    failure = std::current_exception();
  }
  state.recovering = false;
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<bool> ConnectionWatch::startAndCheck(QString config) {
  co_await m_deps.tunnel.start(std::move(config));
  co_await m_deps.clock.sleep(timing::kAfterStart);
  if (m_deps.state.stopRequested) co_return false;
  const bool healthy = co_await m_deps.handshake.health();
  co_return healthy;
}

QCoro::Task<ConnectionWatch::Attempt> ConnectionWatch::attempt(
    LocalStore& store, QString config, std::optional<ServerTunnelConfig> fresh) {
  HomePageState& state = m_deps.state;
  if (state.stopRequested) co_return Attempt::kStopped;
  bool healthy = false;
  try {
    if (fresh) {
      co_await saveConnection(store, m_deps.tunnel, fresh->config, fresh->serverId,
                              fresh->serverName);
      state.connectedServerId = fresh->serverId;
      state.connectedServerName = fresh->serverName;
      if (state.stopRequested) co_return Attempt::kStopped;
    }
    healthy = co_await startAndCheck(std::move(config));
    if (state.stopRequested) co_return Attempt::kStopped;
    if (healthy && fresh) co_await store.setBool(keys::kLastConnected, true);
  } catch (...) {
    if (fresh) {
      qCInfo(lcWatch) << "configuration of" << fresh->serverId
                      << "failed:" << failureText(std::current_exception());
    } else {
      qCInfo(lcWatch) << "stored configuration did not start:"
                      << failureText(std::current_exception());
    }
    healthy = false;
  }
  if (state.stopRequested) co_return Attempt::kStopped;
  if (!healthy) co_return Attempt::kUnhealthy;
  state.update(connection_status::showReconnected);
  state.failedChecks = 0;
  state.failedRecoveries = 0;
  co_return Attempt::kReconnected;
}

QCoro::Task<void> ConnectionWatch::recover() {
  HomePageState& state = m_deps.state;
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  if (!store->getBool(keys::kLastConnected).value_or(false) || state.stopRequested) co_return;
  state.update(connection_status::showRecovering);

  // The stored configuration first.
  const QString stored = m_deps.tunnel.configForRestore().value_or(QString());
  if (!stored.trimmed().isEmpty()) {
    // Arguments named first: GCC 12 destroys twice a temporary made by a
    // conversion inside a co_await expression.
    std::optional<ServerTunnelConfig> none;
    const Attempt outcome = co_await attempt(*store, stored, std::move(none));
    if (outcome != Attempt::kUnhealthy) co_return;
  }

  // Then fresh ones, once each.
  QList<ServerTunnelConfig> configs;
  try {
    configs = co_await m_deps.configs.fetchConfigs();
  } catch (...) {
    if (!fetchFailed(std::current_exception())) co_return;
  }
  for (const ServerTunnelConfig& config : configs) {
    std::optional<ServerTunnelConfig> fresh = config;
    const Attempt outcome = co_await attempt(*store, config.config, std::move(fresh));
    if (outcome != Attempt::kUnhealthy) co_return;
  }

  if (state.stopRequested) co_return;
  // The intent goes even when it cannot be written: the tunnel is closed
  // either way.
  try {
    co_await store->setBool(keys::kLastConnected, false);
  } catch (...) {
    qCWarning(lcWatch) << "the connection intent could not be cleared:"
                       << failureText(std::current_exception());
  }
  co_await m_deps.signOut.hardStopVpn();
  state.failedRecoveries = 0;
  state.update(connection_status::showRecoveryFailed);
}

bool ConnectionWatch::fetchFailed(std::exception_ptr failure) {
  HomePageState& state = m_deps.state;
  if (state.stopRequested) std::rethrow_exception(failure);  // the canceller shows its own pair
  if (!state.connected) {
    // An ended session signed the user out on the way.
    state.update([](HomePageState& s) { s.busy = false; });
    std::rethrow_exception(failure);
  }
  if (++state.failedRecoveries < timing::kMostFailedRecoveries) {
    qCInfo(lcWatch) << "recovery" << state.failedRecoveries
                    << "got no configurations:" << failureText(failure);
    // The recovering pair stays; the watch's ticks come back to it.
    state.update([](HomePageState& s) { s.busy = false; });
    return false;
  }
  qCInfo(lcWatch) << "recovery gives up after" << state.failedRecoveries
                  << "without configurations:" << failureText(failure);
  return true;
}

}  // namespace tarvolo
