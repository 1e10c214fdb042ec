#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace tarvolo {

// ICMP echo messages as the Linux pinger writes and reads them (Windows'
// echo functions make their own).
struct EchoHeader {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};

// An echo request of either family with `payloadSize` bytes of payload,
// its checksum filled in (for IPv6 the system fills it in; it is left 0).
QByteArray echoRequest(bool ipv6, EchoHeader header, int payloadSize);

// The identifier and sequence number of an echo reply of `ipv6`'s family,
// or none for anything else (another ICMP message, a short or broken one).
// `withIpHeader`: the datagram starts with its IPv4 header, as a raw IPv4
// socket reads it.
std::optional<EchoHeader> readEchoReply(const QByteArray& datagram, bool ipv6, bool withIpHeader);

// The Internet checksum (RFC 1071) of `data`.
std::uint16_t internetChecksum(const QByteArray& data);

}  // namespace tarvolo
