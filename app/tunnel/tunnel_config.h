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

}  // namespace tarvolo
