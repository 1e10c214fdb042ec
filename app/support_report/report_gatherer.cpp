/*
 * Collects the facts of a support report into one ReportSnapshot, and separately the values to be
 * masked in it. gather() copies the screen's state, asks the network, reads the admin folder's
 * files and last awaits tunnelState(), which runs sc.exe and wg.exe. secrets() collects the known
 * private values and maskFor() turns them into a SecretMask. gather() applies no mask itself, so
 * its snapshot carries the mobile number and the log lines as they were found. A source that is
 * absent or fails leaves its part empty or with a note, and the rest is still gathered.
 */
#include "support_report/report_gatherer.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSysInfo>

#include "platform/app_version.h"
#include "run_files/diagnostic_log.h"
#include "split_tunnel/direct_address_filter.h"
#include "split_tunnel/direct_routes.h"
#include "split_tunnel/ip_address.h"
#include "store/store_keys.h"
#include "tunnel/tunnel_service.h"

namespace tarvolo {
namespace {

namespace keys = store_keys;

// Without a default case, so that a compiler can warn when a phase is added; the "?" after the
// switch covers a value outside the enum.
QString phaseName(ConnectionModel::Phase phase) {
  switch (phase) {
    case ConnectionModel::Phase::Idle:
      return QStringLiteral("Idle");
    case ConnectionModel::Phase::Connecting:
      return QStringLiteral("Connecting");
    case ConnectionModel::Phase::Connected:
      return QStringLiteral("Connected");
    case ConnectionModel::Phase::Recovering:
      return QStringLiteral("Recovering");
  }
  return QStringLiteral("?");
}

// How this program was built: for the machine, with which Qt and compiler,
// optimised or for debugging.
QString buildText() {
#if defined(__clang__)
  // Clang also defines __GNUC__, and _MSC_VER when it works in MSVC's place, so it has to be
  // tested first.
  const QString compiler = QStringLiteral("clang " __clang_version__);
#elif defined(__GNUC__)
  const QString compiler = QStringLiteral("GCC " __VERSION__);
#elif defined(_MSC_VER)
  const QString compiler = QStringLiteral("MSVC %1").arg(_MSC_FULL_VER);
#else
  const QString compiler = QStringLiteral("an unknown compiler");
#endif
#ifdef NDEBUG
  const QString kind = QStringLiteral("optimised");
#else
  const QString kind = QStringLiteral("debugging");
#endif
  // qVersion() is the Qt loaded at run time, QT_VERSION_STR the one compiled against; they differ
  // when the Qt libraries were exchanged after the build.
  return QStringLiteral("%1, Qt %2 (built with %3), %4, %5")
      .arg(QSysInfo::buildAbi(), QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR),
           compiler, kind);
}

// What "sc query" says of the service, in short: its STATE line.
QString serviceStateText(const ProcessResult& result) {
  if (result.outcome == ProcessResult::Outcome::TimedOut)
    return QStringLiteral("sc.exe query did not answer in time");
  if (!result.finished()) return QStringLiteral("sc.exe could not run: ") + result.errorText;
  if (TunnelService::queryShowsMissing(result)) return QStringLiteral("not installed");
  static const QRegularExpression state(QStringLiteral("STATE\\s*:\\s*([^\\r\\n]*)"));
  // Upper-cased to match the pattern in whatever case the line comes. "STATE : 4  RUNNING" gives
  // "4 RUNNING": the capture stops at the line's end and simplified() joins the runs of spaces.
  const QRegularExpressionMatch match = state.match(result.outputText().toUpper());
  if (match.hasMatch()) return match.captured(1).simplified();
  return QStringLiteral("sc.exe query exited with %1").arg(result.exitCode);
}

// An address of the public internet: none of the special-use kinds, and
// not of a private or shared range, which stays inside a home or a provider.
bool isPublicAddress(const QString& text) {
  const std::optional<IpAddress> address = parseIpAddress(text);
  // Text that is no address counts as not public, so secrets() does not add it to the mask.
  if (!address || DirectAddressFilter::isSpecialUse(*address)) return false;
  const QHostAddress host(text);
  for (const char* range : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10",
                            "169.254.0.0/16", "fc00::/7", "fe80::/10"}) {
    // An address of one family is never inside a subnet of the other, so one list can hold both. A
    // /12 fixes the first 12 bits: 172.16 to 172.31 are inside, 172.32 is not.
    if (host.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(range)))) return false;
  }
  return true;
}

