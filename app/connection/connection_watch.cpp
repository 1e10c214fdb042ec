/*
 * Watches a connected tunnel and tries to bring it back once it counts as down. The periodic live
 * check and the silent-tunnel call both raise run.verifying, pass the 45 s limit in
 * recoverUnlessTooSoon and reach recoverConnection, which marks the recovery running while recover
 * tries the stored configuration and then fetched ones. ConnectionRun holds the shared counters
 * and the stop request, which is asked again between steps because a disconnect can arrive during
 * a co_await. What a recovery throws travels up through these tasks to the caller; on a tick it
 * ends as a log line.
 */
#include "connection/connection_watch.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include "connection/connection_status.h"
#include "connection/connection_timing.h"
#include "connection/saved_connection.h"
#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "platform/flag_guards.h"
#include "store/store_keys.h"
#include "tunnel/hard_stop.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcWatch, "tarvolo.connection.watch")

namespace keys = store_keys;
namespace timing = connection_timing;

// One step for the support report's history.
void note(ConnectionRun& run, const Clock& clock, const QString& outcome) {
  run.steps.record(clock.now(), QStringLiteral("recovery"), outcome);
}

}  // namespace

void ConnectionWatch::startConnectionWatch() {
  m_deps.run.watchWith(m_deps.clock.startPeriodic(timing::kWatchPeriod, [this] {
    if (!m_deps.state.connection().connected() || m_deps.state.busy()) return;
    // Detached because a check that turns into a recovery can outlast the 6 s period; ticks that
    // come meanwhile find run.verifying raised and their checks return at once.
    startDetached(verifyLiveConnection(), [](std::exception_ptr error) {
      qCInfo(lcWatch) << "live check ended with" << failureText(error);
    });
  }));
}

QCoro::Task<void> ConnectionWatch::verifyLiveConnection() {
  HomePageState& state = m_deps.state;
  ConnectionRun& run = m_deps.run;
  if (!state.connection().connected() || state.busy() || run.verifying || run.stopRequested())
    co_return;
  const RaisedFlag verifying(run.verifying);
  // A recovery that could not finish is owed, whatever the service says:
  // a tunnel it left running may have no handshake.
  const bool owed = run.failedRecoveries > 0;
  // When a recovery is owed the service is not asked and failedChecks stays as it is. Otherwise a
  // first "not up" makes the count 1 and does nothing, and a second one a tick later makes it 2
  // and asks for a recovery. If that is refused as too soon, the count stays, so the next failed
  // tick asks again.
  if (!owed && co_await m_deps.tunnel.isUp()) {
    run.failedChecks = 0;
    if (state.offline())
      state.update(connection_status::shown(m_deps.model, connection_status::showBackOnline));
  } else if (owed || ++run.failedChecks >= timing::kFailedChecksBeforeRecovery) {
    co_await recoverUnlessTooSoon();
  }
}

// Leaves out isUp() and the failed-check count: the service may well say the tunnel is up here,
// and the caller's long silence stands in for both failed checks.
QCoro::Task<void> ConnectionWatch::recoverSilentTunnel() {
  HomePageState& state = m_deps.state;
  ConnectionRun& run = m_deps.run;
  if (!state.connection().connected() || state.busy() || state.connection().recoveryRunning() ||
      run.verifying || run.stopRequested())
    co_return;
  if (!physicalNetworkUp()) co_return;  // no network at all: the tunnel is not the fault
  // The same flag as the live check's, so a tick cannot start a second check or recovery beside
  // this one.
  const RaisedFlag verifying(run.verifying);
  qCInfo(lcWatch) << "the tunnel's echoes have had no answer for"
                  << timing::kSilenceBeforeRecovery.count() << "ms; it counts as down";
  co_await recoverUnlessTooSoon();
}

bool ConnectionWatch::physicalNetworkUp() const {
  return !m_deps.network || !pickPhysicalRoutes(m_deps.network->defaultRoutes()).empty();
}

