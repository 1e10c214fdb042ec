/*
 * Drives the tunnel for three needs: connecting, disconnecting, and matching the tunnel to the
 * stored intent after a start. A connect passes from connect through attemptAll to attempt, and
 * ends in handleFailure unless it connected or was stopped. The flows share one ConnectionRun,
 * whose stop flag is how a disconnect ends a connect under way, so the flag is read again after
 * waits. The stored flag kLastConnected carries the intent from one run of the program to the
 * next: attempt sets it after a handshake, and closeAndForget clears it.
 */
#include "connection/connection_control.h"

#include <QLoggingCategory>

#include "connection/connection_status.h"
#include "connection/connection_timing.h"
#include "connection/saved_connection.h"
#include "platform/coro/ignore_failure.h"
#include "platform/coro/log_and_continue.h"
#include "platform/failure.h"
#include "store/store_keys.h"
#include "tunnel/hard_stop.h"
#include "tunnel/service_stop_fallback.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcConnection, "tarvolo.connection")

namespace keys = store_keys;
namespace timing = connection_timing;

// Neither text holds a word that connection_status::showFailure searches for, so both lead to its
// general title and text. The wording itself goes only to the log and the recorded steps; adding
// the word for internet or session here would change what the screen shows.
const QString kNoServer = QStringLiteral("سرور فعالی پیدا نشد.");
const QString kNotConnected = QStringLiteral("اتصال برقرار نشد.");

// One step for the support report's history.
void note(ConnectionRun& run, const Clock& clock, const char* what, const QString& outcome) {
  run.steps.record(clock.now(), QString::fromLatin1(what), outcome);
}

}  // namespace

QCoro::Task<void> ConnectionControl::connect() {
  HomePageState& state = m_deps.state;
  if (state.metadata().forceUpdate) {
    m_deps.metadata.open(state.metadata().downloadUrl);
    co_return;
  }
  if (!state.signedIn()) {
    state.update(connection_status::shown(m_deps.model, connection_status::showSignedOut));
    co_return;
  }
  // A live connection passes this test even without a subscription, so that the button can still
  // reach the disconnect below.
  if (!state.subscription().hasSub && !state.connection().connected()) {
    // The button offers a purchase here: no tunnel starts without a
    // subscription.
    m_deps.metadata.open(m_deps.metadata.purchaseUrl());
    co_return;
  }
  if (state.connection().connected()) {
    co_await disconnect();
    co_return;
  }
  // Comes before the first wait of the connect. A stop flag left by an earlier disconnect would
  // otherwise make attemptAll return kEnded at its first check.
  m_deps.run.beginConnect();
  note(m_deps.run, m_deps.clock, "connect", QStringLiteral("began"));
  state.update(connection_status::shown(m_deps.model, connection_status::showConnecting));
  // However this connect ends, the status pair is no longer its own.
  const ConnectEnds connectEnds(m_deps.model, state);

  Attempt outcome = Attempt::kFailed;
  QString failure;
  try {
    const QList<ServerTunnelConfig> configs = co_await m_deps.configs.fetchConfigs();
    if (configs.isEmpty()) throw Failure(kNoServer);
    if (state.subscription().trialJustActivated) {
      state.update(connection_status::shown(m_deps.model, connection_status::showTrialWait));
      co_await m_deps.clock.sleep(timing::kTrialWait);
      // Reported only after the full wait, so a connect that fails earlier, in the fetch, leaves
      // the trial wait due for the next one.
      m_deps.trialWaitDone();
    }
    // A disconnect during the fetch or the trial wait is noticed in there: after the first stop
    // and pause the flag is read, before any tunnel starts.
    outcome = co_await attemptAll(configs);
    if (endsTheAttempts(outcome)) co_return;
    // For kNoHandshake the text stays empty, since handleFailure does not read it in that case.
    if (outcome == Attempt::kFailed) failure = kNotConnected;
  } catch (...) {
    // The handler only records the failure, because C++ does not allow co_await inside a catch
    // block; handleFailure is awaited after it.
    outcome = Attempt::kFailed;
    failure = failureText(std::current_exception());
  }
  co_await handleFailure(outcome, failure);
}

