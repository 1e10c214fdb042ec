#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "split_tunnel/ip_address.h"

// Reading DNS messages (RFC 1035 wire format): only the fields the bypass
// forwarder needs. Nothing here builds or changes a message, and no input
// makes a reader look outside the message or loop without end.
namespace tarvolo::dns_message {

// The question name, lower-case, labels joined by "."; empty for a short
// message, a compressed or cut-off name.
QString questionName(const QByteArray& message);

// The IPv4 and IPv6 addresses of all A and AAAA records, in order, without
// repeats; reading stops at the first record that does not fit.
QList<IpAddress> extractAddresses(const QByteArray& message);

// True when `answer` answers `query`: the same ID, the response bit set and
// the same first question (name in any letter case, type and class). The
// standard check against spoofed answers, beside their source address.
bool answersQuery(const QByteArray& query, const QByteArray& answer);

// True when the TC (truncated) bit is set in a message of at least 4 bytes.
bool isTruncated(const QByteArray& message);

// Messages over TCP, each after its length in two big-endian bytes. Takes
// received pieces; gives the first complete message once, and nothing
// after it.
class TcpFrameReader {
 public:
  std::optional<QByteArray> add(const QByteArray& piece);

 private:
  QByteArray m_buffer;
  bool m_done = false;
};

// A message with its two-byte length in front, for sending over TCP.
QByteArray frame(const QByteArray& message);

}  // namespace tarvolo::dns_message
