/*
 * Checks the text functions for a tunnel's configuration: one rewrites it into the form that is
 * handed on, the others pick out its addresses, its ranges and a host to probe. Each gets a string
 * and is judged on what it gives back, so no tunnel or network is needed.
 */
#include "tunnel/tunnel_config.h"

#include <gtest/gtest.h>

#include "qt_printers.h"

namespace tarvolo {
namespace {

TEST(PrepareConfig, SplitsEveryWholeRangeAndKeepsTheLayout) {
  const std::pair<const char*, const char*> cases[] = {
      {"[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0\n",
       "[Peer]\nAllowedIPs = 0.0.0.0/1, 128.0.0.0/1, ::/1, 8000::/1\n"},
      {"[Peer]\nAllowedIPs=10.0.0.0/8,,0.0.0.0/0",
       "[Peer]\nAllowedIPs = 10.0.0.0/8, 0.0.0.0/1, 128.0.0.0/1\n"},
      {"[peer]\n  allowedips =  ::/0 ", "[peer]\nallowedips = ::/1, 8000::/1\n"},
      {"\n\n[Interface]\r\nPrivateKey = abc=\r\nAddress = 10.0.0.2/32\rMTU = 1380\n\n\n",
       "[Interface]\nPrivateKey = abc=\nAddress = 10.0.0.2/32\nMTU = 1380\n"},
      {"", "\n"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(prepareConfig(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  }
}

// The service runs the file as SYSTEM: what this program never writes
// (scripts above all) does not reach it, and the log says which keys went.
TEST(PrepareConfig, KeepsOnlyTheKeysOfItsOwnConfigurations) {
  // A key must also stand in the right section: PublicKey under [Interface] and PrivateKey under
  // [Peer] are dropped, and so is a key before the first section or under an unknown one.
  const QString config = QStringLiteral(
      "# a comment\nPostUp = evil.exe\n[Interface]\nPrivateKey = k=\nPreUp = cmd /c x\n"
      "Address = 10.0.0.2/32\nDNS = 10.0.0.1\nMTU = 1380\nIncludedApplications = game.exe\n"
      "Table = off\nPublicKey = misplaced=\nAllowedIPs\n[Peer]\nPublicKey = p=\n"
      "PresharedKey = s=\nAllowedIPs = 10.0.0.0/8\nEndpoint = 198.18.0.9:51820\n"
      "PersistentKeepalive = 25\nPostDown = y\nPrivateKey = misplaced=\n[Other]\nEndpoint = x\n");
  QStringList dropped;
  EXPECT_EQ(prepareConfig(config, &dropped),
            QStringLiteral("[Interface]\nPrivateKey = k=\nAddress = 10.0.0.2/32\nDNS = 10.0.0.1\n"
                           "MTU = 1380\n[Peer]\nPublicKey = p=\nPresharedKey = s=\n"
                           "AllowedIPs = 10.0.0.0/8\nEndpoint = 198.18.0.9:51820\n"
                           "PersistentKeepalive = 25\n"));
  // One entry per dropped line in the order of the text, repeats included. The first line without
  // a key is the comment, the second the bare AllowedIPs.
  EXPECT_EQ(dropped, QStringList({"a line without a key", "PostUp", "PreUp", "IncludedApplications",
                                  "Table", "PublicKey", "a line without a key", "PostDown",
                                  "PrivateKey", "[Other]", "Endpoint"}));
  EXPECT_FALSE(dropped.join(' ').contains("evil")) << "keys only, never their values";
}

TEST(TunnelOwnAddresses, InterfaceAddressesDnsServersAndEndpointsThatAreAddresses) {
  const QString config = QStringLiteral(
      "[Interface]\nPrivateKey = abc=\nAddress = 10.66.0.2/32, fd00:66::2/128\n"
      "DNS = 10.66.0.1, dns.example\n[Peer]\nEndpoint = 198.18.50.1:51820\n"
      "[Peer]\nendpoint=[fd00:50::1]:51820\n[Peer]\nEndpoint = vpn.example:51820\n"
      "AllowedIPs = 0.0.0.0/0\n");
  // Lengths, ports and the brackets around an IPv6 address are removed. Host names are left out,
  // and so are the AllowedIPs, which are not the tunnel's own.
  EXPECT_EQ(tunnelOwnAddresses(config),
            QStringList({"10.66.0.2", "fd00:66::2", "10.66.0.1", "198.18.50.1", "fd00:50::1"}));
}

TEST(TunnelOwnRanges, TheInterfaceAddressesWithTheirLengths) {
  EXPECT_EQ(tunnelOwnRanges(QStringLiteral("[Interface]\nAddress = 10.66.0.2/24, FD00:66::2/64\n"
                                           "address=10.1.1.1\nAddress = 10.2.2.2/40, x/8\n"
                                           "DNS = 10.66.0.1\n")),
            QStringList({"10.66.0.2/24", "fd00:66::2/64", "10.1.1.1/32"}));
}

TEST(ProbeTarget, TheDnsServerElseTheFirstHostOfTheAddressRangeWhereTheTunnelCarriesIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"Address = 10.66.0.2/32\nDNS = 10.66.0.1, 1.1.1.1\nAllowedIPs = 0.0.0.0/0\n", "10.66.0.1"},
      {"Address = 10.66.0.2/32\nDNS = dns.example, fd00:66::1\nAllowedIPs = ::/0\n", "fd00:66::1"},
      {"[Interface]\naddress=10.8.0.7/24\n[Peer]\nallowedips = 0.0.0.0/1, 128.0.0.0/1\n",
       "10.8.0.1"},
      {"Address = fd00:8::7/64, 10.8.4.9/22\nAllowedIPs = 10.8.0.0/16\n", "10.8.4.1"},
      // A DNS server the tunnel does not carry: the range's host instead.
      {"Address = 10.8.0.7/24\nDNS = 192.168.1.1\nAllowedIPs = 10.8.0.0/24\n", "10.8.0.1"},
      {"Address = 10.66.0.2/32\nDNS = 192.168.1.1\nAllowedIPs = 10.0.0.0/8\n", ""},
      {"Address = 10.66.0.2/32\nDNS = 10.66.0.1\n", ""},         // no AllowedIPs: nothing carried
      {"Address = 10.66.0.2/32\nAllowedIPs = 0.0.0.0/0\n", ""},  // one host: nothing at the end
      {"Address = 10.0.0.9/8\nAllowedIPs = 0.0.0.0/0\n", ""},    // too wide to guess
      {"DNS = dns.example\n", ""},
      {"", ""},
  };
  for (const auto& [config, target] : cases) {
    EXPECT_EQ(probeTarget(QString::fromUtf8(config)), QString::fromUtf8(target)) << config;
  }
}

}  // namespace
}  // namespace tarvolo
