/*
 * Decides whether an address may be routed outside the tunnel. The filter is built from a list of
 * protected addresses or ranges, and allows then tests parsed addresses against it and against
 * fixed special kinds such as loopback and multicast. The comparison works on parsed values, so
 * spelling does not matter.
 */
#include "split_tunnel/direct_address_filter.h"

#include <gtest/gtest.h>

namespace tarvolo {
namespace {

TEST(DirectAddressFilter, OnlyOrdinaryUnprotectedAddressesAreAllowed) {
  // Capitals and outer spaces are accepted, and an entry that is no address is skipped without
  // spoiling the rest.
  const DirectAddressFilter filter({QStringLiteral("10.66.0.2"), QStringLiteral("FD00:66:0::2"),
                                    QStringLiteral("not-an-ip"), QStringLiteral(" 198.18.0.1 ")});
  const std::pair<const char*, bool> cases[] = {
      {"198.18.10.1", true},
      {"8.8.8.8", true},
      {"2001:db8::1", true},
      {"127.0.0.1", false},  // loopback
      {"127.255.0.9", false},
      {"::1", false},
      {"0.0.0.0", false},  // unspecified, "this network"
      {"0.1.2.3", false},
      {"::", false},
      {"224.0.0.251", false},  // multicast
      {"239.255.255.250", false},
      {"ff02::fb", false},
      {"255.255.255.255", false},  // broadcast
      {"169.254.1.1", false},      // link-local
      {"fe80::1", false},
      {"::ffff:127.0.0.1", false},  // IPv4-mapped
      {"::ffff:169.254.1.1", false},
      {"::ffff:198.18.10.1", true},
      {"10.66.0.2", false},  // protected, in any spelling
      {"fd00:66::2", false},
      {"fd00:0066:0000::0002", false},
      {"198.18.0.1", false},
      {"10.66.0.3", true},
  };
  for (const auto& [text, allowed] : cases) {
    const auto address = parseIpAddress(QString::fromLatin1(text));
    // Stops here when the text does not parse, because the next line dereferences the result.
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(filter.allows(*address), allowed) << text;
  }
}

TEST(DirectAddressFilter, EveryAddressOfAProtectedRangeIsKept) {
  const DirectAddressFilter filter({QStringLiteral("10.8.0.7/24"), QStringLiteral("fd00:66::2/64"),
                                    QStringLiteral("10.9.0.0/99")});
  const std::pair<const char*, bool> cases[] = {
      {"10.8.0.1", false},   {"10.8.0.255", false}, {"10.8.1.1", true},
      {"fd00:66::9", false}, {"fd00:67::9", true},  {"10.9.0.1", true},  // not a range
  };
  for (const auto& [text, allowed] : cases) {
    const auto address = parseIpAddress(QString::fromLatin1(text));
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(filter.allows(*address), allowed) << text;
  }
}

}  // namespace
}  // namespace tarvolo