// Takes the list by value so that the coroutine owns it: `config` refers into it across every
// suspension, also inside attempt.
QCoro::Task<Attempt> ConnectionControl::attemptAll(QList<ServerTunnelConfig> configs) {
  // Rises from kFailed to kNoHandshake and never falls back. If the first configuration comes up
  // without a handshake and the second throws on each attempt, the result is still kNoHandshake,
  // and handleFailure closes the tunnel.
  Attempt best = Attempt::kFailed;
  for (const ServerTunnelConfig& config : configs) {
    for (int attemptNumber = 1; attemptNumber <= timing::kAttemptsPerConfig; ++attemptNumber) {
      // Clears away what a previous attempt or connection left running. It stands outside the try
      // below, so without ignoreFailure a stop that throws would end all the attempts instead of
      // being passed over.
      co_await ignoreFailure(QStringLiteral("the tunnel's stop before attempt %1 with %2")
                                 .arg(attemptNumber)
                                 .arg(config.serverId),
                             m_deps.tunnel.stop());
      co_await m_deps.clock.sleep(timing::kAfterStop);
      if (m_deps.run.stopRequested()) co_return Attempt::kEnded;
      // Stands when attempt returns kNoHandshake; the handler replaces it when attempt throws.
      QString failure = QStringLiteral("no handshake");
      try {
        const Attempt outcome = co_await attempt(config);
        if (endsTheAttempts(outcome)) co_return outcome;
        best = Attempt::kNoHandshake;
      } catch (...) {
        failure = failureText(std::current_exception());
      }
      qCInfo(lcConnection) << "attempt" << attemptNumber << "with" << config.serverId
                           << "failed:" << failure;
      note(m_deps.run, m_deps.clock, "connect",
           QStringLiteral("attempt %1 with %2 failed: %3")
               .arg(attemptNumber)
               .arg(config.serverId, failure));
      // Read before the pause so that a disconnect is not kept waiting, and after a throw as well,
      // since a start that fails while a disconnect is under way is no failure to report.
      if (m_deps.run.stopRequested()) co_return Attempt::kEnded;
      co_await m_deps.clock.sleep(timing::kAfterFailedAttempt);
    }
  }
  co_return best;
}

QCoro::Task<Attempt> ConnectionControl::attempt(const ServerTunnelConfig& config) {
  HomePageState& state = m_deps.state;
  co_await m_deps.tunnel.start(config.config);
  co_await m_deps.clock.sleep(timing::kAfterStart);
  const bool healthy = co_await m_deps.handshake.health();
  // Must come before `healthy` is used: a handshake seen after a disconnect was asked for must not
  // show the connection as made or store the intent again.
  if (m_deps.run.stopRequested()) co_return Attempt::kEnded;
  if (healthy) {
    if (!state.attached()) co_return Attempt::kEnded;
    const QString name = serverDisplayName(config.serverId, config.serverName);
    // The server is set before showConnected, which builds its text from the model's server name.
    state.update([&](HomePageState& s) {
      m_deps.model.setServer(config.serverId, name);
      connection_status::showConnected(m_deps.model, s);
    });
    note(m_deps.run, m_deps.clock, "connect", QStringLiteral("connected to ") + config.serverId);
    co_await keepConnection(config, name, true);
    // Both counts are cleared before the watch starts, so that failures of an earlier connection
    // do not count against this one.
    m_deps.run.failedChecks = 0;
    m_deps.run.failedRecoveries = 0;
    m_deps.watch.startConnectionWatch();
    co_return Attempt::kConnected;
  }
  // With no intent given the stored flag keeps its value, so a tunnel without a handshake is
  // remembered as the last one tried but not as intended. A store failure here throws, and
  // attemptAll then counts the attempt as failed rather than as kNoHandshake.
  co_await keepConnection(config, config.serverName, std::nullopt);
  m_deps.model.setServer(config.serverId, config.serverName);
  co_return Attempt::kNoHandshake;
}

QCoro::Task<void> ConnectionControl::keepConnection(const ServerTunnelConfig& config,
                                                    QString serverName,
                                                    std::optional<bool> intent) {
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  co_await saveConnection(*store, m_deps.tunnel, config.config, config.serverId, serverName);
  // Written last: if saving the configuration throws, the flag is not raised for a connection that
  // was not stored.
  if (intent) co_await store->setBool(keys::kLastConnected, *intent);
}