QCoro::Task<void> ConnectionWatch::recoverUnlessTooSoon() {
  ConnectionRun& run = m_deps.run;
  // With the last start at 12:00:00, 12:00:30 is 30 s away and refused, 12:00:45 is let through.
  // With the clock set back an hour the distance is 3600 s and passes; without abs it would be
  // negative and refuse recoveries for over an hour.
  const WallTime now = m_deps.clock.now();
  const bool tooSoon = run.lastRecoveryAt && std::chrono::abs(now - *run.lastRecoveryAt) <
                                                 std::chrono::duration_cast<WallTime::duration>(
                                                     timing::kLeastTimeBetweenRecoveries);
  if (tooSoon) co_return;
  // Stamped before the recovery runs, so the 45 s count from its start and hold even when it
  // throws.
  run.lastRecoveryAt = now;
  co_await recoverConnection();
  run.failedChecks = 0;
}

QCoro::Task<void> ConnectionWatch::recoverConnection() {
  HomePageState& state = m_deps.state;
  if (state.connection().recoveryRunning() || m_deps.run.stopRequested()) co_return;
  // Lowered however the recovery ends, and announced: the recovery's own
  // last pair is shown while it still runs, and what follows the
  // connection (the quality readout) goes by the announcements.
  m_deps.model.recoveryRunningFlag() = true;
  const auto over = qScopeGuard([this, &state] {
    m_deps.model.recoveryRunningFlag() = false;
    state.redraw();
  });
  co_await recover();
}

// Takes 3 s after the start plus the handshake questions. False means either no handshake or a
// stop asked for, so attempt() asks stopRequested() itself before it reads the result.
QCoro::Task<bool> ConnectionWatch::startAndCheck(QString config) {
  co_await m_deps.tunnel.start(std::move(config));
  co_await m_deps.clock.sleep(timing::kAfterStart);
  if (m_deps.run.stopRequested()) co_return false;
  const bool healthy = co_await m_deps.handshake.health();
  co_return healthy;
}

QCoro::Task<Attempt> ConnectionWatch::attempt(LocalStore& store, QString config,
                                              std::optional<ServerTunnelConfig> fresh) {
  HomePageState& state = m_deps.state;
  ConnectionRun& run = m_deps.run;
  if (run.stopRequested()) co_return Attempt::kEnded;
  bool healthy = false;
  bool failed = false;
  try {
    if (fresh) {
      co_await saveConnection(store, m_deps.tunnel, fresh->config, fresh->serverId,
                              fresh->serverName);
      m_deps.model.setServer(fresh->serverId, fresh->serverName);
      // Storing the configuration is a wait too; a stop that came during it must keep the tunnel
      // from being started again.
      if (run.stopRequested()) co_return Attempt::kEnded;
    }
    healthy = co_await startAndCheck(std::move(config));
    if (run.stopRequested()) co_return Attempt::kEnded;
    // The stored configuration needs no such write: recover() goes on only when this flag is
    // already true.
    if (healthy && fresh) co_await store.setBool(keys::kLastConnected, true);
  } catch (...) {
    if (fresh) {
      qCInfo(lcWatch) << "configuration of" << fresh->serverId
                      << "failed:" << failureText(std::current_exception());
    } else {
      qCInfo(lcWatch) << "stored configuration did not start:"
                      << failureText(std::current_exception());
    }
    // The throw may come from the write after a healthy check, so the true from that check has to
    // be taken back.
    healthy = false;
    failed = true;
  }
  // Asked after the catch as well, so that a start that threw while a stop was pending counts as
  // ended, without a history entry and without trying the next configuration.
  if (run.stopRequested()) co_return Attempt::kEnded;
  const QString which = fresh ? fresh->serverId : QStringLiteral("the stored configuration");
  if (!healthy) {
    note(run, m_deps.clock, which + QStringLiteral(" did not come up"));
    co_return failed ? Attempt::kFailed : Attempt::kNoHandshake;
  }
  note(run, m_deps.clock, QStringLiteral("reconnected with ") + which);
  state.update(connection_status::shown(m_deps.model, connection_status::showReconnected));
  run.failedChecks = 0;
  // Zero means nothing is owed any more, so the live check goes back to asking the service.
  run.failedRecoveries = 0;
  co_return Attempt::kConnected;
}

