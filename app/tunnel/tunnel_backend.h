#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "split_tunnel/route_context.h"
#include "tunnel/key_pair.h"

namespace tarvolo {

// The platform's tunnel: what the tunnel facade forwards to. Failures are
// Failure with a text for the user (Persian) or the platform's own text.
// Operations are not serialised here; the caller keeps them apart.
class TunnelBackend {
 public:
  virtual ~TunnelBackend() = default;

  // Replaces any running tunnel with one for `config` (a WireGuard
  // configuration, a secret) and sends the destinations of `bypassRules`
  // around it. Returns once the tunnel service runs (bounded: about six
  // seconds of checks after the install). On failure everything the start
  // made is taken down again before the failure is thrown.
  virtual QCoro::Task<void> start(QString config, QStringList bypassRules) = 0;
  // Brings back the parts of the split tunnel that live in this process
  // (the DNS forwarder) for a tunnel that runs without them, as after a
  // program that ended without its stop; what that run routed stays in the
  // record. Does nothing when they run or no tunnel does. Never throws: a
  // forwarder that cannot come back takes its resolver rules with it.
  virtual QCoro::Task<void> resumeSplitTunnel() = 0;
  // Takes the tunnel and every trace of the split tunnel down; succeeds
  // without a tunnel. Throws when the rights are missing or WireGuard cannot
  // be found; clean-up steps that fail are left for the next start or stop.
  virtual QCoro::Task<void> stop() = 0;
  // True when the tunnel service runs. Never throws: anything that stops the
  // check reads as false.
  virtual QCoro::Task<bool> isUp() = 0;
  // A new key pair from the WireGuard tools. Throws when they are missing or
  // give no key.
  virtual QCoro::Task<KeyPair> keypair() = 0;
  // True when the tunnel's peer shook hands within the last four minutes.
  // Never throws: anything that stops the check reads as false.
  virtual QCoro::Task<bool> hasRecentHandshake() = 0;
  // Makes an installed tunnel service start on demand only. A missing
  // service is fine; another failure is thrown only when `required`.
  virtual QCoro::Task<void> disableBootAutostartIfInstalled(bool required) = 0;

  // Makes a start likely soon cheaper, changing nothing the user sees or
  // the machine keeps: the tools looked for (never installed) and a warm
  // PowerShell with its modules, kept until `letPreparationGo`. What it
  // found is checked again when used. Never throws.
  virtual QCoro::Task<void> prepare() { co_return; }
  virtual void letPreparationGo() {}
  // From now on no start goes on: one under way gives up at its next step
  // and takes down what it made; later ones fail at once. For the end of
  // the program.
  virtual void refuseStarts() {}
  // True when a run's traces may be left (a stop that did not finish, a
  // crash): the next stop has something to remove. Cheap: no program runs.
  virtual bool hasLeftovers() const { return false; }
  // For a stop that cannot finish before the program ends: removes at once,
  // without waiting for the stop, what must not outlive this process (the
  // resolver rules that send names to its forwarder). Never throws.
  virtual QCoro::Task<void> abandon() { co_return; }
  // The physical network is now `now` (its default route per family) with
  // `dnsServers`: a running tunnel's direct routes and DNS forwarder move to
  // it when its route differs from the run's. True when they moved. Throws
  // when a move failed; the old routes then stay.
  virtual QCoro::Task<bool> followPhysicalNetwork(RouteContext now, QStringList dnsServers) {
    Q_UNUSED(now);
    Q_UNUSED(dnsServers);
    co_return false;
  }

  // The configuration that a restore after a crash starts again (a secret
  // that decides what runs as the system): kept where only administrators
  // can change it, never in the user's store. Here it is kept in memory.
  // Keeping throws Failure when it cannot be written; reading never throws
  // (nothing to restore); forgetting ignores every failure.
  virtual void keepForRestore(const QString& config) { m_restore = config; }
  virtual std::optional<QString> configForRestore() const { return m_restore; }
  virtual void forgetRestore() { m_restore.reset(); }
  // The bypass rules in force (the panel's last reply), which every start,
  // a restore's and a recovery's too, sends around the tunnel: they decide
  // what leaves it, so they are kept beside the restore's configuration,
  // never taken from the user's store. Here they are kept in memory.
  // Keeping throws Failure when they cannot be written; reading never
  // throws (nothing kept, or unreadable: none).
  virtual void keepBypassRules(const QStringList& rules) { m_rules = rules; }
  virtual std::optional<QStringList> keptBypassRules() const { return m_rules; }

 private:
  std::optional<QString> m_restore;
  std::optional<QStringList> m_rules;
};

}  // namespace tarvolo