QCoro::Task<void> ConnectionControl::handleFailure(Attempt outcome, QString failure) {
  HomePageState& state = m_deps.state;
  if (!state.attached()) co_return;
  // A disconnect during the configuration fetch or the trial wait has shown
  // its own status; the failure that follows it is not the user's news.
  if (m_deps.run.stopRequested()) co_return;
  if (outcome != Attempt::kNoHandshake) {
    qCInfo(lcConnection) << "connect failed:" << failure;
    note(m_deps.run, m_deps.clock, "connect", QStringLiteral("failed: ") + failure);
    state.update(
        [&](HomePageState& s) { connection_status::showFailure(m_deps.model, s, failure); });
    co_return;
  }
  qCInfo(lcConnection) << "no tunnel showed a handshake; closing it";
  note(m_deps.run, m_deps.clock, "connect", QStringLiteral("failed: no handshake; tunnel closed"));
  // Named first: GCC 12 destroys a lambda converted to std::function twice
  // when the conversion happens inside a co_await expression.
  std::function<void()> nothingShown = [] {};
  co_await closeAndForget(std::move(nothingShown));
  // Follows the close, so the connecting pair and the busy flag stay until the tunnel has been
  // stopped. A disconnect does the reverse and shows the tunnel off first.
  state.update(connection_status::shown(m_deps.model, connection_status::showNoInternet));
}

// The intent is cleared before the tunnel stops. Should the program end in between, the next
// syncVpnState finds no intent and stops the tunnel instead of restoring it. A null store skips
// only the steps that write to it.
QCoro::Task<void> ConnectionControl::closeAndForget(std::function<void()> shownOff) {
  const std::shared_ptr<LocalStore> store =
      co_await openStoreOrLog(lcConnection(), m_deps.openStore);
  if (store) {
    co_await logAndContinue(lcConnection(), QStringLiteral("clearing the intent"),
                            store->setBool(keys::kLastConnected, false));
  }
  shownOff();
  co_await hardStopVpn(m_deps.tunnel, m_deps.clock);
  m_deps.tunnel.forgetRestore();
  if (store) {
    for (const QString& key : keys::kSavedConnectionKeys)
      co_await logAndContinue(lcConnection(), QStringLiteral("clearing the saved connection"),
                              store->remove(key));
  }
  m_deps.model.clearServer();
}

QCoro::Task<void> ConnectionControl::disconnect() {
  HomePageState& state = m_deps.state;
  ConnectionRun& run = m_deps.run;
  // Raised before the first co_await, so a connect waiting elsewhere sees it at its next check. It
  // stays raised until the next beginConnect, which also keeps restoreFromStoredConfig from
  // starting the tunnel again.
  run.requestStop();
  note(run, m_deps.clock, "stop", QStringLiteral("asked for"));
  m_deps.model.recoveryRunningFlag() = false;
  // Ended before the tunnel goes down, or a check could take the intended stop for an outage.
  run.stopWatch();
  // The screen shows the tunnel off before it is down (named first, as above).
  std::function<void()> showOff = [this, &state] {
    state.update(connection_status::shown(m_deps.model, connection_status::showIdle));
  };
  co_await closeAndForget(std::move(showOff));
  run.failedChecks = 0;
  run.forgetRecoveries();
  note(run, m_deps.clock, "stop", QStringLiteral("tunnel stopped"));
  // closeAndForget cleared the server's name after showOff had updated the screen, so the state is
  // drawn once more.
  state.redraw();
}

