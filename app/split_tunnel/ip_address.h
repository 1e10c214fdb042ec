#pragma once

#include <QString>
#include <optional>

namespace tarvolo {

// An IP address in its strict textual form: four decimal parts for IPv4,
// the standard notation for IPv6 (no zone, no surrounding brackets).
struct IpAddress {
  int family;    // 4 or 6
  QString text;  // as given
};

std::optional<IpAddress> parseIpAddress(const QString& text);

// The host prefix of an address: "/32" or "/128" after it.
QString hostPrefix(const IpAddress& address);

}  // namespace tarvolo
