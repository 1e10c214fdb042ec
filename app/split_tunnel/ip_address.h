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

// The address in the one text form Windows prints and compares: IPv4 in
// plain decimal parts, IPv6 in lower case with the longest run of zero
// groups compressed ("2001:db8::1", not "2001:0DB8:0::1").
QString canonicalAddress(const IpAddress& address);

// The host prefix of an address, in canonical form: "/32" or "/128" after it.
QString hostPrefix(const IpAddress& address);

// An "address/length" prefix in canonical form ("10.0.0.0/8", not
// "10.0.0.0/08"); nothing when it is not one.
std::optional<QString> canonicalPrefix(const QString& prefix);

}  // namespace tarvolo
