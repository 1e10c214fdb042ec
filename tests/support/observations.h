#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUdpSocket>

// What tests look at themselves, not through the client: commands, routes,
// the diagnostic log and the stand-ins' resolver rules.
namespace tarvolo::testing {

struct CommandResult {
  int exitCode = -1;  // -1 when it did not end normally
  QByteArray output;
};

// Runs a command of the test itself and gives its exit code and output.
inline CommandResult command(const QString& program, const QStringList& arguments,
                             const QByteArray& input = {}) {
  QProcess process;
  process.start(program, arguments);
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(30000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput()};
}

// True when something else can take 127.0.0.1:53 over UDP and TCP: no
// forwarder is left there.
inline bool dnsPortFree() {
  QUdpSocket udp;
  udp.setProxy(QNetworkProxy::NoProxy);
  QTcpServer tcp;
  tcp.setProxy(QNetworkProxy::NoProxy);
  return udp.bind(QHostAddress::LocalHost, 53) && tcp.listen(QHostAddress::LocalHost, 53);
}

// The routes to exactly this prefix, as `ip -j route` gives them.
inline QJsonArray routesTo(const QString& prefix) {
  const QString family =
      prefix.contains(QLatin1Char(':')) ? QStringLiteral("-6") : QStringLiteral("-4");
  return QJsonDocument::fromJson(command(QStringLiteral("ip"),
                                         {QStringLiteral("-j"), family, QStringLiteral("route"),
                                          QStringLiteral("show"), QStringLiteral("exact"), prefix})
                                     .output)
      .array();
}

// The diagnostic log's lines without their time stamps.
inline QStringList diagnosticLines(const QString& logText) {
  QStringList lines;
  for (const QString& line : logText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    lines << line.section(QStringLiteral("] "), 1);
  }
  return lines;
}

// The lines of the diagnostic log in `stateDirectory`, without their time
// stamps; none when there is no log.
inline QStringList diagnosticLogLines(const QString& stateDirectory) {
  QFile file(QDir(stateDirectory).filePath(QStringLiteral("bypass_diagnostic.log")));
  return diagnosticLines(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                        : QString());
}

// The resolver policy rules the Windows stand-ins hold, as they keep them
// ("nrpt.json" in their state folder, `localAppData`/winsim): none when
// there is no file.
inline QJsonArray standInResolverRules(const QString& localAppData) {
  QFile file(QDir(localAppData).filePath(QStringLiteral("winsim/nrpt.json")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).array();
}

}  // namespace tarvolo::testing
