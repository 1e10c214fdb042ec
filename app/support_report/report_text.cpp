/*
 * Lays a gathered snapshot out as the plain text of the report. One local function per section
 * turns its part of the snapshot into a body of whole lines, the last one ended by a newline too,
 * and format() sets the bodies under their titles and runs the mask over the finished text once.
 * The section functions may therefore put in raw values, such as the texts of failures and the
 * log's tail, but what they return must not leave the program before format() has masked it.
 */
#include "support_report/report_text.h"

#include "run_files/diagnostic_log.h"

namespace tarvolo::report_text {
namespace {

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

QString orNone(const QString& text) { return text.isEmpty() ? QStringLiteral("(none)") : text; }

QString program(const ReportSnapshot& s) {
  return QStringLiteral("Version: %1\nBuild: %2\nReport made: %3 (local time)\n")
      .arg(s.version, s.build, DiagnosticLog::formatTimestamp(s.madeAt));
}

QString system(const ReportSnapshot& s) {
  const auto tool = [](const std::optional<QString>& path) {
    return path ? *path : QStringLiteral("not found");
  };
  return QStringLiteral("System: %1\nwireguard.exe: %2\nwg.exe: %3\n")
      .arg(orNone(s.system), tool(s.wireguardPath), tool(s.wgPath));
}

QString account(const ReportSnapshot& s) {
  QString text = QStringLiteral("Signed in: %1\n").arg(yesNo(s.signedIn));
  // The number stands before the signed-in check because a sign-in still under way already has
  // one; when nobody is signed in, the section ends right after it. It is shortened here to its
  // first and last two digits, and the bullets between them keep the mask's own number pattern
  // from matching it again.
  if (!s.mobile.isEmpty())
    text += QStringLiteral("Mobile number: %1\n").arg(SecretMask::maskedMobile(s.mobile));
  if (!s.signedIn) return text;
  text += QStringLiteral("Subscription: %1\n")
              .arg(!s.hasSub ? QStringLiteral("none")
                   : s.trial ? QStringLiteral("trial")
                             : QStringLiteral("active"));
  text += QStringLiteral("Subscription ends: %1\n").arg(s.subEnd);
  // A limit of zero or less counts as no quota, and the remaining figure is then left out. With a
  // limit of 10 GiB, nothing left and the flag set, the line reads "Quota left: 0 B of 10.0 GiB
  // (used up)".
  if (s.quotaLimitBytes > 0) {
    text += QStringLiteral("Quota left: %1 of %2%3\n")
                .arg(bytesText(s.quotaRemainingBytes), bytesText(s.quotaLimitBytes),
                     s.quotaExceeded ? QStringLiteral(" (used up)") : QString());
  } else {
    text += QStringLiteral("Quota left: no quota set\n");
  }
  return text;
}

QString connection(const ReportSnapshot& s) {
  QString text = QStringLiteral("Server chosen: %1\nMode: %2\nPhase: %3%4\n")
                     .arg(s.selectedServer, s.selectedMode, s.phase,
                          s.recoveryRunning ? QStringLiteral(" (a recovery runs)") : QString());
  if (!s.serverId.isEmpty())
    text += QStringLiteral("Server in use: %1 (%2)\n").arg(s.serverId, s.serverName);
  text += QStringLiteral("Status shown: %1 / %2\n").arg(s.statusTitle, s.statusText);
  return text;
}

QString steps(const ReportSnapshot& s) {
  if (s.steps.empty()) return QStringLiteral("(none since the program started)\n");
  QString text;
  for (const ConnectionSteps::Step& step : s.steps) {
    text += QStringLiteral("%1  %2: %3\n")
                .arg(DiagnosticLog::formatTimestamp(step.at), step.what, step.outcome);
  }
  return text;
}

QString link(const ReportSnapshot& s) {
  if (!s.link) return QStringLiteral("(not connected)\n");
  const ReportSnapshot::Link& l = *s.link;
  QStringList trips;
  // A negative figure is a round trip without an answer and keeps its place in the row: 42, -1, 40
  // becomes "42 - 40".
  for (const int ms : l.history) trips << (ms < 0 ? QStringLiteral("-") : QString::number(ms));
  return QStringLiteral(
             "Ping: %1\nJitter: %2 ms\nLoss: %3 %\nRound trips in ms, oldest first"
             " (- no answer): %4\n")
      .arg(l.pingMs < 0 ? QStringLiteral("no answer yet") : QStringLiteral("%1 ms").arg(l.pingMs))
      .arg(l.jitterMs)
      .arg(l.lossPercent)
      .arg(trips.isEmpty() ? QStringLiteral("(none yet)") : trips.join(QLatin1Char(' ')));
}

QString network(const ReportSnapshot& s) {
  QString text = QStringLiteral("Default routes:\n");
  if (s.defaultRoutes.isEmpty()) text += QStringLiteral("  (none found)\n");
  for (const DefaultRouteRow& row : s.defaultRoutes) {
    text +=
        QStringLiteral("  IPv%1 via %2 on %3 (interface %4, metric %5)\n")
            .arg(row.family)
            .arg(row.nextHop.isEmpty() ? QStringLiteral("on-link") : row.nextHop, row.interfaceName)
            .arg(row.interfaceIndex)
            .arg(row.metric);
  }
  text += QStringLiteral("DNS servers: %1\n")
              .arg(s.dnsServers.isEmpty() ? QStringLiteral("(none found)")
                                          : s.dnsServers.join(QStringLiteral(", ")));
  text += QStringLiteral("Tunnel service: %1\n").arg(s.serviceState);
  // The optional is tested, not the age in it, so a handshake made this very second still prints
  // as "0 s ago".
  if (s.handshakeAgeSeconds) {
    text += QStringLiteral("Last handshake: %1 s ago\n").arg(*s.handshakeAgeSeconds);
  } else {
    text += QStringLiteral("Last handshake: %1\n")
                .arg(s.handshakeNote.isEmpty() ? QStringLiteral("none") : s.handshakeNote);
  }
  text += QStringLiteral("Bypass rules: %1\nStatic direct routes: %2\nDynamic direct routes: %3\n")
              .arg(s.bypassRules)
              .arg(s.staticRoutes)
              .arg(s.dynamicRoutes);
  text +=
      QStringLiteral("DNS forwarder: %1; queries %2, answers %3, routes made %4, caps reached %5\n")
          .arg(s.forwarderRunning ? QStringLiteral("running") : QStringLiteral("not running"))
          .arg(s.forwarder.queries)
          .arg(s.forwarder.answers)
          .arg(s.forwarder.routesMade)
          .arg(s.forwarder.capsReached);
  return text;
}

QString log(const ReportSnapshot& s) {
  // The tail is measured in UTF-8 because a QString counts UTF-16 units, while logBytes is a size
  // in bytes. This happens before masking, so the figure tells how much of the log was taken, not
  // how long the masked text is.
  QString text = QStringLiteral("(%1 of %2, from a line's start)\n")
                     .arg(bytesText(s.logTail.toUtf8().size()), bytesText(s.logBytes));
  text += s.logTail;
  if (!s.logTail.isEmpty() && !s.logTail.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  return text;
}

}  // namespace

QString titleLine(const QString& title) { return QStringLiteral("== %1 ==").arg(title); }

QString format(const ReportSnapshot& snapshot, const SecretMask& mask) {
  // The bodies pair with kSectionTitles by position alone, and the loop below runs by the number
  // of titles. A new section therefore needs its title and its body at the same index, and the
  // asserted count raised with them.
  const QString bodies[] = {program(snapshot),    system(snapshot), account(snapshot),
                            connection(snapshot), steps(snapshot),  link(snapshot),
                            network(snapshot),    log(snapshot)};
  static_assert(std::size(bodies) == 8);
  QString text = QStringLiteral("Tarvolo support report\n");
  for (qsizetype i = 0; i < kSectionTitles.size(); ++i) {
    text += QLatin1Char('\n') + titleLine(kSectionTitles[i]) + QLatin1Char('\n') + bodies[i];
  }
  return mask.apply(text);
}

// The unit is chosen first and the figure rounded afterwards: 204800 bytes give "200 KiB" and
// 1610612736 give "1.5 GiB", but 1048575, one byte short of a MiB, gives "1024 KiB". A negative
// count stays in plain bytes.
QString bytesText(qint64 bytes) {
  constexpr double kKiB = 1024.0;
  const double value = static_cast<double>(bytes);
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (value < kKiB * kKiB) return QStringLiteral("%1 KiB").arg(value / kKiB, 0, 'f', 0);
  if (value < kKiB * kKiB * kKiB)
    return QStringLiteral("%1 MiB").arg(value / (kKiB * kKiB), 0, 'f', 1);
  return QStringLiteral("%1 GiB").arg(value / (kKiB * kKiB * kKiB), 0, 'f', 1);
}

}  // namespace tarvolo::report_text
