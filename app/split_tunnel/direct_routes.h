#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include "powershell/powershell_runner.h"
#include "run_files/diagnostic_log.h"
#include "run_files/state_files.h"
#include "split_tunnel/route_context.h"

namespace tarvolo {

// Direct routes: the physical default routes and DNS servers, routes to
// bypass prefixes through the physical gateway, their records in the state
// directory and their removal after a run (or a crash).
class DirectRoutes {
 public:
  static inline const QString kRouteContextFile = QStringLiteral("bypass_route_context.txt");
  // The contexts a move of the routes is under way to and from.
  static inline const QString kNextRouteContextFile =
      QStringLiteral("bypass_route_context_next.txt");
  static inline const QString kPreviousRouteContextFile =
      QStringLiteral("bypass_route_context_previous.txt");
  static inline const QString kRulesFile = QStringLiteral("bypass_rules.txt");
  static inline const QString kDnsServersFile = QStringLiteral("bypass_dns_servers.txt");
  static inline const QString kStaticRoutesFile = QStringLiteral("bypass_static_routes.txt");
  static inline const QString kDynamicRoutesFile = QStringLiteral("bypass_dynamic_routes.txt");

  DirectRoutes(PowerShellRunner& powershell, const StateFiles& files, const DiagnosticLog& log)
      : m_powershell(powershell), m_files(files), m_log(log) {}

  // The physical default route per family; empty when none is usable.
  // Throws Failure with the platform's error when PowerShell cannot start.
  QCoro::Task<RouteContext> captureDirectRoutes();
  // The DNS servers of the context's interfaces, without repeats.
  QCoro::Task<QStringList> captureDirectDnsServers(RouteContext context);
  // Makes sure the direct routes for the prefixes exist, all in one batch of
  // scripts. Each is tried; the first failure, in order, is thrown after
  // them (an invalid prefix ends the list there).
  QCoro::Task<void> addDirectPrefixes(QStringList prefixes, RouteContext context);
  QCoro::Task<void> addDirectPrefix(QString prefix, RouteContext context);
  // Removes the direct routes for the prefixes, in one batch of scripts:
  // per family one script for every kRoutesPerScript prefixes, each one
  // Get-NetRoute for the interface and one Remove-NetRoute pipeline. Gives
  // the prefixes whose route is still there afterwards, or whose script did
  // not answer; never fails.
  QCoro::Task<QStringList> removeDirectPrefixes(QStringList prefixes, RouteContext context);
  // Removes the route of one prefix with a script of its own; never fails.
  QCoro::Task<void> removeDirectPrefix(QString prefix, RouteContext context);
  // The most prefixes one removal script takes: its text then stays within
  // about 12,000 characters (IPv6 host prefixes, quoted), well inside the
  // 32,767 characters of a Windows command line, the way it goes when no
  // warm PowerShell serves it.
  static constexpr qsizetype kRoutesPerScript = 256;

  // Lists the routes that exist through the context (one script per family
  // that has prefixes, in one batch) and makes again, in one batch, those
  // of `prefixes` that are missing, on the same gateway and interface.
  // Gives how many were made again; a family whose listing did not answer
  // is left as it is. Throws the first route that cannot be made, as
  // addDirectPrefixes does.
  QCoro::Task<qsizetype> remakeMissingPrefixes(QStringList prefixes, RouteContext context);

  // Moves the routes of the prefixes of each family whose default route
  // changed from `from` to `to`, removes those of `dropped` (through
  // `from`), and records `to` as the run's context.
  // Both contexts are recorded before any route is made, so a clean-up
  // after a crash part-way removes the routes through both. When
  // a new route cannot be made, the move's new routes are removed again,
  // the old ones and the old context stay, and the failure is thrown.
  QCoro::Task<void> moveDirectPrefixes(QStringList prefixes, RouteContext from, RouteContext to,
                                       QStringList dropped = {});

  // After a move that a crash cut short: removes the prefixes' routes
  // through the move's other context, the one the run's context is not.
  QCoro::Task<void> settleInterruptedMove(QStringList prefixes);

  void writeRouteContext(const RouteContext& context) const;
  RouteContext readRouteContext() const;
  void saveRules(const QStringList& rules) const;
  void saveDnsServers(const QStringList& servers) const;
  void saveStaticPrefixes(const QStringList& prefixes) const;

  // Removes every recorded direct route, then the records and the context.
  // A route that is still there afterwards stays in its record, and the
  // context with it, for the next clean-up.
  QCoro::Task<void> cleanupBypassRoutes();
  // True when the last clean-up left routes (or a record it could not read).
  bool routesLeft() const { return m_routesLeft; }

 private:
  PowerShellRunner& m_powershell;
  const StateFiles& m_files;
  const DiagnosticLog& m_log;
  bool m_routesLeft = false;

  // The recorded contexts of a move under way (empty when none).
  QList<RouteContext> interruptedMove() const;
  void forgetMove() const;
};

}  // namespace tarvolo
