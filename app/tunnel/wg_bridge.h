#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "platform/coro/one_at_a_time.h"
#include "platform/text_store.h"
#include "tunnel/tunnel_backend.h"

namespace tarvolo {

// The one door from the application to the tunnel. Forwards every tunnel
// operation to the platform's backend and keeps the panel's bypass policy:
// the rules whose traffic goes around the tunnel, in memory and where the
// backend keeps them (never the user's store, which any program of the
// user's can edit), handed to the backend on every start.
class WgBridge {
 public:
  static inline const QStringList kDefaultRules = {QStringLiteral(".ir")};
  // Store key of the policy's copy for the screen: the rules as a JSON
  // array of texts. Never read back into the rules (nor the same under
  // "windows_bypass_suffixes", which earlier versions kept).
  static inline const QString kStoredRulesKey = QStringLiteral("windows_bypass_rules");

  explicit WgBridge(TunnelBackend& backend) : m_backend(backend) {}

  // Starts the tunnel with the rules in force now. Starts and stops run one
  // at a time, in the order asked: a stop asked during a start runs once
  // that start has ended, so it always finds (and takes away) what the
  // start made.
  QCoro::Task<void> start(QString config);
  QCoro::Task<void> stop();
  // Brings back this process's part of the split tunnel for a tunnel found
  // running (see TunnelBackend); never throws. Takes its turn like a start.
  QCoro::Task<void> resumeSplitTunnel();
  // Moves a running tunnel's bypass to the physical network of now (see
  // TunnelBackend); takes its turn like a start, so it never meets one.
  QCoro::Task<bool> followPhysicalNetwork(RouteContext now, QStringList dnsServers);
  QCoro::Task<bool> isUp();
  // Gets ready for a start likely soon (see TunnelBackend); takes no turn,
  // as it changes nothing. Never throws.
  QCoro::Task<void> prepare();
  void letPreparationGo() { m_backend.letPreparationGo(); }
  QCoro::Task<KeyPair> keypair();
  QCoro::Task<bool> hasRecentHandshake();
  // For the end of the program (see TunnelBackend): no start goes on, and
  // what must not outlive the process goes without waiting for a turn.
  void refuseStarts() { m_backend.refuseStarts(); }
  QCoro::Task<void> abandon();
  bool hasLeftovers() const { return m_backend.hasLeftovers(); }
  // The configuration a restore starts again (see TunnelBackend).
  void keepForRestore(const QString& config) { m_backend.keepForRestore(config); }
  std::optional<QString> configForRestore() const { return m_backend.configForRestore(); }
  void forgetRestore() { m_backend.forgetRestore(); }

  // Replaces the bypass rules with those the panel gave (the next start
  // uses them), has the backend keep them and copies them into the store
  // for the screen. Throws Failure when either cannot be written. `store`
  // must outlive the call (the application's store lives for the process).
  QCoro::Task<void> applyBypassRules(QStringList rules, TextStore& store);
  // Loads the rules the backend kept, else the default ones; never fails.
  void restorePolicy();
  // Makes an installed tunnel service start on demand only; never fails.
  QCoro::Task<void> normalizeWindowsBootPolicy();

  const QStringList& bypassRules() const { return m_rules; }

 private:
  TunnelBackend& m_backend;
  QStringList m_rules = kDefaultRules;
  OneAtATime m_changes;
};

}  // namespace tarvolo
