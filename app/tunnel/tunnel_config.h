#pragma once

#include <QString>
#include <QStringList>

namespace tarvolo {

// The configuration text as the tunnel service gets it: IncludedApplications
// lines left out, and every AllowedIPs "/0" split into its two halves (a
// single "/0" peer would make WireGuard for Windows block everything outside
// the tunnel, the local DNS forwarder included). Line feeds only, one at the
// end; nothing else changes.
QString prepareConfig(const QString& config);

// The addresses a configuration gives the tunnel itself: its interface's
// "Address" entries, its "DNS" servers and each peer's "Endpoint", where
// they are IP addresses (an endpoint's port and brackets left off).
QStringList tunnelOwnAddresses(const QString& config);

// The address a probe of the tunnel's quality asks: the first "DNS" server
// given as an IP address (it sits at the server's end of the tunnel), else
// the first host of the interface's first IPv4 "Address" range of /16 to
// /30 (10.8.0.7/24 gives 10.8.0.1); "" when the configuration has neither.
QString probeTarget(const QString& config);

}  // namespace tarvolo
