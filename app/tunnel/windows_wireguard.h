#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "platform/clock.h"
#include "run_files/diagnostic_log.h"
#include "run_files/state_files.h"
#include "split_tunnel/direct_address_filter.h"
#include "split_tunnel/direct_routes.h"
#include "split_tunnel/forwarder_control.h"
#include "split_tunnel/leftover_cleanup.h"
#include "split_tunnel/resolver_rules.h"
#include "tunnel/tunnel_backend.h"
#include "tunnel/tunnel_service.h"
#include "tunnel/wireguard_tools.h"

namespace tarvolo {

// The tunnel's life on Windows: the split tunnel prepared, the tunnel
// service installed from "Tarvolo.conf" in the admin folder and watched
// until it runs, and everything taken down again by `stop` or by a start
// that fails; the configuration goes with the service.
class WindowsWireGuard final : public TunnelBackend {
 public:
  static inline const QString kConfigFile = QStringLiteral("Tarvolo.conf");

  struct Dependencies {
    Clock& clock;
    ProcessRunner& processes;
    WireGuardTools& tools;
    TunnelService& service;
    DirectRoutes& routes;
    ResolverRules& resolver;
    ForwarderControl& forwarder;
    LeftoverCleanup& leftovers;
    // The admin folder: the run's records and the tunnel configuration,
    // with its private key, which the service reads at every start and
    // which only administrators may.
    const StateFiles& files;
    const DiagnosticLog& log;
    PowerShellRunner& powershell;
  };

  explicit WindowsWireGuard(Dependencies dependencies) : m_deps(dependencies) {}

  // Replaces any tunnel with one for `config`; the bypass rules go around it.
  QCoro::Task<void> start(QString config, QStringList rules) override;
  // Removes the tunnel and every split-tunnel trace; safe without a tunnel.
  QCoro::Task<void> stop() override;
  QCoro::Task<void> resumeSplitTunnel() override;
  QCoro::Task<bool> isUp() override;
  QCoro::Task<KeyPair> keypair() override;
  QCoro::Task<bool> hasRecentHandshake() override;
  QCoro::Task<void> disableBootAutostartIfInstalled(bool required) override;
  QCoro::Task<void> prepare() override;
  void letPreparationGo() override;
  void refuseStarts() override { m_startsRefused = true; }
  bool hasLeftovers() const override;
  QCoro::Task<void> abandon() override;
  // Removes the tunnel service and waits (bounded) until it no longer runs:
  // gone, or stopping on its way out, whose removal Windows finishes by
  // itself. A service still stopping cannot be installed over: the next
  // start waits for it to go just before its install, and a stop at the
  // program's end (starts refused) waits for it here, as nothing follows.
  // The configuration goes with it.
  QCoro::Task<void> uninstall(QString wireguard);

  // The physical network is now `now` with `dnsServers`: when its default
  // route differs from the run's, the run's direct routes (static and
  // dynamic) move to it and the forwarder follows; when it is the run's,
  // the recorded routes missing on it are made again (one listing per
  // family, then one batch for the missing). Nothing without a run;
  // a family without a physical default route keeps its routes and
  // records and waits. True when the routes moved; a move that failed is thrown, with
  // the old routes kept, and is tried again at the next call.
  QCoro::Task<bool> followPhysicalNetwork(RouteContext now, QStringList dnsServers) override;

  // In the admin folder, beside the service's own configuration.
  static inline const QString kRestoreConfigFile = QStringLiteral("restore.conf");
  void keepForRestore(const QString& config) override;
  std::optional<QString> configForRestore() const override;
  void forgetRestore() override;
  // Beside it, protected the same way: a JSON array of rule texts.
  static inline const QString kBypassRulesFile = QStringLiteral("rules_in_force.json");
  void keepBypassRules(const QStringList& rules) override;
  std::optional<QStringList> keptBypassRules() const override;

  // The address rules' prefixes: the DNS servers get no route of their own
  // (the forwarder asks them by the physical interface); the servers
  // `filter` keeps in the tunnel, asked the tunnel's way, are added to
  // `leftOut`.
  static QStringList staticPrefixes(const BypassRuleSet& rules, const QStringList& dnsServers,
                                    const DirectAddressFilter& filter = {},
                                    QStringList* leftOut = nullptr);

 private:
  QCoro::Task<void> clearPreviousRun(QString wireguard);
  // Routes, records and forwarder for the rules; gives the DNS servers used.
  // The tunnel's own addresses and ranges never get a direct route.
  QCoro::Task<QStringList> prepareSplitTunnel(BypassRuleSet rules, QStringList tunnelAddresses);
  // The static prefixes for `dnsServers`, logging the servers kept in the
  // tunnel (`tunnelAddresses`: the configuration's own addresses and ranges).
  QStringList staticPrefixesLogged(const BypassRuleSet& rules, const QStringList& dnsServers,
                                   const QStringList& tunnelAddresses) const;
  void writeConfig(const QString& config) const;
  // Makes again the routes of `prefixes` missing through `context` and logs
  // how many; throws a route that cannot be made.
  QCoro::Task<void> remakeMissingRoutes(RouteContext context, QStringList prefixes);
  // Takes down what a failed start made; every failure here is swallowed so
  // the start's own failure reaches the caller.
  QCoro::Task<void> undoStart(std::optional<QString> removeServiceWith);
  // True when no trace of a run is left: no forwarder, no run file, and no
  // service the service manager knows, other than the one this backend
  // removed that is still stopping on its way out.
  QCoro::Task<bool> nothingLeft();
  // Waits (bounded) until the service manager no longer knows the service
  // this backend removed; nothing when none is on its way out.
  QCoro::Task<void> waitUntilRemoved();
  // Throws when starts are refused; what the start made is the caller's.
  void throwIfStartsRefused() const;

  Dependencies m_deps;
  bool m_startsRefused = false;
  // The service was removed and was still stopping when last asked.
  bool m_removing = false;
};

}  // namespace tarvolo
