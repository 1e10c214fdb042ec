#pragma once

#include <QString>
#include <QStringList>

namespace tarvolo {

// The configuration text as the tunnel service gets it. It runs as SYSTEM,
// so only what this program's configurations hold is kept: the sections
// [Interface] (PrivateKey, Address, DNS, MTU) and [Peer] (PublicKey,
// PresharedKey, AllowedIPs, Endpoint, PersistentKeepalive), keys matched
// without regard to case; every other line (scripts such as PreUp or
// PostUp, IncludedApplications, comments, keys outside their section) is
// left out and its key, never its value, added to `dropped`. Every
// AllowedIPs "/0" is split into its two halves (a single "/0" peer would
// make WireGuard for Windows block everything outside the tunnel, the local
// DNS forwarder included). Line feeds only, one at the end.
QString prepareConfig(const QString& config, QStringList* dropped = nullptr);

// The addresses a configuration gives the tunnel itself: its interface's
// "Address" entries, its "DNS" servers and each peer's "Endpoint", where
// they are IP addresses (an endpoint's port and brackets left off).
QStringList tunnelOwnAddresses(const QString& config);

// The ranges of the tunnel's interface: its "Address" entries as
// "ADDRESS/LENGTH" (a bare address as its host prefix), where they are IP
// addresses with a length that fits their family.
QStringList tunnelOwnRanges(const QString& config);

// The address a probe of the tunnel's quality asks: the first "DNS" server
// given as an IP address (it sits at the server's end of the tunnel), else
// the first host of the interface's first IPv4 "Address" range of /16 to
// /30 (10.8.0.7/24 gives 10.8.0.1); only an address inside a peer's
// AllowedIPs, so that no echo leaves outside the tunnel; "" when there is
// none.
QString probeTarget(const QString& config);

}  // namespace tarvolo
