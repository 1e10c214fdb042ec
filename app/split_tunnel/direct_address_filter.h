#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include "split_tunnel/ip_address.h"

namespace tarvolo {

// Which addresses of a DNS answer may get a direct route outside the tunnel.
// An answer comes from outside and may name anything; these never leave the
// tunnel's way: loopback, unspecified, multicast, broadcast and link-local
// addresses (IPv4-mapped ones too), and the protected addresses (the
// tunnel's own addresses and ranges, its endpoint and DNS server, the
// physical gateway). The physical network's DNS servers go through the same
// filter before they get a direct route.
class DirectAddressFilter {
 public:
  DirectAddressFilter() = default;
  // Entries are addresses, or ranges "ADDRESS/LENGTH" (the tunnel's
  // interface ranges) whose every address is protected; others are ignored.
  explicit DirectAddressFilter(const QStringList& protectedAddresses);

  bool allows(const IpAddress& address) const;
  // True for the special-use kinds above, whatever is protected.
  static bool isSpecialUse(const IpAddress& address);

 private:
  QSet<QString> m_protected;  // canonical text
  QList<QPair<QHostAddress, int>> m_protectedRanges;
};

}  // namespace tarvolo
