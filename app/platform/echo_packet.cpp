/*
 * Writes ICMP echo requests and reads the replies, for IPv4 and IPv6. Both use the same eight-byte
 * header: type, code, checksum, identifier and sequence number, with words in network byte order.
 */
#include "platform/echo_packet.h"

namespace tarvolo {
namespace {

constexpr std::uint8_t kEchoRequestV4 = 8;
constexpr std::uint8_t kEchoReplyV4 = 0;
constexpr std::uint8_t kEchoRequestV6 = 128;
constexpr std::uint8_t kEchoReplyV6 = 129;
constexpr int kHeaderSize = 8;

// Unsigned, so bytes from 0x80 up are not sign-extended when shifted or summed.
std::uint8_t byteAt(const QByteArray& data, qsizetype at) {
  return static_cast<std::uint8_t>(data.at(at));
}

std::uint16_t wordAt(const QByteArray& data, qsizetype at) {
  return static_cast<std::uint16_t>(byteAt(data, at) << 8 | byteAt(data, at + 1));
}

void putWord(QByteArray& data, qsizetype at, std::uint16_t value) {
  data[at] = static_cast<char>(value >> 8);
  data[at + 1] = static_cast<char>(value & 0xFF);
}

}  // namespace

std::uint16_t internetChecksum(const QByteArray& data) {
  std::uint32_t sum = 0;
  qsizetype at = 0;
  for (; at + 1 < data.size(); at += 2) sum += wordAt(data, at);
  // An odd last byte counts as the high half of a word padded with zero. The carries are then
  // folded back in until the sum fits 16 bits.
  if (at < data.size()) sum += static_cast<std::uint32_t>(byteAt(data, at)) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

QByteArray echoRequest(bool ipv6, EchoHeader header, int payloadSize) {
  QByteArray message(kHeaderSize + (payloadSize > 0 ? payloadSize : 0), '\0');
  message[0] = static_cast<char>(ipv6 ? kEchoRequestV6 : kEchoRequestV4);
  putWord(message, 4, header.identifier);
  putWord(message, 6, header.sequence);
  for (qsizetype at = kHeaderSize; at < message.size(); ++at)
    message[at] = static_cast<char>('a' + (at - kHeaderSize) % 23);
  // Must come last, with the checksum field still zero. Identifier 1, sequence 2 and no payload
  // sum to 0x0803, giving 0xF7FC.
  if (!ipv6) putWord(message, 2, internetChecksum(message));
  return message;
}

std::optional<EchoHeader> readEchoReply(const QByteArray& datagram, bool ipv6, bool withIpHeader) {
  qsizetype start = 0;
  if (withIpHeader) {
    if (datagram.isEmpty() || byteAt(datagram, 0) >> 4 != 4) return std::nullopt;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, the smallest valid IPv4
    // header.
    start = (byteAt(datagram, 0) & 0x0F) * 4;
    if (start < 20) return std::nullopt;
  }
  if (datagram.size() - start < kHeaderSize) return std::nullopt;
  if (byteAt(datagram, start) != (ipv6 ? kEchoReplyV6 : kEchoReplyV4)) return std::nullopt;
  if (byteAt(datagram, start + 1) != 0) return std::nullopt;
  return EchoHeader{wordAt(datagram, start + 4), wordAt(datagram, start + 6)};
}

}  // namespace tarvolo