qint64 secondsOf(WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace

// Public addresses are masked as literal texts, like the plain values. The lists can hold empty
// texts, since secrets() adds one for an unfilled input or a missing key.
SecretMask maskFor(const KnownSecrets& secrets) {
  SecretMask mask;
  for (const QString& value : secrets.values) mask.addSecret(value);
  for (const QString& number : secrets.mobiles) mask.addMobile(number);
  for (const QString& config : secrets.configurations) mask.addConfiguration(config);
  for (const QString& address : secrets.publicAddresses) mask.addSecret(address);
  return mask;
}

// `size` receives the length of the whole file, not of the tail, and 0 when the file cannot be
// opened.
QString ReportGatherer::fileTail(const QString& path, qint64 maxBytes, qint64* size) {
  QFile file(path);
  if (size) *size = 0;
  if (!file.open(QIODevice::ReadOnly)) return {};
  const qint64 length = file.size();
  if (size) *size = length;
  // With 1000 bytes and a limit of 300 reading starts at 700; a file shorter than the limit is
  // read from 0.
  const qint64 from = std::max<qint64>(0, length - maxBytes);
  if (!file.seek(from)) return {};
  QByteArray bytes = file.readAll();
  if (from > 0) {
    // The first whole line: what precedes the first line feed was cut.
    const qsizetype lineEnd = bytes.indexOf('\n');
    // No line feed means that the kept part is a piece of one long line, and all of it goes.
    // Starting after a line feed also keeps a UTF-8 character from being cut in half.
    bytes = lineEnd < 0 ? QByteArray() : bytes.mid(lineEnd + 1);
  }
  return QString::fromUtf8(bytes);
}

// Fills up from the older file what the current one leaves free: with a limit of 1000 and 400
// bytes in `current`, up to 600 come from `previous` and go in front. When `current` reaches the
// limit, `previous` is not opened and its length is not in `size`.
QString ReportGatherer::logTail(const QString& current, const QString& previous, qint64 maxBytes,
                                qint64* size) {
  qint64 currentSize = 0;
  qint64 previousSize = 0;
  QString tail = fileTail(current, maxBytes, &currentSize);
  if (currentSize < maxBytes)
    tail = fileTail(previous, maxBytes - currentSize, &previousSize) + tail;
  if (size) *size = currentSize + previousSize;
  return tail;
}

// Takes the last field of each line as a time in seconds and keeps the largest, so with several
// peers the latest handshake counts: 1000 and 1040 at 1060 give 20. A time of 0 or a field that is
// no number never wins, and with nothing else there is no age.
std::optional<qint64> ReportGatherer::newestHandshakeAge(const QString& output, qint64 nowSeconds) {
  static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  qint64 newest = 0;
  for (const QString& line : output.split(lineEnds)) {
    const QStringList fields = line.trimmed().split(spaces, Qt::SkipEmptyParts);
    if (fields.size() < 2) continue;
    newest = std::max(newest, fields.last().toLongLong());
  }
  if (newest <= 0) return std::nullopt;
  // A handshake time ahead of the clock gives 0, not a negative age.
  return std::max<qint64>(0, nowSeconds - newest);
}

QCoro::Task<ReportSnapshot> ReportGatherer::gather() {
  const HomePageState& state = m_deps.state;
  ReportSnapshot s;
  s.madeAt = m_deps.clock.now();
  s.version = programVersion();
  s.build = buildText();
  s.system = m_deps.shell ? m_deps.shell->systemDescription() : QSysInfo::prettyProductName();

  s.signedIn = state.signedIn();
  s.mobile = state.signIn().mobile;
  s.hasSub = state.subscription().hasSub;
  s.trial = state.isTrial();
  s.subEnd = state.subscription().subEnd;
  s.quotaLimitBytes = state.subscription().quotaLimitBytes;
  s.quotaRemainingBytes = state.subscription().quotaRemainingBytes;
  s.quotaExceeded = state.subscription().quotaExceeded;

  s.selectedServer = state.serverChoice().selectedServer;
  s.selectedMode = state.serverChoice().selectedMode;
  s.phase = phaseName(state.connection().phase());
  s.recoveryRunning = state.connection().recoveryRunning();
  s.serverId = state.connection().serverId();
  s.serverName = state.connection().serverName();
  s.statusTitle = state.statusTitle();
  s.statusText = state.statusText();
  s.steps.assign(m_deps.steps.steps().begin(), m_deps.steps.steps().end());
  // Copied only while connected, so that figures of an ended connection do not pass for current
  // ones.
  if (state.connection().connected()) {
    const HomePageState::LinkReadout& link = state.link();
    s.link = ReportSnapshot::Link{link.pingMs, link.jitterMs, link.lossPercent, link.history};
  }

  if (m_deps.network) {
    s.defaultRoutes = m_deps.network->defaultRoutes();
    QList<int> interfaces;
    for (const DefaultRouteRow& row : s.defaultRoutes) {
      // Several default routes can share an interface, and each is asked for once: rows on 12, 7
      // and 12 give 12 and 7.
      if (!interfaces.contains(row.interfaceIndex)) interfaces << row.interfaceIndex;
    }
    s.dnsServers = m_deps.network->dnsServers(interfaces);
  }
  if (m_deps.tunnelFigures) m_deps.tunnelFigures(s);
  // An exception here costs only the route count and the log; what was gathered above stays, and
  // the note takes the log's place.
  try {
    const std::optional<QString> routes = m_deps.adminFiles.read(DirectRoutes::kStaticRoutesFile);
    if (routes) s.staticRoutes = static_cast<int>(StateFiles::distinctLines(*routes).size());
    s.logTail = logTail(m_deps.adminFiles.path(DiagnosticLog::kFile),
                        m_deps.adminFiles.path(DiagnosticLog::kFile + QStringLiteral(".1")),
                        kLogTailBytes, &s.logBytes);
  } catch (...) {
    s.logTail = QStringLiteral("(the admin folder could not be read)\n");
  }

  // The first point where gather() can be suspended. What was copied above therefore belongs to
  // one moment, while the service and the handshake are read a little later.
  co_await tunnelState(s);
  co_return s;
}

// Writes into the snapshot in gather()'s own frame, which stays alive because gather() awaits this
// task. The early returns leave the handshake age unset and say why in handshakeNote.
QCoro::Task<void> ReportGatherer::tunnelState(ReportSnapshot& s) {
  ProcessRequest query{QStringLiteral("sc.exe"),
                       {QStringLiteral("query"), TunnelService::kServiceName},
                       {},
                       kStepLimit};
  const ProcessResult service = co_await m_deps.processes.run(std::move(query));
  s.serviceState = serviceStateText(service);

  // Only looked up for its path; wg.exe is the one that is run below.
  s.wireguardPath = co_await m_deps.findTool(QStringLiteral("wireguard.exe"));
  s.wgPath = co_await m_deps.findTool(QStringLiteral("wg.exe"));
  if (!s.wgPath) {
    s.handshakeNote = QStringLiteral("unknown (wg.exe not found)");
    co_return;
  }
  ProcessRequest show{
      *s.wgPath,
      {QStringLiteral("show"), TunnelService::kTunnelName, QStringLiteral("latest-handshakes")},
      {},
      kStepLimit};
  const ProcessResult shown = co_await m_deps.processes.run(std::move(show));
  if (!shown.succeeded()) {
    s.handshakeNote = QStringLiteral("unknown (no tunnel, or wg.exe show failed)");
    co_return;
  }
  // Reads the clock again instead of using s.madeAt, since a handshake may have taken place while
  // the processes ran.
  s.handshakeAgeSeconds = newestHandshakeAge(shown.outputText(), secondsOf(m_deps.clock.now()));
}

// Gathers the values from the session, the screen, the store and the network; the optional
// callbacks are passed over when they are not set.
QCoro::Task<KnownSecrets> ReportGatherer::secrets() {
  const HomePageState& state = m_deps.state;
  KnownSecrets known;
  if (m_deps.sessionSecrets) known.values << m_deps.sessionSecrets();
  // Includes what is typed but not yet sent.
  for (const TextInput* input :
       {state.passwordInput, state.codeInput, state.pinInput, state.pinConfirmInput}) {
    known.values << input->text();
  }
  known.values << state.metadata().purchaseLink;
  known.mobiles << state.signIn().mobile << state.mobileInput->text();
  if (m_deps.restoreConfig) known.configurations << m_deps.restoreConfig().value_or(QString());
  try {
    std::shared_ptr<LocalStore> store = co_await m_deps.openStore();
    // Wider than store_keys::isSecret(): the public key and the account keys are stored in plain
    // form but masked all the same. getString() gives the secrets unprotected, which is the form
    // the mask has to find.
    for (const QString& key : {keys::kToken, keys::kWgPrivateKey, keys::kWgPublicKey,
                               keys::kCurrentAccountKey, keys::kWgAccountKey}) {
      known.values << store->getString(key).value_or(QString());
    }
    known.configurations << store->getString(keys::kLastConfig).value_or(QString());
  } catch (...) {
    // The shapes still mask what the store would have named.
  }
  if (m_deps.network) {
    // gather() puts these same routes into the snapshot. Only a public next hop is handed to the
    // mask; one in a private range, such as a home router's, is not added.
    for (const DefaultRouteRow& row : m_deps.network->defaultRoutes()) {
      if (isPublicAddress(row.nextHop)) known.publicAddresses << row.nextHop;
    }
  }
  co_return known;
}

}  // namespace tarvolo
