/*
 * Checks the building and reading of ICMP echo messages for IPv4 and IPv6 on plain byte arrays,
 * without a socket. Requests are compared with their expected header bytes and checksum. Replies
 * go through a table in which only an echo reply of the right family, with code 0 and a complete
 * header, gives an identifier and a sequence number.
 */
#include "platform/echo_packet.h"

#include <gtest/gtest.h>

namespace tarvolo::testing {
namespace {

// Takes int because values above 127, such as 0xab, would be a narrowing error in a list of signed
// char.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray data;
  for (int value : values) data.append(static_cast<char>(value));
  return data;
}

TEST(EchoPacket, ARequestCarriesItsHeaderAndAValidChecksum) {
  const QByteArray v4 = echoRequest(false, {0x1234, 0x0102}, 32);
  // 8 bytes of header and 32 of payload.
  ASSERT_EQ(v4.size(), 40);
  EXPECT_EQ(v4.left(2), bytes({8, 0}));
  EXPECT_EQ(v4.mid(4, 4), bytes({0x12, 0x34, 0x01, 0x02}));
  EXPECT_EQ(internetChecksum(v4), 0);  // a message with its checksum sums to zero

  const QByteArray v6 = echoRequest(true, {7, 9}, 0);
  EXPECT_EQ(v6, bytes({128, 0, 0, 0, 0, 7, 0, 9}));  // the system fills in the checksum
  // RFC 1071's example, and an odd length padded with a zero byte.
  EXPECT_EQ(internetChecksum(bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7})),
            static_cast<std::uint16_t>(~0xddf2 & 0xFFFF));
  // The single byte becomes the word 0x0100, whose complement is 0xfeff.
  EXPECT_EQ(internetChecksum(bytes({0x01})), static_cast<std::uint16_t>(~0x0100 & 0xFFFF));
}

TEST(EchoPacket, OnlyAnEchoReplyOfTheFamilyIsRead) {
  // The checksum 0xabcd does not fit these bytes: their words add up to 0x3607 and not 0xffff. The
  // reply is still accepted, so the reader does not verify the checksum.
  const QByteArray reply4 = bytes({0, 0, 0xab, 0xcd, 0x12, 0x34, 0x00, 0x05, 'x'});
  // 0x45 is version 4 with a header of 5 words, that is 20 bytes. The total length of 29 is these
  // 20 and the 9 bytes of reply4.
  const QByteArray ipHeader =
      bytes({0x45, 0, 0, 29, 0, 0, 0, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1});
  struct Case {
    const char* what;
    QByteArray datagram;
    bool ipv6;
    bool withIpHeader;
    bool read;
  };
  // The bad headers differ in their first byte. 0x4f claims 15 words, or 60 bytes, in a datagram
  // of 13; 0x44 claims 16 bytes, less than the minimum of 20; 0x65 has version 6.
  const Case cases[] = {
      {"an IPv4 reply", reply4, false, false, true},
      {"behind its IPv4 header", ipHeader + reply4, false, true, true},
      {"an IPv6 reply", bytes({129, 0, 0, 0, 0x12, 0x34, 0x00, 0x05}), true, false, true},
      {"a request", bytes({8, 0, 0, 0, 0x12, 0x34, 0, 5}), false, false, false},
      {"a reply of the other family", reply4, true, false, false},
      {"an unreachable message", bytes({3, 1, 0, 0, 0x12, 0x34, 0, 5}), false, false, false},
      {"a reply with a code", bytes({0, 1, 0, 0, 0x12, 0x34, 0, 5}), false, false, false},
      {"too short", bytes({0, 0, 0, 0, 0x12, 0x34, 0}), false, false, false},
      {"a header longer than the datagram", bytes({0x4f, 0, 0, 0}) + reply4, false, true, false},
      {"a header too short to be one", bytes({0x44}) + reply4, false, true, false},
      {"not IPv4", bytes({0x65}) + ipHeader.mid(1) + reply4, false, true, false},
      {"empty", QByteArray(), false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto header = readEchoReply(c.datagram, c.ipv6, c.withIpHeader);
    ASSERT_EQ(header.has_value(), c.read);
    if (header) {
      // Each readable case carries the same two numbers, in network byte order, so one pair of
      // checks serves them all.
      EXPECT_EQ(header->identifier, 0x1234);
      EXPECT_EQ(header->sequence, 5);
    }
  }
}

}  // namespace
}  // namespace tarvolo::testing
