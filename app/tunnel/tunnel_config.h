#pragma once

#include <QString>

namespace tarvolo {

// The configuration text as the tunnel service gets it: IncludedApplications
// lines left out, and every AllowedIPs "/0" split into its two halves (a
// single "/0" peer would make WireGuard for Windows block everything outside
// the tunnel, the local DNS forwarder included). Line feeds only, one at the
// end; nothing else changes.
QString prepareConfig(const QString& config);

}  // namespace tarvolo
