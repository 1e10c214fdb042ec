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
// Removes the routes to all the prefixes through one gateway and interface:
// one Get-NetRoute for the interface and one Remove-NetRoute pipeline, then
// one more Get-NetRoute that writes a line "LEFT|" + prefix for each route
// of theirs still there.
QString removeRoutes(const QStringList& prefixes, const QString& gateway, int interfaceIndex);
inline const QString kRouteLeftMark = QStringLiteral("LEFT|");
// The routes of one interface through one gateway: one Get-NetRoute, a line
// "HAVE|" + prefix for each.
QString listRoutes(const QString& gateway, int interfaceIndex);
inline const QString kRouteHaveMark = QStringLiteral("HAVE|");

// The name and command line of the process with this number, one per line;
// nothing when there is none.
QString processQuery(qint64 processId);

inline const QString kNrptComment = QStringLiteral("Tarvolo Bypass DNS");
QString installNrpt(const QStringList& namespaces);
QString removeNrpt();
QString cleanupObservers(const QString& identifierFile);

// Loads the cmdlet modules the scripts above use (routes, resolver rules,
// firewall), so that a warm PowerShell has them ready before a tunnel's
// first script; it changes nothing on the machine.
QString loadModules();

}  // namespace tarvolo::split_tunnel_scripts