// Decides from two facts, the intent and whether the tunnel is up, and asks for the second again
// after each action. For example, intent true, tunnel down, signed in: a restore is tried; if the
// tunnel is then up it is shown as running and watched, otherwise the intent is cleared and no
// tunnel is shown.
QCoro::Task<void> ConnectionControl::syncVpnState() {
  HomePageState& state = m_deps.state;
  std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
  const bool intent = store->getBool(keys::kLastConnected).value_or(false);
  bool up = co_await m_deps.tunnel.isUp();
  if (up && !intent) {
    qCInfo(lcConnection) << "stopping a tunnel found running without the intent";
    note(m_deps.run, m_deps.clock, "reconcile",
         QStringLiteral("stopping a tunnel running without the intent"));
    co_await stopWithServiceFallback(m_deps.clock, m_deps.processes,
                                     [this] { return m_deps.tunnel.stop(); });
    up = co_await m_deps.tunnel.isUp();
  }
  if (!up && intent && state.signedIn()) {
    co_await restoreFromStoredConfig();
    up = co_await m_deps.tunnel.isUp();
  }
  if (!state.attached()) co_return;
  if (up && intent && state.signedIn()) {
    // A tunnel of an earlier run of the program lacks the forwarder that
    // ended with that run.
    co_await m_deps.tunnel.resumeSplitTunnel();
    if (!state.attached()) co_return;
    state.update(connection_status::shown(m_deps.model, connection_status::showFoundRunning));
    note(m_deps.run, m_deps.clock, "reconcile", QStringLiteral("found the tunnel running"));
    m_deps.run.failedRecoveries = 0;
    m_deps.watch.startConnectionWatch();
    co_return;
  }
  // Also reached when the user is signed out, where no restore was tried. Clearing the intent
  // keeps the next reconciliation from trying the same tunnel again.
  if (intent && !up) {
    co_await store->setBool(keys::kLastConnected, false);
    co_await ignoreFailure(QStringLiteral("the stop of an intended tunnel found down"),
                           m_deps.tunnel.stop());
  } else if (!up && m_deps.tunnel.hasLeftovers()) {
    // A run that ended without its stop (a close that ran out of time, a
    // crash) may have left resolver rules and routes, whatever the intent.
    qCInfo(lcConnection) << "removing what an earlier run left behind";
    co_await ignoreFailure(QStringLiteral("the stop that removes an earlier run's leftovers"),
                           m_deps.tunnel.stop());
  }
  m_deps.run.stopWatch();
  note(m_deps.run, m_deps.clock, "reconcile",
       intent ? QStringLiteral("intended tunnel found down") : QStringLiteral("no tunnel"));
  state.update(connection_status::shown(m_deps.model, connection_status::showNoTunnelFound));
}

QCoro::Task<void> ConnectionControl::restoreNativeControlIfNeeded() {
  // Started beside the first live check once a connection is shown: a
  // tunnel that went down since is the watch's to bring back, verified.
  // Started here as well, it would come back unverified, out of the
  // watch's sight, and could start again under the watch's recovery.
  if (m_deps.state.connection().connected() && m_deps.run.watching()) co_return;
  co_await restoreFromStoredConfig();
}

// Failures inside the try are logged and dropped, so a caller learns the result only by asking
// isUp afterwards, as syncVpnState does. A missing intent or a blank configuration ends it without
// a start.
QCoro::Task<void> ConnectionControl::restoreFromStoredConfig() {
  HomePageState& state = m_deps.state;
  if (state.connection().recoveryRunning() || m_deps.run.stopRequested()) co_return;
  try {
    std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
    const bool intent = store->getBool(keys::kLastConnected).value_or(false);
    const QString config = m_deps.tunnel.configForRestore().value_or(QString());
    if (!intent || config.trimmed().isEmpty()) co_return;
    if (co_await m_deps.tunnel.isUp()) co_return;
    // The same test as at the top, repeated because a disconnect or a recovery may have begun
    // during the waits since.
    if (state.connection().recoveryRunning() || m_deps.run.stopRequested())
      co_return;  // asked while it looked
    qCInfo(lcConnection) << "restoring the intended tunnel from the stored configuration";
    note(m_deps.run, m_deps.clock, "reconcile", QStringLiteral("restoring the stored tunnel"));
    try {
      co_await m_deps.tunnel.start(config);
    } catch (...) {
      qCInfo(lcConnection) << "restore start failed:" << failureText(std::current_exception());
    }
    // Reached after a failed start too; the pause gives the tunnel time before syncVpnState asks
    // whether it is up.
    co_await m_deps.clock.sleep(timing::kAfterRestoreStart);
  } catch (...) {
    qCInfo(lcConnection) << "restore skipped:" << failureText(std::current_exception());
  }
}

}  // namespace tarvolo
