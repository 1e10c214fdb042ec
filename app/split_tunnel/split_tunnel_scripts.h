#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The PowerShell scripts of the split tunnel. Values between single quotes
// are quoted for PowerShell; numbers are written in decimal; lines are
// joined by a line feed and the script ends with one.
namespace tarvolo::split_tunnel_scripts {

QString joinLines(const QStringList& lines);

QString routeCapture();
QString dnsCapture(const QList<int>& interfaceIndices);
QString addRoute(const QString& prefix, const QString& gateway, int interfaceIndex);
QString removeRoute(const QString& prefix, const QString& gateway, int interfaceIndex);

// The name and command line of the process with this number, one per line;
// nothing when there is none.
QString processQuery(qint64 processId);

inline const QString kNrptComment = QStringLiteral("Tarvolo Bypass DNS");
QString installNrpt(const QStringList& namespaces);
QString removeNrpt();
QString cleanupObservers(const QString& identifierFile);

}  // namespace tarvolo::split_tunnel_scripts
