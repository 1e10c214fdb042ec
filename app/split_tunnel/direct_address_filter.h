#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include "split_tunnel/ip_address.h"

namespace tarvolo {

// Which addresses of a DNS answer may get a direct route outside the tunnel.
// An answer comes from outside and may name anything; these never leave the
// tunnel's way: loopback, unspecified, multicast, broadcast and link-local
// addresses (IPv4-mapped ones too), and the protected addresses (the
// tunnel's own addresses, its endpoint and DNS server, the physical gateway).
class DirectAddressFilter {
 public:
  DirectAddressFilter() = default;
  // Entries that are not IP addresses are ignored.
  explicit DirectAddressFilter(const QStringList& protectedAddresses);

  bool allows(const IpAddress& address) const;
  // True for the special-use kinds above, whatever is protected.
  static bool isSpecialUse(const IpAddress& address);

 private:
  QSet<QString> m_protected;  // canonical text
};

}  // namespace tarvolo
