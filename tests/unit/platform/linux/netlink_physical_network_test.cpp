/*
 * Feeds resolver file text to a static parser and checks which server addresses come out, in which
 * order.
 */
#include "platform/linux/netlink_physical_network.h"

#include <gtest/gtest.h>

#include "qt_printers.h"

namespace tarvolo {
namespace {

TEST(NetlinkPhysicalNetwork, ResolverFileServersInOrderWithoutRepeats) {
  const QByteArray text =
      "# generated\n"
      "nameserver 198.18.0.53\n"
      "search example.test\n"
      "nameserver fd00::53\n"
      "nameserver 198.18.0.53\n"
      "options edns0\n"
      "198.18.3.53\n"
      "nameserver fe80::1%eth0\n"
      "nameserver not-an-address\n";
  // The bare address without a keyword counts too; the repeat, the address with a zone and the
  // malformed one are dropped.
  EXPECT_EQ(NetlinkPhysicalNetwork::parseResolverFile(text),
            QStringList({"198.18.0.53", "fd00::53", "198.18.3.53"}));
  EXPECT_TRUE(NetlinkPhysicalNetwork::parseResolverFile("").isEmpty());
}

}  // namespace
}  // namespace tarvolo