QCoro::Task<void> ConnectionWatch::recover() {
  HomePageState& state = m_deps.state;
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  // The stored intent decides: a missing value counts as false, and the recovery then ends before
  // it has noted or shown anything.
  if (!store->getBool(keys::kLastConnected).value_or(false) || m_deps.run.stopRequested())
    co_return;
  note(m_deps.run, m_deps.clock, QStringLiteral("began"));
  state.update(connection_status::shown(m_deps.model, connection_status::showRecovering));

  // The stored configuration first.
  const QString stored = m_deps.tunnel.configForRestore().value_or(QString());
  // A missing or blank stored configuration goes straight to the fetch.
  if (!stored.trimmed().isEmpty()) {
    // Arguments named first: GCC 12 destroys twice a temporary made by a
    // conversion inside a co_await expression.
    std::optional<ServerTunnelConfig> none;
    const Attempt outcome = co_await attempt(*store, stored, std::move(none));
    if (endsTheAttempts(outcome)) co_return;
  }

  // Then fresh ones, once each.
  QList<ServerTunnelConfig> configs;
  try {
    configs = co_await m_deps.configs.fetchConfigs();
  } catch (...) {
    // Three ways on: it rethrows, false ends this recovery as owed, and true falls through with
    // `configs` still empty, so the loop below does nothing and the tunnel is closed.
    if (!closesAfterFetchFailure(std::current_exception())) co_return;
  }
  for (const ServerTunnelConfig& config : configs) {
    std::optional<ServerTunnelConfig> fresh = config;
    const Attempt outcome = co_await attempt(*store, config.config, std::move(fresh));
    if (endsTheAttempts(outcome)) co_return;
  }

  // The last question before closing: with a stop pending, the intent, the tunnel and the status
  // pair are left to whoever asked for it.
  if (m_deps.run.stopRequested()) co_return;
  // The intent goes even when it cannot be written: the tunnel is closed
  // either way.
  try {
    co_await store->setBool(keys::kLastConnected, false);
  } catch (...) {
    qCWarning(lcWatch) << "the connection intent could not be cleared:"
                       << failureText(std::current_exception());
  }
  co_await hardStopVpn(m_deps.tunnel, m_deps.clock);
  // Left above zero, the count would make verifyLiveConnection take a recovery as still owed after
  // this close.
  m_deps.run.failedRecoveries = 0;
  note(m_deps.run, m_deps.clock, QStringLiteral("failed: tunnel closed"));
  state.update(connection_status::shown(m_deps.model, connection_status::showRecoveryFailed));
}

bool ConnectionWatch::closesAfterFetchFailure(std::exception_ptr failure) {
  HomePageState& state = m_deps.state;
  ConnectionRun& run = m_deps.run;
  if (run.stopRequested()) std::rethrow_exception(failure);  // the canceller shows its own pair
  if (!state.connection().connected()) {
    // An ended session signed the user out on the way.
    state.update([this](HomePageState&) { m_deps.model.setBusy(false); });
    std::rethrow_exception(failure);
  }
  // With a limit of 3, the first and second failures give 1 and 2 and return false; the third
  // gives 3 and returns true. A reconnect or a close sets the count back to zero, which is what
  // makes it "in a row".
  if (++run.failedRecoveries < timing::kMostFailedRecoveries) {
    qCInfo(lcWatch) << "recovery" << run.failedRecoveries
                    << "got no configurations:" << failureText(failure);
    note(run, m_deps.clock, QStringLiteral("no configurations: ") + failureText(failure));
    // The recovering pair stays; the watch's ticks come back to it.
    state.update([this](HomePageState&) { m_deps.model.setBusy(false); });
    // The raised count marks the recovery as owed; the next one starts at the first tick at least
    // 45 s after this one began.
    return false;
  }
  qCInfo(lcWatch) << "recovery gives up after" << run.failedRecoveries
                  << "without configurations:" << failureText(failure);
  return true;
}

}  // namespace tarvolo
