/*
 * Decides whether an address may be routed outside the tunnel. The constructor splits the
 * protected entries into single addresses and ranges; allows() then refuses special-use addresses
 * first, protected addresses next and members of protected ranges last.
 */
#include "split_tunnel/direct_address_filter.h"

#include <QHostAddress>

namespace tarvolo {

DirectAddressFilter::DirectAddressFilter(const QStringList& protectedAddresses) {
  for (const QString& entry : protectedAddresses) {
    const QString text = entry.trimmed();
    if (text.contains(QLatin1Char('/'))) {
      const auto range = QHostAddress::parseSubnet(text);
      // parseSubnet reports bad text with a null address and length -1, so such an entry is
      // dropped here.
      if (!range.first.isNull() && range.second >= 0) m_protectedRanges << range;
    } else if (const auto address = parseIpAddress(text)) {
      m_protected.insert(canonicalAddress(*address));
    }
  }
}

bool DirectAddressFilter::isSpecialUse(const IpAddress& address) {
  QHostAddress host(address.text);
  if (host.isNull()) return true;  // not an address at all
  bool mapped = false;
  const quint32 v4 = host.toIPv4Address(&mapped);
  if (mapped && host.protocol() == QAbstractSocket::IPv6Protocol) host = QHostAddress(v4);
  if (host.isLoopback() || host.isMulticast() || host.isLinkLocal() || host.isBroadcast())
    return true;
  if (host.protocol() == QAbstractSocket::IPv4Protocol) {
    // "This network" (0.0.0.0/8), the unspecified address among them.
    return host.isInSubnet(QHostAddress(QStringLiteral("0.0.0.0")), 8);
  }
  return host == QHostAddress(QHostAddress::AnyIPv6);
}

bool DirectAddressFilter::allows(const IpAddress& address) const {
  // Both sides use canonical text, so the spelling of an address does not matter.
  if (isSpecialUse(address) || m_protected.contains(canonicalAddress(address))) return false;
  const QHostAddress host(address.text);
  for (const auto& [network, length] : m_protectedRanges) {
    if (host.isInSubnet(network, length)) return false;
  }
  return true;
}

}  // namespace tarvolo
