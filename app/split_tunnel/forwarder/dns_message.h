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

// The IPv4 and IPv6 addresses that answer the message's question: the A
// and AAAA records of the answer section whose owner is the question's name
// or a name on its CNAME chain (followed through the answer section), in
// order, without repeats. The authority and additional sections, and
// records for any other name, are never read for addresses. Reading stops
// at the first record that does not fit.
QList<IpAddress> extractAddresses(const QByteArray& message);

// True when `answer` answers `query`: the same ID, the response bit set and
// the same first question (name in any letter case, type and class). The
// standard check against spoofed answers, beside their source address.
bool answersQuery(const QByteArray& query, const QByteArray& answer);

// True when the TC (truncated) bit is set in a message of at least 4 bytes.
bool isTruncated(const QByteArray& message);

// Messages over TCP, each after its length in two big-endian bytes. Takes
// received pieces; gives the first complete message once, and nothing
// after it. A frame of length zero is refused: nothing comes after it
// either. It keeps one frame at most (its length and up to 65,535 bytes);
// what a piece holds beyond that frame is not taken.
class TcpFrameReader {
 public:
  static constexpr qsizetype kMaxFrame = 2 + 65535;

  std::optional<QByteArray> add(QByteArrayView piece);
  // True once a frame of length zero came.
  bool refused() const { return m_refused; }
  // How many more bytes the frame can take: at most its length and what is
  // left of it, 0 once a message was given or the frame refused.
  qsizetype wanted() const;

 private:
  QByteArray m_buffer;
  qsizetype m_length = -1;  // the frame's length once its two bytes came
  bool m_done = false;
  bool m_refused = false;
};

// A message with its two-byte length in front, for sending over TCP.
QByteArray frame(const QByteArray& message);

}  // namespace tarvolo::dns_message
