/*
 * Stands between the application and the backend. Starts, stops, split tunnel resumes and network
 * moves first wait for a turn from m_changes; the other calls go straight through. The rules in
 * m_rules are set by restorePolicy or applyBypassRules, and each start takes its own copy.
 */
#include "tunnel/wg_bridge.h"

#include "platform/coro/ignore_failure.h"
#include "platform/json_values.h"

namespace tarvolo {

using json_values::Json;

QCoro::Task<void> WgBridge::start(QString config) {
  const QStringList rules = m_rules;  // a later policy reply waits for the next start
  // Nothing reads `turn`, but it has to stay a named local: held until the coroutine ends, it
  // keeps the next change waiting while the backend works.
  const OneAtATime::Turn turn = co_await m_changes.next();
  co_await m_backend.start(std::move(config), rules);
}

QCoro::Task<void> WgBridge::stop() {
  const OneAtATime::Turn turn = co_await m_changes.next();
  co_await m_backend.stop();
}

QCoro::Task<void> WgBridge::resumeSplitTunnel() {
  const OneAtATime::Turn turn = co_await m_changes.next();
  co_await ignoreFailure(QStringLiteral("resuming the split tunnel"),
                         m_backend.resumeSplitTunnel());
}

QCoro::Task<bool> WgBridge::followPhysicalNetwork(RouteContext now, QStringList dnsServers) {
  const OneAtATime::Turn turn = co_await m_changes.next();
  co_return co_await m_backend.followPhysicalNetwork(std::move(now), std::move(dnsServers));
}

QCoro::Task<bool> WgBridge::isUp() { return m_backend.isUp(); }

QCoro::Task<void> WgBridge::prepare() {
  co_await ignoreFailure(QStringLiteral("preparing for a start"), m_backend.prepare());
}

QCoro::Task<void> WgBridge::abandon() { return m_backend.abandon(); }

QCoro::Task<KeyPair> WgBridge::keypair() { return m_backend.keypair(); }

QCoro::Task<bool> WgBridge::hasRecentHandshake() { return m_backend.hasRecentHandshake(); }

QCoro::Task<void> WgBridge::applyBypassRules(QStringList rules, TextStore& store) {
  m_rules = std::move(rules);
  // If this throws, m_rules already has the new rules and the next start uses them, while the
  // store keeps its old copy.
  m_backend.keepBypassRules(m_rules);
  // The store's copy is for the screen and the report; nothing reads it
  // back into the rules.
  Json stored = Json::array();
  // The rule .ir alone is stored as [".ir"]; without rules the explicit array gives [] and not
  // null.
  for (const QString& rule : m_rules) stored.push_back(rule.toStdString());
  co_await store.setString(kStoredRulesKey, QString::fromStdString(stored.dump()));
}

// The defaults step in only when nothing was kept; a kept list that is empty stays empty.
void WgBridge::restorePolicy() { m_rules = m_backend.keptBypassRules().value_or(kDefaultRules); }

QCoro::Task<void> WgBridge::normalizeWindowsBootPolicy() {
  co_await ignoreFailure(QStringLiteral("making the tunnel service start on demand"),
                         m_backend.disableBootAutostartIfInstalled(false));
}

}  // namespace tarvolo
