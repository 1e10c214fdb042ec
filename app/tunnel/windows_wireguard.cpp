#include "tunnel/windows_wireguard.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/coro/ignore_failure.h"
#include "platform/failure.h"
#include "platform/json_values.h"
#include "platform/step_note.h"
#include "powershell/step_limit.h"
#include "split_tunnel/bypass_rule_set.h"
#include "split_tunnel/ip_address.h"
#include "split_tunnel/split_tunnel_scripts.h"
#include "tunnel/tunnel_config.h"

namespace tarvolo {
namespace {

constexpr int kRunningChecks = 24;
constexpr Milliseconds kRunningCheckPause{250};
constexpr int kGoneChecks = 16;
constexpr Milliseconds kGoneCheckPause{200};

// What of the tunnel never leaves outside it: the configuration's own
// addresses (endpoint, DNS servers...) and its interface's ranges. A start
// and a resume protect the same list.
QStringList tunnelOwn(const QString& config) {
  return tunnelOwnAddresses(config) + tunnelOwnRanges(config);
}

const QString kWireGuard = QStringLiteral("wireguard.exe");
const QString kWg = QStringLiteral("wg.exe");

const QString kNoDirectRoute = QStringLiteral(
    "مسیر مستقیم اینترنت Windows پیدا نشد؛ اتصال برای جلوگیری از اعمال اشتباه Bypass متوقف شد.");
const QString kInstallFailed = QStringLiteral("راهاندازی WireGuard ویندوز ناموفق بود: ");
const QString kNeverRan = QStringLiteral("سرویس WireGuard ویندوز بالا نیامد.");
const QString kStartsRefused = QStringLiteral("برنامه در حال بسته شدن است.");

// Reads a record of the run among `files` as its distinct lines; an absent
// one has none.
auto recordLines(const StateFiles& files) {
  return [&files](const QString& name) {
    const std::optional<QString> text = files.read(name);
    return text ? StateFiles::distinctLines(*text) : QStringList();
  };
}

// The dynamic routes' record as `recordLines` reads it: a line cut short by a
// crash names no whole host prefix, and so no route.
template <typename Lines>
QStringList recordedDynamicPrefixes(const Lines& lines) {
  QStringList prefixes;
  for (const QString& prefix : lines(DirectRoutes::kDynamicRoutesFile)) {
    const auto address = parseIpAddress(prefix.section(QLatin1Char('/'), 0, 0));
    if (address && hostPrefix(*address) == prefix) prefixes << prefix;
  }
  return prefixes;
}

// Files of a run in the admin folder, deleted by `stop` in this order
// (the configuration, left there only by earlier versions, first); the
// diagnostic log stays.
const QStringList kRunFiles = {
    WindowsWireGuard::kConfigFile,       DirectRoutes::kRulesFile,
    LeftoverCleanup::kWatcherScript,     LeftoverCleanup::kWatcherStop,
    LeftoverCleanup::kWatcherPid,        DirectRoutes::kStaticRoutesFile,
    DirectRoutes::kDynamicRoutesFile,    DirectRoutes::kRouteContextFile,
    DirectRoutes::kDnsServersFile,       LeftoverCleanup::kFqdnIds,
    DirectRoutes::kNextRouteContextFile, DirectRoutes::kPreviousRouteContextFile};

}  // namespace

QStringList WindowsWireGuard::staticPrefixes(const BypassRuleSet& rules,
                                             const QStringList& dnsServers,
                                             const DirectAddressFilter& filter,
                                             QStringList* leftOut) {
  // The DNS servers get none: the forwarder asks them by the physical
  // interface itself, so a server the network names (a rogue DHCP server
  // may name any public address) takes no other traffic out of the tunnel.
  for (const QString& server : dnsServers) {
    const auto address = parseIpAddress(server);
    if (address && !filter.allows(*address) && leftOut && !leftOut->contains(server))
      *leftOut << server;
  }
  return rules.prefixes;
}

QStringList WindowsWireGuard::staticPrefixesLogged(const BypassRuleSet& rules,
                                                   const QStringList& dnsServers,
                                                   const QStringList& tunnelAddresses) const {
  // The same filter as the answers', but for the gateway: it is the usual
  // DNS server of a home network, and its own link reaches it anyway. The
  // servers it keeps in the tunnel are asked the tunnel's way.
  QStringList leftOut;
  const QStringList prefixes =
      staticPrefixes(rules, dnsServers, DirectAddressFilter(tunnelAddresses), &leftOut);
  if (!leftOut.isEmpty()) {
    m_deps.log.appendBypassDiagnostic(QStringLiteral("BYPASS_DNS_KEPT_IN_TUNNEL servers=") +
                                      leftOut.join(QLatin1Char(',')));
  }
  return prefixes;
}

void WindowsWireGuard::throwIfStartsRefused() const {
  if (m_startsRefused) throw Failure(kStartsRefused);
}

QCoro::Task<void> WindowsWireGuard::start(QString config, QStringList rules) {
  const StepNote whole("start");
  throwIfStartsRefused();
  {
    const StepNote note("admin-check");
    co_await m_deps.tools.ensureAdmin();
  }
  {
    const StepNote note("legacy-forwarder");
    co_await m_deps.leftovers.cleanupLegacyDnsProxy();
  }
  QString wireguard;
  {
    const StepNote note("tools-found");
    wireguard = co_await m_deps.tools.findExecutable(kWireGuard);
  }
  throwIfStartsRefused();  // WireGuard's first install can take long
  if (!co_await nothingLeft()) {
    const StepNote note("previous-run-cleared");
    co_await clearPreviousRun(wireguard);
  }

  const BypassRuleSet bypass = BypassRuleSet::parse(rules);
  if (!bypass.refused.isEmpty()) {
    m_deps.log.appendBypassDiagnostic(QStringLiteral("BYPASS_RULES_REFUSED rules=") +
                                      bypass.refused.join(QLatin1Char(',')));
  }
  QStringList dnsServers;
  std::exception_ptr notPrepared;
  try {
    if (!bypass.empty()) dnsServers = co_await prepareSplitTunnel(bypass, tunnelOwn(config));
    writeConfig(config);
    throwIfStartsRefused();
  } catch (...) {
    notPrepared = std::current_exception();
  }
  if (notPrepared) {
    // Routes, forwarder and resolver rules made so far go again.
    co_await undoStart(std::nullopt);
    std::rethrow_exception(notPrepared);
  }
  // The service of the run before may still be stopping on its way out;
  // it has had this start's preparation to go.
  co_await waitUntilRemoved();
  ProcessRequest install{wireguard,
                         {QStringLiteral("/installtunnelservice"), m_deps.files.path(kConfigFile)},
                         {},
                         kStepLimit};
  std::optional<StepNote> installNote(std::in_place, "install");
  const ProcessResult installed = co_await m_deps.processes.run(std::move(install));
  installNote.reset();
  if (!installed.succeeded()) {
    co_await undoStart(std::nullopt);
    // A program that exited says why on standard error; otherwise (not
    // started, killed at its limit) the platform's text says it.
    const QString reason =
        installed.finished() ? installed.errorOutputText().trimmed() : installed.errorText;
    throw Failure(kInstallFailed + reason);
  }

  std::exception_ptr notManual;
  try {
    const StepNote note("service-manual");
    co_await m_deps.service.disableBootAutostartIfInstalled(true);
  } catch (...) {
    notManual = std::current_exception();
  }
  if (notManual) {
    co_await undoStart(wireguard);
    std::rethrow_exception(notManual);
  }

  const StepNote serviceNote("service-start");
  for (int check = 0; check < kRunningChecks; ++check) {
    if (m_startsRefused) {
      co_await undoStart(wireguard);
      throwIfStartsRefused();
    }
    if (co_await m_deps.service.isUp()) {
      if (!bypass.empty()) {
        m_deps.log.appendBypassDiagnostic(
            QStringLiteral("BYPASS_READY_V106 rules=") + bypass.rules.join(QLatin1Char(',')) +
            QStringLiteral(" dns=") + dnsServers.join(QLatin1Char(',')));
      }
      co_return;
    }
    co_await m_deps.clock.sleep(kRunningCheckPause);
  }
  co_await undoStart(wireguard);
  throw Failure(kNeverRan);
}

QCoro::Task<QStringList> WindowsWireGuard::prepareSplitTunnel(BypassRuleSet rules,
                                                              QStringList tunnelAddresses) {
  std::optional<StepNote> captureNote(std::in_place, "routes-captured");
  const RouteContext context = co_await m_deps.routes.captureDirectRoutes();
  if (context.empty()) throw Failure(kNoDirectRoute);
  throwIfStartsRefused();
  QStringList dnsServers = co_await m_deps.routes.captureDirectDnsServers(context);
  captureNote.reset();
  if (dnsServers.isEmpty()) dnsServers = {QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")};

  m_deps.routes.writeRouteContext(context);
  m_deps.routes.saveRules(rules.rules);
  m_deps.routes.saveDnsServers(dnsServers);
  const QStringList prefixes = staticPrefixesLogged(rules, dnsServers, tunnelAddresses);
  // Recorded before any route is made: a failure or a crash part-way leaves
  // no route that the clean-up does not know.
  m_deps.routes.saveStaticPrefixes(prefixes);
  {
    const StepNote note("routes-made");
    co_await m_deps.routes.addDirectPrefixes(prefixes, context);
  }
  // No resolver rule is made once the program is ending: its forwarder
  // would end with it.
  throwIfStartsRefused();
  co_await m_deps.forwarder.startForwarder(rules, dnsServers, context, tunnelAddresses);
  QStringList used = dnsServers;  // QCoro moves from what co_return names
  co_return used;
}

void WindowsWireGuard::keepForRestore(const QString& config) {
  m_deps.files.writePrivate(kRestoreConfigFile, config.toUtf8());
}

std::optional<QString> WindowsWireGuard::configForRestore() const {
  try {
    return m_deps.files.read(kRestoreConfigFile);
  } catch (...) {
    return std::nullopt;  // unreadable: nothing to restore
  }
}

void WindowsWireGuard::forgetRestore() { m_deps.files.remove(kRestoreConfigFile); }

void WindowsWireGuard::keepBypassRules(const QStringList& rules) {
  json_values::Json list = json_values::Json::array();
  for (const QString& rule : rules) list.push_back(rule.toStdString());
  m_deps.files.writePrivate(kBypassRulesFile, QByteArray::fromStdString(list.dump()));
}

std::optional<QStringList> WindowsWireGuard::keptBypassRules() const {
  std::optional<QString> text;
  try {
    text = m_deps.files.read(kBypassRulesFile);
  } catch (...) {
    return std::nullopt;  // unreadable: none kept
  }
  if (!text) return std::nullopt;
  const json_values::Json list = json_values::Json::parse(text->toStdString(), nullptr, false);
  if (!list.is_array()) return std::nullopt;
  return json_values::textList(list);
}

void WindowsWireGuard::writeConfig(const QString& config) const {
  // The text holds the private key: the file is administrators' alone.
  QStringList dropped;
  m_deps.files.writePrivate(kConfigFile, prepareConfig(config, &dropped).toUtf8());
  if (!dropped.isEmpty()) {
    m_deps.log.appendBypassDiagnostic(QStringLiteral("CONFIG_KEYS_DROPPED keys=") +
                                      dropped.join(QLatin1Char(',')));
  }
}

QCoro::Task<void> WindowsWireGuard::clearPreviousRun(QString wireguard) {
  {
    const StepNote note("resolver-rules-removed");
    co_await m_deps.resolver.removeNrptRules();
  }
  m_deps.forwarder.stopForwarder();
  {
    const StepNote note("watcher-and-observers");
    co_await m_deps.leftovers.stopBypassWatcher();
    co_await m_deps.leftovers.cleanupBypassObservers();
  }
  {
    const StepNote note("routes-removed");
    co_await m_deps.routes.cleanupBypassRoutes();
  }
  const StepNote note("uninstall");
  co_await uninstall(wireguard);
}

QCoro::Task<void> WindowsWireGuard::undoStart(std::optional<QString> removeServiceWith) {
  if (removeServiceWith) {
    co_await ignoreFailure(QStringLiteral("removing the service of a failed start"),
                           uninstall(*removeServiceWith));
  }
  m_deps.files.remove(kConfigFile);
  co_await ignoreFailure(QStringLiteral("removing the resolver rules of a failed start"),
                         m_deps.resolver.removeNrptRules());
  m_deps.forwarder.stopForwarder();
  co_await ignoreFailure(QStringLiteral("removing the direct routes of a failed start"),
                         m_deps.routes.cleanupBypassRoutes());
}

QCoro::Task<void> WindowsWireGuard::stop() {
  const StepNote whole("stop");
  co_await m_deps.tools.ensureAdmin();
  co_await m_deps.leftovers.cleanupLegacyDnsProxy();
  const QString wireguard = co_await m_deps.tools.findExecutable(kWireGuard);
  m_deps.powershell.retryWorker();
  if (co_await nothingLeft()) {
    // At the program's end nothing follows: the service removed before
    // is waited for.
    if (m_startsRefused) co_await waitUntilRemoved();
    co_return;
  }
  co_await clearPreviousRun(wireguard);
  // Resolver rules or routes that could not go keep the run's files, and so
  // the next start or stop tries again.
  if (m_deps.resolver.removalFailed() || m_deps.routes.routesLeft()) co_return;
  for (const QString& name : kRunFiles) {
    if (!m_deps.files.removeExisting(name)) break;  // quietly: the rest stays
  }
}

QCoro::Task<void> WindowsWireGuard::uninstall(QString wireguard) {
  ProcessRequest remove{wireguard,
                        {QStringLiteral("/uninstalltunnelservice"), TunnelService::kTunnelName},
                        {},
                        kStepLimit};
  const ProcessResult removed = co_await m_deps.processes.run(std::move(remove));
  if (removed.outcome == ProcessResult::Outcome::FailedToStart) throw Failure(removed.errorText);
  // The service read its configuration when it started; nothing needs it now.
  m_deps.files.remove(kConfigFile);
  m_removing = true;
  if (m_startsRefused) {
    co_await waitUntilRemoved();
    co_return;
  }
  const StepNote note("service-stopped");
  for (int check = 0; check < kGoneChecks; ++check) {
    const TunnelService::Presence presence = co_await m_deps.service.presence();
    if (presence == TunnelService::Presence::Gone) m_removing = false;
    if (presence != TunnelService::Presence::Running) co_return;  // gone or on its way out
    co_await m_deps.clock.sleep(kGoneCheckPause);
  }
}

QCoro::Task<void> WindowsWireGuard::waitUntilRemoved() {
  if (!m_removing) co_return;
  const StepNote note("service-gone");
  for (int check = 0; check < kGoneChecks; ++check) {
    if (co_await m_deps.service.isGone()) break;
    co_await m_deps.clock.sleep(kGoneCheckPause);
  }
  m_removing = false;  // gone, or the install that follows tells
}

bool WindowsWireGuard::hasLeftovers() const {
  // A stop that finishes removes every file of the run; resolver rules and
  // routes are made only after the run's first files are written.
  bool configLeft = false;
  ignoreFailureOf("looking for a configuration left",
                  [&] { configLeft = m_deps.files.exists(kConfigFile); });
  return configLeft || std::any_of(kRunFiles.begin(), kRunFiles.end(), [this](const QString& name) {
           return m_deps.files.exists(name);
         });
}

QCoro::Task<bool> WindowsWireGuard::nothingLeft() {
  // A stop that finished left nothing: its clean-up is not done again.
  if (m_deps.forwarder.running() || hasLeftovers()) co_return false;
  const TunnelService::Presence presence = co_await m_deps.service.presence();
  if (presence == TunnelService::Presence::Gone) m_removing = false;
  // The service removed here and still stopping is on its way out.
  co_return presence == TunnelService::Presence::Gone ||
      (m_removing && presence == TunnelService::Presence::Other);
}

QCoro::Task<void> WindowsWireGuard::abandon() {
  co_await ignoreFailure(QStringLiteral("removing the resolver rules at the end"),
                         m_deps.resolver.removeNrptRules());
}

QCoro::Task<void> WindowsWireGuard::resumeSplitTunnel() {
  if (m_deps.forwarder.running()) co_return;
  std::exception_ptr failure;
  try {
    if (!co_await m_deps.service.isUp()) co_return;
    // The run's own files say what it was started with.
    const auto lines = recordLines(m_deps.files);
    const BypassRuleSet rules = BypassRuleSet::parse(lines(DirectRoutes::kRulesFile));
    const RouteContext context = m_deps.routes.readRouteContext();
    if (rules.empty() || context.empty()) co_return;
    co_await m_deps.routes.settleInterruptedMove(lines(DirectRoutes::kStaticRoutesFile) +
                                                 recordedDynamicPrefixes(lines));
    const std::optional<QString> config = m_deps.files.read(kConfigFile);
    co_await m_deps.forwarder.startForwarder(rules, lines(DirectRoutes::kDnsServersFile), context,
                                             tunnelOwn(config.value_or(QString())),
                                             lines(DirectRoutes::kDynamicRoutesFile));
    if (m_deps.forwarder.running()) {
      m_deps.log.appendBypassDiagnostic(QStringLiteral("BYPASS_RESUMED rules=") +
                                        rules.rules.join(QLatin1Char(',')));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Resolver rules without their forwarder would leave the names they
    // cover unanswered; without the rules they go the tunnel's way.
    m_deps.log.appendBypassDiagnostic(QStringLiteral("BYPASS_RESUME_FAIL ") + failureText(failure));
    co_await ignoreFailure(QStringLiteral("removing the resolver rules of a failed resume"),
                           m_deps.resolver.removeNrptRules());
  }
}

QCoro::Task<bool> WindowsWireGuard::followPhysicalNetwork(RouteContext now,
                                                          QStringList dnsServers) {
  const RouteContext recorded = m_deps.routes.readRouteContext();
  if (recorded.empty()) co_return false;
  const auto lines = recordLines(m_deps.files);
  // The families whose default route is the run's: their routes may have
  // vanished all the same (an adapter that went down and came back on the
  // same network loses every route through it).
  RouteContext unchanged;
  for (const auto& [family, route] : now) {
    const auto kept = recorded.find(family);
    if (kept != recorded.end() && kept->second == route) unchanged[family] = route;
  }
  // A family without a default route now keeps its routes and waits for
  // one (a network going away loses its families one at a time).
  for (const auto& [family, route] : recorded) now.try_emplace(family, route);
  if (recorded == now) {
    co_await remakeMissingRoutes(
        unchanged, lines(DirectRoutes::kStaticRoutesFile) + recordedDynamicPrefixes(lines));
    co_return false;
  }
  const auto began = m_deps.clock.now();
  if (dnsServers.isEmpty()) dnsServers = lines(DirectRoutes::kDnsServersFile);
  const BypassRuleSet rules = BypassRuleSet::parse(lines(DirectRoutes::kRulesFile));
  // The rules' prefixes and the new DNS servers' host routes move or are
  // made; the old DNS servers' belong to the old network (often its
  // gateway itself) and go. Until the move ends, the record names both.
  const QStringList recordedStatic = lines(DirectRoutes::kStaticRoutesFile);
  const QString config = m_deps.files.read(kConfigFile).value_or(QString());
  const QStringList prefixes =
      staticPrefixesLogged(rules, dnsServers, tunnelOwnAddresses(config) + tunnelOwnRanges(config));
  QStringList dropped;
  QStringList recordedBoth = prefixes;
  for (const QString& prefix : recordedStatic) {
    if (prefixes.contains(prefix)) continue;
    dropped << prefix;
    recordedBoth << prefix;
  }
  m_deps.routes.saveStaticPrefixes(recordedBoth);
  QStringList all = prefixes;
  for (const QString& prefix : recordedDynamicPrefixes(lines)) {
    if (!all.contains(prefix)) all << prefix;
  }
  // Names answered while the routes move get theirs on the new network
  // at once (recorded, so the clean-up finds them wherever they are).
  const QStringList dnsBefore = lines(DirectRoutes::kDnsServersFile);
  m_deps.forwarder.followNetwork(now, dnsServers);
  std::exception_ptr failure;
  try {
    co_await m_deps.routes.moveDirectPrefixes(all, recorded, now, dropped);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    m_deps.forwarder.followNetwork(recorded, dnsBefore);
    std::rethrow_exception(failure);
  }
  m_deps.routes.saveStaticPrefixes(prefixes);
  m_deps.routes.saveDnsServers(dnsServers);
  m_deps.log.appendBypassDiagnostic(
      QStringLiteral("NETWORK_MOVED from=%1 to=%2 routes=%3 ms=%4")
          .arg(formatRouteContext(recorded).replace(QLatin1Char('\n'), QLatin1Char(',')),
               formatRouteContext(now).replace(QLatin1Char('\n'), QLatin1Char(',')))
          .arg(all.size())
          .arg(std::chrono::duration_cast<std::chrono::milliseconds>(m_deps.clock.now() - began)
                   .count()));
  co_return true;
}

QCoro::Task<void> WindowsWireGuard::remakeMissingRoutes(RouteContext context,
                                                        QStringList prefixes) {
  if (context.empty() || prefixes.isEmpty()) co_return;
  const auto began = m_deps.clock.now();
  QCoro::Task<qsizetype> remaking = m_deps.routes.remakeMissingPrefixes(prefixes, context);
  const qsizetype remade = co_await std::move(remaking);
  if (remade == 0) co_return;
  m_deps.log.appendBypassDiagnostic(
      QStringLiteral("ROUTES_REMADE count=%1 of=%2 through=%3 ms=%4")
          .arg(remade)
          .arg(prefixes.size())
          .arg(formatRouteContext(context).replace(QLatin1Char('\n'), QLatin1Char(',')))
          .arg(std::chrono::duration_cast<std::chrono::milliseconds>(m_deps.clock.now() - began)
                   .count()));
}

QCoro::Task<void> WindowsWireGuard::prepare() {
  const StepNote note("prepare");
  // Only looked for: an install waits for a start that needs it.
  co_await m_deps.tools.findExistingExecutable(kWireGuard);
  co_await m_deps.tools.findExistingExecutable(kWg);
  co_await m_deps.powershell.warmUp(split_tunnel_scripts::loadModules());
}

void WindowsWireGuard::letPreparationGo() { m_deps.powershell.letWorkerGo(); }

QCoro::Task<bool> WindowsWireGuard::isUp() { return m_deps.service.isUp(); }

QCoro::Task<KeyPair> WindowsWireGuard::keypair() {
  const QString wg = co_await m_deps.tools.findExecutable(kWg);
  co_return co_await m_deps.service.keypair(wg);
}

QCoro::Task<bool> WindowsWireGuard::hasRecentHandshake() {
  try {
    const QString wg = co_await m_deps.tools.findExecutable(kWg);
    co_return co_await m_deps.service.hasRecentHandshake(wg);
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<void> WindowsWireGuard::disableBootAutostartIfInstalled(bool required) {
  return m_deps.service.disableBootAutostartIfInstalled(required);
}

}  // namespace tarvolo
