#include "split_tunnel/legacy_run_records.h"

#include "platform/coro/ignore_failure.h"
#include "platform/user_folder.h"
#include "split_tunnel/bypass_rule_set.h"
#include "split_tunnel/direct_address_filter.h"
#include "split_tunnel/direct_routes.h"
#include "split_tunnel/leftover_cleanup.h"
#include "split_tunnel/route_context.h"

namespace tarvolo {
namespace {

// A record larger than this was not written by the program.
constexpr qint64 kLargestRecord = 1024 * 1024;

// Records taken over, line by line.
const QStringList kAdopted = {DirectRoutes::kStaticRoutesFile,
                              DirectRoutes::kDynamicRoutesFile,
                              DirectRoutes::kRouteContextFile,
                              DirectRoutes::kNextRouteContextFile,
                              DirectRoutes::kPreviousRouteContextFile,
                              DirectRoutes::kDnsServersFile,
                              DirectRoutes::kRulesFile};

// Files of a run only deleted: never read, never run.
const QStringList kDeleted = {QStringLiteral("Tarvolo.conf"),
                              LeftoverCleanup::kWatcherScript,
                              LeftoverCleanup::kWatcherStop,
                              LeftoverCleanup::kWatcherPid,
                              LeftoverCleanup::kFqdnIds,
                              DiagnosticLog::kFile,
                              DiagnosticLog::kFile + QStringLiteral(".1")};

QStringList hostPrefixesOfOrdinaryAddresses(const QStringList& lines) {
  QStringList kept;
  for (const QString& line : lines) {
    const auto address = parseIpAddress(line.section(QLatin1Char('/'), 0, 0));
    if (!address || hostPrefix(*address) != canonicalPrefix(line).value_or(QString())) continue;
    // The input is distinct only as text, so two spellings of one address can both arrive here;
    // comparing the host prefix catches the second.
    if (DirectAddressFilter::isSpecialUse(*address) || kept.contains(hostPrefix(*address)))
      continue;
    kept << hostPrefix(*address);
  }
  return kept;
}

}  // namespace

// The name alone picks the parser. A name added to kAdopted needs a branch here too, or all of its
// lines are dropped.
QStringList LegacyRunRecords::trustedLines(const QString& name, const QString& text) {
  const QStringList lines = StateFiles::distinctLines(text);
  if (name == DirectRoutes::kDynamicRoutesFile) return hostPrefixesOfOrdinaryAddresses(lines);
  if (name == DirectRoutes::kStaticRoutesFile || name == DirectRoutes::kRulesFile) {
    // As a rule list: prefixes too wide (a default route among them) are refused.
    const BypassRuleSet set = BypassRuleSet::parse(lines);
    return name == DirectRoutes::kRulesFile ? set.rules : set.prefixes;
  }
  if (name == DirectRoutes::kDnsServersFile) {
    QStringList servers;
    for (const QString& line : lines) {
      // Two spellings of one server can leave a repeat in this list; the merge in adopt() drops
      // it.
      if (const auto address = parseIpAddress(line)) servers << canonicalAddress(*address);
    }
    return servers;
  }
  if (name == DirectRoutes::kRouteContextFile || name == DirectRoutes::kNextRouteContextFile ||
      name == DirectRoutes::kPreviousRouteContextFile) {
    const RouteContext context = parseRouteContext(text);
    return context.empty() ? QStringList() : StateFiles::distinctLines(formatRouteContext(context));
  }
  return {};
}

void LegacyRunRecords::adopt() const {
  const std::optional<QString> path = m_userFolder.existingDir();
  if (!path) return;
  // Held once; every entry read and deleted relative to it, never through
  // a link (UserFolder).
  QString problem;
  const std::unique_ptr<UserFolder> folder = UserFolder::open(*path, false, &problem);
  if (!folder) {
    m_log.appendBypassDiagnostic(QStringLiteral("LEGACY_FOLDER_REFUSED ") + problem);
    return;
  }
  // A folder named to be the old one that is the admin folder itself holds
  // this run's records: they are not an earlier version's.
  QString adminFolder;
  ignoreFailureOf("finding the admin folder", [&] { adminFolder = m_adminFiles.folder(); });
  if (!adminFolder.isEmpty() && folder->isFolder(adminFolder)) {
    m_log.appendBypassDiagnostic(QStringLiteral("LEGACY_FOLDER_REFUSED admin folder=") + *path);
    return;
  }
  QStringList adopted;
  QStringList refused;
  for (const QString& name : kAdopted + kDeleted) {
    if (!folder->contains(name)) continue;
    UserFolder::Problem found = UserFolder::Problem::None;
    if (kAdopted.contains(name)) {
      const std::optional<QByteArray> content = folder->read(name, kLargestRecord, &found);
      if (content) {
        const QStringList lines = trustedLines(name, QString::fromUtf8(*content));
        ignoreFailureOf("merging an earlier version's run record", [&] {
          QStringList merged =
              StateFiles::distinctLines(m_adminFiles.read(name).value_or(QString()));
          for (const QString& line : lines) {
            if (!merged.contains(line)) merged << line;
          }
          if (!merged.isEmpty()) m_adminFiles.writeLines(name, merged);
        });
        adopted << name;
      }
    }
    // Only a plain file with no other name goes; a link, a junction, a hard
    // link or a folder stays, never followed, read or deleted through.
    found = folder->removeExisting(name);
    if (found == UserFolder::Problem::Link || found == UserFolder::Problem::NotAFile) {
      adopted.removeOne(name);
      refused << name;
    }
  }
  if (!adopted.isEmpty() || !refused.isEmpty()) {
    m_log.appendBypassDiagnostic(QStringLiteral("LEGACY_RECORDS adopted=") +
                                 adopted.join(QLatin1Char(',')) + QStringLiteral(" refused=") +
                                 refused.join(QLatin1Char(',')));
  }
}

}  // namespace tarvolo
